// The client against Debian's clangd, judged by clang++ on the same files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "LspTestSupport.h"

namespace {

using lsp_test::Client;
using Found = std::set<std::string>;  // "line:column:severity", 1-based byte columns

// Searches PATH and gives an empty string when the program is not found, which skip_without reads
// as missing.
std::string tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

// Returns true when the caller should skip. With CI set to exactly "true" it also records a
// failure, so a missing tool cannot go unnoticed there; ADD_FAILURE does not return, so the caller
// still gets its true.
bool skip_without(const std::string& program, const char* name) {
    if (!program.empty()) return false;
    if (qEnvironmentVariable("CI") == "true") {
        ADD_FAILURE() << name << " is not installed";
    }
    return true;
}

// A file that cannot be opened reads as empty text instead of throwing. children_named depends on
// that, since a process may exit while /proc is being listed.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// What clang++ reports in `file` itself, as the editor shows it: errors 0, warnings 1.
Found clang_diagnostics(QStringList arguments, const QString& directory, const QString& file) {
    const QString compiler = arguments.takeFirst();
    QStringList args;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // Drops "-c" and "-o" together with its value, as only a syntax check is wanted: "-o x.o
        // -c a.cpp" leaves "a.cpp".
        if (arguments[i] == "-o") {
            ++i;
        } else if (arguments[i] != "-c") {
            args << arguments[i];
        }
    }
    // Colour codes would come before the path and defeat the anchored pattern below, and without
    // the zero limit clang stops after 20 errors.
    args << "-fsyntax-only"
         << "-fno-color-diagnostics"
         << "-fno-caret-diagnostics"
         << "-ferror-limit=0";
    QProcess clang;
    // Relative paths in a database command count from the entry's directory.
    clang.setWorkingDirectory(directory);
    clang.setProcessChannelMode(QProcess::MergedChannels);
    clang.start(QString::fromStdString(tool("clang++")), args);
    EXPECT_TRUE(clang.waitForFinished(120000));
    Found found;
    const QRegularExpression line("^" + QRegularExpression::escape(file) +
                                  ":(\\d+):(\\d+): (error|warning):");
    for (const QString& text : QString::fromUtf8(clang.readAll()).split('\n')) {
        const auto match = line.match(text);
        if (match.hasMatch()) {
            found.insert(match.captured(1).toStdString() + ":" + match.captured(2).toStdString() +
                         ":" + (match.captured(3) == "error" ? "0" : "1"));
        }
    }
    return found;
}

Found as_clang(const std::vector<EditorDiagnostic>& items) {
    Found found;
    for (const auto& d : items) {
        found.insert(std::to_string(d.line + 1) + ":" + std::to_string(d.column + 1) + ":" +
                     std::to_string(d.severity));
    }
    return found;
}

// Children of this process running a program named `name`, read from /proc.
std::vector<int> children_named(const std::string& name) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string stat = read_all(entry.path() / "stat");
        // The name in parentheses may itself hold spaces or ")", so the last ")" ends it. From "42
        // (a) b) S 7", skipping two characters leaves "S 7": the state, then the parent's id.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // With an error code, an unreadable exe link gives an empty path, which matches no name,
        // instead of an exception.
        std::error_code ec;
        // clangd renames its main thread, so the program is told by its file.
        const auto program = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (parent == ::getpid() && program.filename() == name) {
            found.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

// The newest report for `path` once at least `count` reports have arrived for it.
const lsp_test::Report* wait_for(Client& client, const std::string& path, size_t count = 1) {
    const auto reports_for = [&] {
        return static_cast<size_t>(std::count_if(client.reports.begin(), client.reports.end(),
                                                 [&](const auto& r) { return r.path == path; }));
    };
    // qWaitFor keeps the event loop running, so reports can arrive meanwhile. After 60 seconds the
    // result is null.
    if (!QTest::qWaitFor([&] { return reports_for() >= count; }, 60000)) return nullptr;
    // Reports for different files share one list, so the last one need not be for this path. The
    // returned pointer refers into that list; use it before more reports come in.
    for (auto it = client.reports.rbegin(); it != client.reports.rend(); ++it) {
        if (it->path == path) return &*it;
    }
    return nullptr;
}

void write_database(const std::filesystem::path& folder, const QJsonArray& entries) {
    std::filesystem::create_directories(folder);
    // The unnamed stream is closed at the end of this statement, so the database is complete on
    // disk before a caller starts clangd.
    std::ofstream(folder / "compile_commands.json")
        << QJsonDocument(entries).toJson().toStdString();
}

class ClangdClient : public testing::Test {
  protected:
    void SetUp() override {
        clangd_ = tool("clangd");
        if (skip_without(clangd_, "clangd") || skip_without(tool("clang++"), "clang++")) {
            GTEST_SKIP() << "clangd or clang++ is not installed";
        }
        info_ = lsp_test::load_client(manager_);
        ASSERT_NE(info_, nullptr);
    }

    std::string clangd_;
    // Held by the fixture so that it outlives the Client each test creates from info_.
    editor::PluginManager manager_;
    const EditorPluginInfo* info_ = nullptr;
    editor::test::TempDir dir_;
};

TEST_F(ClangdClient, ByteColumnsMatchClangAfterNonAsciiText) {
    const std::string broken =
        "// \xC3\x9C"
        "ber \xD0\xB6\n"
        "#include \"probe.h\"\n"
        "int main() {\n"
        "    const char* s = \"\xE6\x97\xA5\xE6\x9C\xAC\"; int a = undeclared_name;\n"
        "    const char* e = \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"; int b = 1 / 0;\n"
        "    int \xD0\xB6\xD0\xB6 = probe_value + s[0] + e[0] + a + b;\n"
        "    return missing_too;\n"
        "}\n";
    const std::string fixed =
        "// \xC3\x9C"
        "ber \xD0\xB6\n"
        "#include \"probe.h\"\n"
        "int main() { return probe_value; }\n";
    // The path mixes plus signs, spaces and a non-ASCII letter. The header lies in another folder,
    // reachable only through the -I flag in the database.
    const auto file = dir_.write("c++ dir/\xD0\xB6/a b.cpp", broken);
    dir_.write("include only/probe.h", "inline int probe_value = 1;\n");
    const QString path = QString::fromStdString(file.string());
    const QStringList arguments{
        "clang++", "-std=c++17",
        "-Wall",   "-I" + QString::fromStdString((dir_.path() / "include only").string()),
        "-c",      path};
    write_database(
        dir_.path() / "build",
        QJsonArray{QJsonObject{{"directory", QString::fromStdString(dir_.path().string())},
                               {"file", path},
                               {"arguments", QJsonArray::fromStringList(arguments)}}});
    const Found expected =
        clang_diagnostics(arguments, QString::fromStdString(dir_.path().string()), path);
    // Keeps the comparison below from passing with two empty sets.
    ASSERT_EQ(3u, expected.size());  // two undeclared names and a division by zero

    Client client(info_);
    ASSERT_TRUE(client.start(clangd_, (dir_.path() / "build").string(), dir_.path().string()));
    client.open(file.string(), broken);
    const auto* report = wait_for(client, file.string());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(expected, as_clang(report->items));

    client.change(file.string(), fixed);
    const size_t before = client.reports.size();
    // Asks for a new report as well as an empty one, so nothing received earlier can end the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.reports.size() > before && client.reports.back().items.empty(); },
        60000));
    EXPECT_EQ(file.string(), client.reports.back().path);

    const std::vector<int> servers = children_named("clangd");
    ASSERT_EQ(1u, servers.size());
    client.stop();
    EXPECT_TRUE(children_named("clangd").empty());
    // children_named would miss a server that got a new parent, so the process id noted before the
    // stop is checked too.
    EXPECT_TRUE(lsp_test::process_gone(servers[0]));
    const size_t seen = client.reports.size();
    ASSERT_TRUE(client.wait_deleted());
    // No report may be delivered between the stop and the client's deletion.
    EXPECT_EQ(seen, client.reports.size());
}

