// The self-test's report, its comparison of expected and loaded plug-ins and the watchdog's text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>

#include "app/settings/selftest/SelfTestReport.h"
#include "app/settings/selftest/SelfTestWatchdog.h"

namespace qel_app::self_test {
namespace {

// "ok|name:status:detail|..." of a report object.
QString dump(const QJsonObject& report) {
    // A missing or non-boolean "ok" reads as false, so it dumps as "not ok". With no checks that
    // word stands alone, without a bar after it.
    QStringList parts{report.value("ok").toBool() ? "ok" : "not ok"};
    for (const QJsonValue& check : report.value("checks").toArray()) {
        const QJsonObject c = check.toObject();
        parts.append(c.value("name").toString() + ":" + c.value("status").toString() + ":" +
                     c.value("detail").toString());
    }
    return parts.join('|');
}

TEST(SelfTestReport, OkNeedsAtLeastOneCheckAndNoFailure) {
    struct Case {
        const char* name;
        QList<Check> checks;
        const char* expected;
    };
    // A skipped check counts as a check and not as a failure, so a report of skipped checks alone
    // is ok. An empty list is not, and one failure among other results turns the whole report.
    const Case cases[] = {
        {"no checks", {}, "not ok"},
        {"one ok", {{"a", Check::Ok, "1 loaded"}}, "ok|a:ok:1 loaded"},
        {"skipped only", {{"a", Check::Skipped, "no pdf plugin"}}, "ok|a:skipped:no pdf plugin"},
        {"a failure",
         {{"a", Check::Ok, ""}, {"b", Check::Fail, "x"}, {"c", Check::Skipped, ""}},
         "not ok|a:ok:|b:fail:x|c:skipped:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject report = report_json("9.9", c.checks);
        EXPECT_EQ(QString(c.expected), dump(report));
        EXPECT_EQ("9.9", report.value("version").toString());
        // QJsonObject returns its keys sorted, so the list is written alphabetically. Comparing
        // the whole list also catches a field that was added.
        EXPECT_EQ(QStringList({"checks", "ok", "version"}), report.keys());
    }
}

TEST(SelfTestReport, WrittenIndentedIntoANewFolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/r.json");
    // Neither "a" nor "a/b" exists yet, so write_report has to make both levels before it can open
    // the file.
    ASSERT_TRUE(write_report(path, {{"native-plugins", Check::Ok, "12 loaded"}}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The line break and four spaces are Qt's indented form. Compact JSON would parse just as well
    // below, so only this line holds the layout.
    EXPECT_TRUE(bytes.contains("\n    \"checks\": [\n")) << bytes.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ("ok|native-plugins:ok:12 loaded", dump(report));
    // write_report is given no version, so this literal has to change together with the version it
    // writes.
    EXPECT_EQ("1.7.1", report.value("version").toString());

    // A folder that cannot be made, and a report path that is a folder.
    QFile blocker(dir.filePath("file"));
    // Opening for writing creates "file" as a regular file, so the next path would need a folder
    // where a file already stands.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_FALSE(write_report(dir.filePath("file/r.json"), {}));
    EXPECT_FALSE(write_report(dir.filePath("a"), {}));
    // "a" was made by the first write. The refused write must not have removed or replaced it.
    EXPECT_TRUE(QFileInfo(dir.filePath("a")).isDir());
}

TEST(SelfTestReport, MissingPluginsInTheExpectedOrder) {
    const QStringList expected{"codec_md", "codec_csv", "codec_pdf", "lsp_cpp"};
    struct Case {
        const char* name;
        QStringList loaded;
        QStringList missing;
    };
    // In "near names" the path "/p/lsp_cpp" has no suffix and still counts as loaded, so lsp_cpp
    // is absent from the missing list. The other three differ from their plug-in by extra letters
    // before or after the name.
    const Case cases[] = {
        {"all, with the lib prefix",
         {"/p/libcodec_md.so", "/p/libcodec_csv.so", "/p/libcodec_pdf.so", "/p/liblsp_cpp.so"},
         {}},
        {"all, without it",
         {"/p/codec_md.so", "/p/codec_csv.dll", "/p/codec_pdf.so", "lsp_cpp.so"},
         {}},
        {"letter case",
         {"/p/LibCodec_MD.so", "/p/CODEC_CSV.so", "/p/libcodec_PDF.so", "/p/LSP_CPP.DLL"},
         {}},
        {"none", {}, expected},
        {"the order of the expected list",
         {"/p/liblsp_cpp.so", "/p/libcodec_csv.so"},
         {"codec_md", "codec_pdf"}},
        // Only a whole base name counts, and only a leading "lib" is dropped.
        {"near names",
         {"/p/libcodec_md2.so", "/p/codec_csvlib.so", "/p/xlibcodec_pdf.so", "/p/lsp_cpp"},
         {"codec_md", "codec_csv", "codec_pdf"}},
        {"a folder named like a plug-in", {"/codec_md/libother.so"}, expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.missing, missing_from(expected, c.loaded));
    }
}

TEST(SelfTestWatchdog, TimeoutDetailNamesTheLastFinishedCheck) {
    using std::chrono::milliseconds;
    // Milliseconds are shown as whole seconds, 120000 as 120. With no finished check the ", after"
    // part is left out.
    EXPECT_EQ("self-test did not finish in 120 s", timeout_detail(milliseconds(120000), {}));
    // open-pdf failed and is still the one named: the text follows the last entry of the list,
    // whatever its status.
    EXPECT_EQ("self-test did not finish in 2 s, after open-pdf",
              timeout_detail(milliseconds(2000),
                             {{"open-md", Check::Ok, ""}, {"open-pdf", Check::Fail, "x"}}));
}

// Stopped before its limit it never fires: the process is still here to say so.
TEST(SelfTestWatchdog, StoppedInTimeDoesNotFire) {
    QTemporaryDir dir;
    auto checks = std::make_shared<CheckList>();
    {
        // The inner block destroys the watchdog long before its hour is up. A destructor that
        // waited for the limit would hold the test for that hour.
        SelfTestWatchdog watchdog(checks, dir.filePath("r.json"), std::chrono::hours(1));
        checks->append({"a", Check::Ok, ""});
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("r.json")));
    // The list is shared with the watchdog and outlives it. Its size of one shows that no timeout
    // entry was added.
    EXPECT_EQ(1, checks->snapshot().size());
}

}  // namespace
}  // namespace qel_app::self_test
