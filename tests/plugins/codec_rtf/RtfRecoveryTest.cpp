// The recovery channel through the built module and the shared host: blobs against the file on
// disk, applied to the file as it is later, also from a stored recovery record after a restart.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstring>
#include <string>

#include "RichTestHost.h"
#include "RtfRecovery.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {
namespace {

// Drives the recovery functions of the built codec module and checks what comes back. The fixture
// writes an RTF file from known HTML, diffs an edited version against it to get a blob, then
// applies that blob to the same file, to one changed meanwhile, or to one that must be refused.
// Results are compared as parsed content: applying must give what reading the expected file gives.
// One lazily created host is shared by the tests, while the restart test loads a second one so
// that only data on disk carries over.
const qel_test::RichTestHost& host_rtf_recovery() {
    static const qel_test::RichTestHost instance("libcodec_rtf.so");
    return instance;
}

// Other tests search the written RTF bytes for phrases of this text, so those phrases must stay
// plain ASCII, unformatted and unique, or the replacements would hit nothing or too much.
const QString kOriginal =
    "<h1>Report</h1><p>First paragraph, unchanged.</p><p>Second paragraph, to be edited.</p>"
    "<p>Third paragraph, unchanged as well.</p>";

// Works on a copy, since replace changes the string in place. The phrases have 12 and 10
// characters, both below the 16 that the size limit in EditedParagraphGivesOneSmallHunk grants
// each side; a longer edit needs a larger limit there.
QString edited() {
    return QString(kOriginal).replace("to be edited", "now edited");
}

class RtfRecovery : public ::testing::Test {
  protected:
    // Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one. It touches no member, which lets the initializer of file call it
    // while the fixture is still being built.
    std::string write(const QString& html) {
        QTextDocument document;
        document.setHtml(html);
        RichExportPayload payload;
        qel_test::export_document(document, "rtf", "rtf", payload);
        std::string out;
        EXPECT_EQ(host_rtf_recovery().write(payload.source, out), EDITOR_OK);
        return out;
    }

    // The file bytes are the base and the HTML, exported as for a save, is the newer state; the
    // blob describes the way from the first to the second.
    std::string diff(const QByteArray& file, const QString& html) {
        QTextDocument document;
        document.setHtml(html);
        RichExportPayload payload;
        qel_test::export_document(document, "rtf", "rtf", payload);
        std::string blob;
        EXPECT_EQ(host_rtf_recovery().diff(file, payload.source, blob), EDITOR_OK);
        return blob;
    }

    editor::RichContent read(const QByteArray& file) {
        editor::RichContent content;
        EXPECT_EQ(host_rtf_recovery().read(file, content), EDITOR_OK);
        return content;
    }