// Debian's googletest sources with the database cmake writes for its own tests: every file
// opened gets the diagnostics clang++ finds with the same command, a planted error included.
TEST_F(ClangdClient, GoogletestSourcesWithTheirDatabase) {
    const std::filesystem::path sources = "/usr/src/googletest";
    const std::string cmake = tool("cmake");
    if (!std::filesystem::exists(sources / "CMakeLists.txt") || cmake.empty()) {
        if (qEnvironmentVariable("CI") == "true") ADD_FAILURE() << "googletest sources missing";
        GTEST_SKIP() << "googletest sources or cmake missing";
    }
    // The test plants errors in the sources, so it works on a copy.
    const auto tree = dir_.path() / "googletest";
    std::filesystem::copy(sources, tree, std::filesystem::copy_options::recursive);
    QProcess configure;
    configure.setProcessChannelMode(QProcess::MergedChannels);
    configure.start(
        QString::fromStdString(cmake),
        {"-S", QString::fromStdString(tree.string()), "-B",
         QString::fromStdString((dir_.path() / "build").string()),
         "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DCMAKE_CXX_COMPILER=clang++",
         "-DCMAKE_C_COMPILER=clang", "-Dgtest_build_tests=ON", "-Dgmock_build_tests=ON"});
    ASSERT_TRUE(configure.waitForFinished(120000));
    ASSERT_EQ(0, configure.exitCode()) << configure.readAll().toStdString();
    const QJsonArray database =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(read_all(dir_.path() / "build" / "compile_commands.json")))
            .array();
    // An exact count: a package with other sources or targets fails here, before any file is
    // compared.
    ASSERT_EQ(85, database.size());

    Client client(info_);
    ASSERT_TRUE(client.start(clangd_, (dir_.path() / "build").string(), tree.string()));
    const char* const kPicked[] = {
        "googletest/test/production.cc", "googletest/test/gtest_prod_test.cc",
        "googlemock/test/gmock_link_test.cc", "googletest/src/gtest_main.cc"};
    for (const char* relative : kPicked) {
        const std::string file = (tree / relative).string();
        // A source built for several targets has several entries; the first is used.
        const auto entry = std::find_if(database.begin(), database.end(), [&](const auto& e) {
            return e.toObject().value("file").toString().toStdString() == file;
        });
        ASSERT_NE(entry, database.end()) << relative;
        const QJsonObject command = entry->toObject();
        // The same text goes to disk for clang++ and to the client for clangd, so both judge
        // identical bytes. The leading newline keeps the planted line separate.
        std::string text = read_all(file) + "\nint qel_planted = \xD0\xB6_undeclared;\n";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // These entries hold the command as one string, which splitCommand breaks up with regard
        // to quotes.
        const Found expected =
            clang_diagnostics(QProcess::splitCommand(command.value("command").toString()),
                              command.value("directory").toString(), QString::fromStdString(file));
        EXPECT_FALSE(expected.empty()) << relative;

        client.open(file, text);
        const auto* report = wait_for(client, file);
        ASSERT_NE(report, nullptr) << relative;
        EXPECT_EQ(expected, as_clang(report->items)) << relative;
    }
}

}  // namespace
