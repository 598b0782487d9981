/*
 * Checks how two rule files are written and read back: a JSON object of named file sets, and plain
 * exclude lines. The writers and parsers are compared on bytes in memory, while the fixture tests
 * put real files in a temporary folder and read them through the size, file type and JSON checks.
 * A failed read comes back as an error value with file, line and message beside empty contents; a
 * missing file is reported as not existing, without an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "app/search/RuleFileIo.h"

namespace qel_app {
namespace {

class RuleFileIoTest : public ::testing::Test {
  protected:
    // Truncates, so a loop over cases can reuse one name. The checks are EXPECT because ASSERT
    // needs a function returning void, and the file is closed when f goes out of scope, so the
    // reader sees all its bytes.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.path() + '/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(bytes.size(), f.write(bytes));
        return path;
    }
    QTemporaryDir dir_;
};

TEST(RuleFileWriters, GoldenBytes) {
    EXPECT_EQ(write_file_sets_json({}), QByteArray("{}\n"));
    // A name that is blank once trimmed drops the whole set, patterns included.
    EXPECT_EQ(write_file_sets_json({{"   ", {"*.x"}}}), QByteArray("{}\n"));
    // Built-in names under their own ids in built-in order, then the rest by name ignoring case.
    const QList<FileSetEntry> entries{{"zeta", {"*.z"}},
                                      {"TEXT", {" *.txt ", "", "*.md"}},
                                      {"alpha", {}},
                                      {" Cpp ", {"*.h"}},
                                      {"Beta \"q\"", {"a\\b"}}};
    // " Cpp " and "TEXT" are trimmed and matched ignoring case, and cpp comes before text although
    // it was given later. Blank patterns go, but a set without patterns stays as an empty list. A
    // sort by character code would put "Beta" before "alpha".
    EXPECT_EQ(write_file_sets_json(entries), QByteArray("{\n"
                                                        "  \"cpp\": [\"*.h\"],\n"
                                                        "  \"text\": [\"*.txt\",\"*.md\"],\n"
                                                        "  \"alpha\": [],\n"
                                                        "  \"Beta \\\"q\\\"\": [\"a\\\\b\"],\n"
                                                        "  \"zeta\": [\"*.z\"]\n"
                                                        "}\n"));
    EXPECT_EQ(exclude_lines_bytes(factory_exclude_lines()),
              QByteArray(".git/\n.idea/\n.vs/\n.claude/\n.codex/\nbuild/\nbuild_log/\n"
                         "node_modules/\ncmake-build-debug/\ncmake-build-release/\n"));
    EXPECT_EQ(exclude_lines_bytes({}), QByteArray());
    // One empty line still writes its newline, which keeps it apart from an empty list; the reader
    // turns "\n" back into one empty line.
    EXPECT_EQ(exclude_lines_bytes({""}), QByteArray("\n"));
}

TEST(RuleFileWriters, WrittenSetsReadBackInWriterOrder) {
    const QByteArray text = write_file_sets_json({{"zz", {"*.z"}}, {"aa", {"*.a"}}});
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    const QList<FileSetEntry> expected{{"aa", {"*.a"}}, {"zz", {"*.z"}}};
    EXPECT_EQ(parse_file_sets(text, object, QString()), expected);
}

TEST(RuleFileReaders, ExcludeLines) {
    // A final newline ends the last line and does not open another, so "a\n\nc\n" gives three
    // lines. Comment lines and outer spaces come through unchanged.
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a\n\nc\n", {"a", "", "c"}},
        {"a\r\n\r\nc\r\n", {"a", "", "c"}},
        {"  # kept \nlast", {"  # kept ", "last"}},
        {"\n", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_exclude_lines(c.bytes), c.lines) << c.bytes.data();
}

TEST(RuleFileReaders, KeysInOrder) {
    // An empty key asks for the keys of the outermost object, any other key for those of the
    // object held under it at the top level. A repeated key keeps its first place, but of two
    // "only" objects the last counts. Text that breaks off inside a string, even right after a
    // backslash, still yields the keys read so far.
    const struct {
        QByteArray text;
        QString key;
        QStringList keys;
    } cases[] = {
        {R"({"b":1,"a":{"x":1},"c":[{"no":1}]})", "", {"b", "a", "c"}},
        {R"({"b":1,"b":2,"a":3})", "", {"b", "a"}},
        {R"({"k\"q":1, "\u0041":2})", "", {"k\"q", "A"}},
        {R"({"only":{"z":[],"y":{"deep":1},"x":"s"}})", "only", {"z", "y", "x"}},
        {R"({"only":{"a":1},"other":{"b":1},"only":{"c":1,"d":2}})", "only", {"c", "d"}},
        {R"({"x":{"only":{"a":1}}})", "only", {}},
        {R"({"a":"unterminated)", "", {"a"}},
        {R"({"a":"ends in \)", "", {"a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_object_keys_in_order(c.text, c.key), c.keys) << c.text.data();
    }
}

TEST(RuleFileReaders, FileSetsTrimAndDropBlanks) {
    const QByteArray text = R"({"  ":["*.a"], " pad ":["*.p"], "mixed":["a", 3, "   ", " b "],
                               "scalar":"*.s", "pad ":["dup"]})";
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // The order is that of the text, not of QJsonObject, which sorts its keys and would put the
    // second "pad" before "scalar". Names that become equal by trimming stay two entries, and a
    // value that is no array gives an empty set.
    const QList<FileSetEntry> expected{
        {"pad", {"*.p"}}, {"mixed", {"a", "b"}}, {"scalar", {}}, {"pad", {"dup"}}};
    EXPECT_EQ(parse_file_sets(text, object, QString()), expected);
}

TEST_F(RuleFileIoTest, JsonObjectFileOutcomes) {
    const struct {
        QByteArray bytes;
        int line;  // -1: no error
        QString message;
    } cases[] = {
        {" \n\t\r\n", -1, {}},
        {"\xEF\xBB\xBF{\"a\":[]}", -1, {}},
        {"{\"a\":[]}\r\n", -1, {}},
        {"[]", 1, "The file does not hold a JSON object"},
        {"17", 1, {}},  // Qt's reader refuses a bare scalar itself, on line 1
        // Lines as python's JSONDecodeError.lineno gives them for the same bytes.
        {"{\n\"a\": [],\n\"b\" []\n}", 3, {}},
        {"{\r\n\"a\": [],\r\n\"b\": [,]\r\n}", 3, {}},
    };
    for (const auto& c : cases) {
        // The second argument is only the name that the error carries, as the check of error->file
        // shows.
        const JsonObjectFile read = read_json_object_file(write("f.json", c.bytes), "f.json");
        EXPECT_TRUE(read.exists);
        if (c.line < 0) {
            EXPECT_FALSE(read.error) << c.bytes.data();
            continue;
        }
        ASSERT_TRUE(read.error) << c.bytes.data();
        EXPECT_EQ(read.error->file, "f.json");
        EXPECT_EQ(read.error->line, c.line) << c.bytes.data();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(read.error->message, c.message);
        }
        // With an error neither the raw bytes nor a partly read object is handed on.
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_TRUE(read.object.isEmpty());
    }
    // The byte order mark is removed from the returned bytes too: five bytes are written and two
    // come back.
    const JsonObjectFile bom = read_json_object_file(write("f.json", "\xEF\xBB\xBF{}"), "f.json");
    EXPECT_EQ(bom.bytes, QByteArray("{}"));
}

TEST_F(RuleFileIoTest, SizeLimitAndMissing) {
    // The limit itself is still allowed; one byte more is refused.
    const RuleFileBytes at_limit =
        read_rule_file_bytes(write("a", QByteArray(kRuleFileLimit, 'x')), "a");
    EXPECT_FALSE(at_limit.error);
    EXPECT_EQ(at_limit.bytes.size(), kRuleFileLimit);
    const RuleFileBytes over =
        read_rule_file_bytes(write("b", QByteArray(kRuleFileLimit + 1, 'x')), "b");
    ASSERT_TRUE(over.error);
    EXPECT_EQ(*over.error, (RuleFileError{"b", 0, "The file is larger than 1 MB"}));
    EXPECT_TRUE(over.bytes.isEmpty());
    const RuleFileBytes missing = read_rule_file_bytes(dir_.path() + "/none", "none");
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.error);
}

TEST_F(RuleFileIoTest, FifoAndFolderAreReadErrorsWithoutBlocking) {
    const QString fifo = dir_.path() + "/fifo";
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a reader
    // without a guard would hang the test.
    ASSERT_EQ(0, mkfifo(QFile::encodeName(fifo).constData(), 0600));
    QDir().mkpath(dir_.path() + "/folder");
    for (const QString& path : {fifo, dir_.path() + "/folder"}) {
        const JsonObjectFile read = read_json_object_file(path, "search.json");
        // Something is at the path, so it must not pass for a missing file.
        EXPECT_TRUE(read.exists);
        ASSERT_TRUE(read.error) << path.toStdString();
        EXPECT_EQ(read.error->line, 0);
    }
}

TEST_F(RuleFileIoTest, AtomicWriteRefusedByFolderInPlace) {
    const QString path = dir_.path() + "/sub/deeper/file";
    // Neither sub nor deeper exists yet; the write has to create both.
    EXPECT_TRUE(write_file_atomically(path, "one"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one"));
    QDir().mkpath(dir_.path() + "/taken");
    // A file cannot take the place of a folder, so the write reports failure and the folder stays.
    EXPECT_FALSE(write_file_atomically(dir_.path() + "/taken", "two"));
    EXPECT_TRUE(QFileInfo(dir_.path() + "/taken").isDir());
}

}  // namespace
}  // namespace qel_app