    // gtest builds a new fixture object for each test, so each one starts from its own freshly
    // written copy of the original.
    const QByteArray file = QByteArray::fromStdString(write(kOriginal));
};

TEST_F(RtfRecovery, UnchangedDocumentGivesTheEmptyPatch) {
    const std::string blob = diff(file, kOriginal);
    // The length is given because the literal contains zero bytes, at the first of which a plain
    // conversion would stop. Nine is the version byte plus an eight-byte patch header: four
    // letters and a hunk count of zero.
    EXPECT_EQ(blob, std::string("\x01QPT1\0\0\0\0", 9));
    editor::RichContent content;
    uint64_t conflicts = 0;
    ASSERT_EQ(host_rtf_recovery().apply(file, blob, content, conflicts), EDITOR_OK);
    EXPECT_EQ(content, read(file));
}

TEST_F(RtfRecovery, EditedParagraphGivesOneSmallHunk) {
    const std::string blob = diff(file, edited());
    // Nine bytes is the size of a patch without hunks, so more means that a hunk follows. The
    // check also keeps the index below inside the string.
    ASSERT_GT(blob.size(), 9u);
    EXPECT_EQ(blob[5], '\x01');  // one hunk
    // The version byte, the patch header, an offset, four lengths, at most twice the context and
    // the changed words.
    EXPECT_LE(blob.size(), 1 + 8 + 8 + 16 + 2 * kRtfRecoveryContext + 2 * 16);
    editor::RichContent content;
    uint64_t conflicts = 0;
    ASSERT_EQ(host_rtf_recovery().apply(file, blob, content, conflicts), EDITOR_OK);
    // The edited file is written separately in full, so the patched content is held against an
    // independent result.
    EXPECT_EQ(content, read(QByteArray::fromStdString(write(edited()))));
}

TEST_F(RtfRecovery, HunkIsFoundAfterTextInsertedBeforeIt) {
    const std::string blob = diff(file, edited());
    QByteArray moved = file;
    const QByteArray first = "First paragraph";
    ASSERT_GT(moved.indexOf(first), 0);
    // Shifts the later text by 36 bytes, so the offset stored in the hunk no longer fits and the
    // place has to be found by its context.
    moved.insert(moved.indexOf(first), "Inserted while the blob was stored. ");
    editor::RichContent content;
    uint64_t conflicts = 0;
    ASSERT_EQ(host_rtf_recovery().apply(moved, blob, content, conflicts), EDITOR_OK);
    // Built from the moved file, so the result must hold both the later insertion and the
    // recovered edit.
    QByteArray expected = moved;
    expected.replace("to be edited", "now edited");
    EXPECT_EQ(content, read(expected));
}

TEST_F(RtfRecovery, HunkWhoseContextIsGoneConflicts) {
    const std::string blob = diff(file, edited());
    QByteArray changed = file;
    // Replaces the whole sentence, which takes away the words to be changed together with the text
    // right beside them, so the single hunk has no place left.
    changed.replace("Second paragraph, to be edited.", "Rewritten elsewhere.");
    editor::RichContent content;
    uint64_t conflicts = 0;
    EXPECT_EQ(host_rtf_recovery().apply(changed, blob, content, conflicts), EDITOR_ERR_CONFLICTS);
    EXPECT_EQ(conflicts, 1u);
    EXPECT_EQ(content, editor::RichContent{});
    // The plug-in's own record stays empty too.
    EditorRichResult result;
    // Filled with a non-zero pattern so that the null pointers checked below can only come from
    // the plug-in clearing the record, not from memory that happened to be zero.
    std::memset(&result, 0x5a, sizeof result);
    conflicts = 0;
    // Calls the plug-in function directly, because the host hands back converted content and would
    // hide the state of the raw record.
    EXPECT_EQ(recovery_apply_rtf(
                  reinterpret_cast<const uint8_t*>(changed.constData()), uint64_t(changed.size()),
                  reinterpret_cast<const uint8_t*>(blob.data()), blob.size(), &result, &conflicts),
              EDITOR_ERR_CONFLICTS);
    EXPECT_EQ(conflicts, 1u);
    EXPECT_EQ(result.body, nullptr);
    EXPECT_EQ(result.release, nullptr);
}

TEST_F(RtfRecovery, RefusedBlobsAndFiles) {
    const std::string good = diff(file, edited());
    // Differs from the good blob in its first byte alone, so the refusal can only be due to the
    // version.
    std::string version_two = good;
    version_two[0] = '\x02';
    std::string truncated = good;
    truncated.pop_back();
    struct Case {
        const char* name;
        QByteArray file;
        std::string blob;
    };
    // The last case pairs the valid empty patch with a file that is not RTF: even with nothing to
    // change, the file itself must be accepted first.
    const Case cases[] = {
        {"first byte 2", file, version_two},
        {"one byte", file, std::string("\x01", 1)},
        {"empty blob", file, std::string()},
        {"patch cut short", file, truncated},
        {"file not RTF", "Plain text, not RTF at all.\n", std::string("\x01QPT1\0\0\0\0", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor::RichContent content;
        uint64_t conflicts = 0;
        EXPECT_EQ(host_rtf_recovery().apply(c.file, c.blob, content, conflicts),
                  EDITOR_ERR_INVALID);
        EXPECT_EQ(content, editor::RichContent{});
    }

    QTextDocument document;
    document.setHtml("<p>x</p>");
    RichExportPayload payload;
    qel_test::export_document(document, "rtf", "rtf", payload);
    std::string blob;
    // An RTF group further on in the text is not enough; the base is refused because it does not
    // begin as RTF, and the blob stays empty.
    EXPECT_EQ(host_rtf_recovery().diff("Plain text first {\\rtf1 x}", payload.source, blob),
              EDITOR_ERR_INVALID);
    EXPECT_TRUE(blob.empty());
}

TEST_F(RtfRecovery, RefusedArguments) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData());
    const uint64_t size = uint64_t(file.size());
    // 2147483648, one more than a signed 32-bit integer can hold. The buffers passed with it are
    // far smaller, so reading up to this size would run past their end.
    const uint64_t huge = uint64_t(1) << 31;
    // A valid empty patch, so that each refusal below comes from the one bad argument. As an array
    // it has no closing zero, and sizeof gives exactly nine.
    const uint8_t blob[] = {1, 'Q', 'P', 'T', '1', 0, 0, 0, 0};
    EditorRichSource source{};
    EditorBuffer buffer{};
    EditorRichResult result{};
    uint64_t conflicts = 0;
    EXPECT_EQ(recovery_diff_rtf(bytes, size, nullptr, &buffer), EDITOR_ERR_INVALID);
    EXPECT_EQ(recovery_diff_rtf(bytes, size, &source, nullptr), EDITOR_ERR_INVALID);
    EXPECT_EQ(recovery_apply_rtf(bytes, size, blob, sizeof blob, nullptr, &conflicts),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(recovery_apply_rtf(bytes, size, blob, sizeof blob, &result, nullptr),
              EDITOR_ERR_INVALID);
    // Sizes of 2 GiB and more are refused before any byte is read.
    EXPECT_EQ(recovery_diff_rtf(bytes, huge, &source, &buffer), EDITOR_ERR_INVALID);
    EXPECT_EQ(buffer.data, nullptr);
    EditorRichSource huge_source{};
    huge_source.html = bytes;
    huge_source.html_size = huge;
    EXPECT_EQ(recovery_diff_rtf(bytes, size, &huge_source, &buffer), EDITOR_ERR_INVALID);
    EXPECT_EQ(recovery_apply_rtf(bytes, huge, blob, sizeof blob, &result, &conflicts),
              EDITOR_ERR_INVALID);
    EXPECT_EQ(recovery_apply_rtf(bytes, size, blob, huge, &result, &conflicts), EDITOR_ERR_INVALID);
    EXPECT_EQ(result.body, nullptr);
    // The size is right for an empty patch, which leaves the null pointer as the reason for the
    // refusal.
    EXPECT_EQ(recovery_apply_rtf(bytes, size, nullptr, 9, &result, &conflicts), EDITOR_ERR_INVALID);
}

TEST_F(RtfRecovery, StoredRecordAppliesAfterRestart) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string document_path = (folder.path() + "/report.rtf").toStdString();
    const std::string record_path = (folder.path() + "/report.qelrec").toStdString();
    {
        // The inner scope closes the file, and so flushes it, before the fingerprint is taken from
        // disk.
        QFile out(QString::fromStdString(document_path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(file), file.size());
    }
    {
        editor::recovery::Record record;
        record.kind = "plugin:com.editor.codec.rtf";
        record.base = editor::recovery::fingerprint(document_path);
        // Needed for the later comparison of fingerprints too: two empty optionals compare equal
        // and would pass there.
        ASSERT_TRUE(record.base.has_value());
        record.path = document_path;
        record.encoding = "UTF-8";
        record.payload = diff(file, edited());
        ASSERT_TRUE(editor::recovery::write_record(record_path, record));
    }

    // A new process: a fresh plug-in host, the record and the file read back from disk.
    const qel_test::RichTestHost restarted("libcodec_rtf.so");
    const editor::recovery::RecordResult stored = editor::recovery::read_record(record_path);
    ASSERT_EQ(stored.status, editor::recovery::RecordStatus::ok);
    EXPECT_EQ(stored.record.kind, "plugin:com.editor.codec.rtf");
    // The kind is the prefix plus the plug-in's id, which links a stored record to the plug-in
    // that can apply it; a changed id would orphan older records.
    ASSERT_EQ(stored.record.kind, "plugin:" + std::string(restarted.plugin()->info->id));
    QFile in(QString::fromStdString(stored.record.path));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray on_disk = in.readAll();
    // Equal fingerprints show that the file is still the one the blob was made against.
    EXPECT_EQ(editor::recovery::fingerprint(stored.record.path), stored.record.base);
    editor::RichContent content;
    uint64_t conflicts = 0;
    ASSERT_EQ(restarted.apply(on_disk, stored.record.payload, content, conflicts), EDITOR_OK);
    EXPECT_EQ(content, read(QByteArray::fromStdString(write(edited()))));
}

}  // namespace
}  // namespace qel_app
