// The self-test's checks in this process against a test window: the fixtures it unpacks, the
// open checks' outcomes, the preview printed to PDF by the real web plug-ins, and, in a child
// process, the watchdog ending a run whose render never calls back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../../window/WindowFakes.h"
#include "app/editor/WebPreviewHost.h"
#include "app/settings/selftest/SelfTestRunner.h"
#include "app/window/TabKinds.h"
#include "app/window/ViewerKinds.h"
#include "editor/Encoding.h"

namespace qel_app {

// Passes each call straight to a static member of SelfTestRunner, so a test can run one check
// without the whole run. The names "open-md", "open-csv" and "open-pdf" are supplied here, while
// the cp1251 and render checks name themselves.
struct SelfTestRunnerProbe {
    static bool unpack(const QString& folder) { return SelfTestRunner::unpack_fixtures(folder); }
    static self_test::Check open_md(MainWindow& w, const QString& path) {
        return SelfTestRunner::check_open_md(w, "open-md", path);
    }
    static self_test::Check open_csv(MainWindow& w, const QString& path) {
        return SelfTestRunner::check_open_csv(w, "open-csv", path);
    }
    static self_test::Check open_cp1251(MainWindow& w, const QString& path) {
        return SelfTestRunner::check_open_cp1251(w, path);
    }
    static self_test::Check open_pdf(MainWindow& w, const QString& path) {
        return SelfTestRunner::check_open_pdf(w, "open-pdf", path);
    }
    static self_test::Check render(MainWindow& w, const QString& folder) {
        return SelfTestRunner::check_render(w, folder);
    }
};

namespace test {
namespace {

using self_test::Check;

// The status prints as its number: 0 is Check::Ok, and the expected texts below have 1 where a
// check did not pass.
QString text_of(const Check& c) {
    return c.name + ":" + QString::number(c.status) + ":" + c.detail;
}

// A file that cannot be opened and an empty one both give no bytes, so two missing files would
// compare equal. Callers have to establish that the file exists by other means.
QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tool's standard output, or nothing when it is missing or failed.
std::optional<QString> run_tool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // waitForFinished also returns false when the program could not be started, so a tool that is
    // not installed and one that needs more than 60 seconds both give nothing. The exit code means
    // something only after a normal exit, which is why the status is tested first.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

class SelfTestRun : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        install_viewer_kinds();
        window = make_window();
    }
    // Undoes SetUp in reverse. The window goes first, while the tab kinds and the base fixture are
    // still there, and the shared table behind tab_kinds() is then emptied so that nothing in it
    // reaches the next test.
    void TearDown() override {
        window.reset();
        tab_kinds() = {};
        WindowTest::TearDown();
    }

    std::unique_ptr<MainWindow> window;
};

// The resources have their fixed sizes, and the copies are the same bytes and writable.
TEST(SelfTestFixtures, UnpackedAsCompiledInAndWritable) {
    const std::pair<const char*, qint64> sizes[] = {{"sample.md", 30},
                                                    {"sample.csv", 26},
                                                    {"cp1251.txt", 260},
                                                    {"sample.pdf", 329},
                                                    {"sample-jpeg.pdf", 7873}};
    // A resource that is missing has size 0, so this catches a file left out of the build as well
    // as a changed one.
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(size, QFileInfo(QString(":/selftest/") + name).size()) << name;

    QTemporaryDir dir;
    ASSERT_TRUE(SelfTestRunnerProbe::unpack(dir.path()));
    // Exactly four files are expected: sample-jpeg.pdf is compiled in, as the sizes above show,
    // but is not unpacked. Sorting by name makes the order of the list fixed.
    EXPECT_EQ(QStringList({"cp1251.txt", "sample.csv", "sample.md", "sample.pdf"}),
              QDir(dir.path()).entryList(QDir::Files, QDir::Name));
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(bytes_of(":/selftest/" + name), bytes_of(dir.filePath(name)));
        // Resource files are read-only and QFile::copy hands their permissions on, so a plain copy
        // would fail here.
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).permissions() & QFile::WriteOwner);
    }
    const QByteArray russian = bytes_of(dir.filePath("cp1251.txt"));
    // The view points into the bytes of "russian" without copying them. The length is passed
    // along, so detection does not depend on a terminating zero.
    EXPECT_EQ(editor::encoding::TextEncoding::Windows1251,
              editor::encoding::detect_text(std::string_view(russian.constData(), russian.size())));
    // A UTF-8 byte order mark would settle the encoding by itself, so the fixture must not begin
    // with one.
    EXPECT_FALSE(russian.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(4, russian.count('\n'));

    // A folder that is not there takes no copy.
    EXPECT_FALSE(SelfTestRunnerProbe::unpack(dir.filePath("missing")));
}

TEST_F(SelfTestRun, OpenChecksNameTheTabTheyGot) {
    window->load_plugins(std::filesystem::path(QEL_BUILT_PLUGIN_DIR));
    QTemporaryDir dir;
    ASSERT_TRUE(SelfTestRunnerProbe::unpack(dir.path()));
    const QString md = dir.filePath("sample.md");
    // Answers a prompt titled "Open" in advance, so that no case waits for a person. The count
    // after the loop allows one prompt for the whole table.
    prompts->answers["Open"] = QMessageBox::Ok;
    struct Case {
        const char* name;
        std::function<Check()> check;
        const char* expected;
    };
    // The cases share one window and run in this order, so tabs pile up: "same file" needs the tab
    // from "md", and "missing" needs some other tab to be current. "not as text" and "utf-8 text"
    // show that the cp1251 check looks at the kind of tab before the encoding: a table is refused
    // by its class, while sample.md passes that and is refused as utf-8.
    const Case cases[] = {
        {"md", [&] { return SelfTestRunnerProbe::open_md(*window, md); }, "open-md:0:"},
        {"csv", [&] { return SelfTestRunnerProbe::open_csv(*window, dir.filePath("sample.csv")); },
         "open-csv:0:"},
        {"cp1251",
         [&] { return SelfTestRunnerProbe::open_cp1251(*window, dir.filePath("cp1251.txt")); },
         "open-cp1251:0:windows-1251"},
        {"pdf", [&] { return SelfTestRunnerProbe::open_pdf(*window, dir.filePath("sample.pdf")); },
         "open-pdf:0:"},
        // The tab already open comes back under another spelling of its path.
        {"same file",
         [&] { return SelfTestRunnerProbe::open_md(*window, dir.path() + "/./sample.md"); },
         "open-md:0:"},
        {"wrong kind", [&] { return SelfTestRunnerProbe::open_csv(*window, md); },
         "open-csv:1:opened as qel_app::EditorWidget, expected qel_app::CsvTableWidget"},
        {"not as text",
         [&] { return SelfTestRunnerProbe::open_cp1251(*window, dir.filePath("sample.csv")); },
         "open-cp1251:1:opened as qel_app::CsvTableWidget, expected qel_app::EditorWidget"},
        {"utf-8 text", [&] { return SelfTestRunnerProbe::open_cp1251(*window, md); },
         "open-cp1251:1:decoded as utf-8"},
        // The current tab is another file's.
        {"missing",
         [&] { return SelfTestRunnerProbe::open_pdf(*window, dir.filePath("gone.pdf")); },
         "open-pdf:1:file did not open"},
    };
    for (const Case& c : cases) EXPECT_EQ(QString(c.expected), text_of(c.check())) << c.name;
    // One prompt in all, and gone.pdf is the only path in the table with no file behind it.
    EXPECT_EQ(1, prompts->asked.size()) << prompts->asked.join('|').toStdString();
}

// Printed by the real web plug-ins into a folder the run keeps: render.pdf, and render-1.png of
// its first page for a person to look at.
TEST_F(SelfTestRun, RenderPrintsTheHeadingAndTheDiagramToPdf) {
    const QString folder = QStringLiteral(QEL_APP_TEST_OUTPUT "/selftest-render");
    // The folder has a fixed place and outlasts the run, so an old render.pdf has to go first or
    // it could satisfy the checks below.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    // This has to come before load_web_plugins: it covers the window that has no provider yet,
    // which must give a result at once instead of waiting for a print.
    EXPECT_EQ("webview-render:1:no Markdown preview provider",
              text_of(SelfTestRunnerProbe::render(*window, folder)));

    // As the program does before its checks: the view is printed inside a shown window.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->load_web_plugins(std::filesystem::path(QEL_REAL_WEBPLUGIN_DIR));
    const Check check = SelfTestRunnerProbe::render(*window, folder);
    const QString pdf = folder + "/render.pdf";
    // The expected text takes the size from the finished file, so the check must report the bytes
    // that are really on disk.
    EXPECT_EQ(QString("webview-render:0:%1 bytes").arg(QFileInfo(pdf).size()), text_of(check));
    // The rest reads the PDF, so the test stops here when there is none.
    ASSERT_EQ(Check::Ok, check.status);
    EXPECT_TRUE(bytes_of(pdf).startsWith("%PDF-"));

    // run_tool accepts exit code 0 alone, and qpdf uses other codes for warnings as well as
    // errors, so a file with mere warnings fails too.
    EXPECT_TRUE(run_tool("qpdf", {"--check", pdf}).has_value()) << "qpdf --check";
    // The final "-" sends the text to standard output, which is what run_tool returns.
    const auto text = run_tool("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.has_value()) << "pdftotext";
    EXPECT_TRUE(text->contains("Self-test")) << text->toStdString();
    // The diagram's two node labels, drawn as text.
    EXPECT_TRUE(text->contains(QRegularExpression("\\bA\\b"))) << text->toStdString();
    // The word boundaries keep a B inside a longer word from counting as the node's label. The A
    // above is matched the same way.
    EXPECT_TRUE(text->contains(QRegularExpression("\\bB\\b"))) << text->toStdString();
    // pdftoppm writes its picture to a file, so its output may be empty. An optional holding an
    // empty string still counts as true, and only a failed run gives false.
    EXPECT_TRUE(
        run_tool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, folder + "/render"}));
}

// A Markdown provider whose print never reports back.
class SilentMarkdownProvider : public IMarkdownPreviewProvider {
  public:
    void set_renderer(IWebPainter*) override {}
    // The view is a plain widget that belongs to its parent, which deletes it.
    QWidget* create_view(QWidget* parent) override { return new QWidget(parent); }
    void show_markdown(QWidget*, const QString&, int) override {}
    bool is_available() override { return true; }
    // The callback is dropped without being called, so the caller hears neither success nor
    // failure and only the time limit can end its wait.
    void export_pdf(QWidget*, const QString&, const QString&, int,
                    std::function<void(bool)>) override {}
    void set_edit_handler(QWidget*, std::function<void(const PreviewEditEvent&)>) override {}
};

// The parent test sets this variable and the child reads it, so both use the one constant.
constexpr const char* kWatchdogReport = "QEL_SELFTEST_WATCHDOG_REPORT";

// The child of the test below, run only by it: its process ends inside the run.
TEST_F(SelfTestRun, DISABLED_WatchdogChild) {
    const QString report = qEnvironmentVariable(kWatchdogReport);
    // The variable is unset when somebody runs the disabled tests by hand. Stopping here keeps the
    // run from ending that whole test process.
    ASSERT_FALSE(report.isEmpty());
    window->load_plugins(std::filesystem::path(QEL_BUILT_PLUGIN_DIR));
    SilentMarkdownProvider provider;
    // The host is given the address of a local object, so the provider has to live for as long as
    // the run uses it.
    window->web_preview_host()->markdown_provider = &provider;
    // Two seconds is the limit that the parent test expects to read in the report. The line after
    // this one is reached only if the run returns.
    SelfTestRunner::run(*window, report, std::chrono::seconds(2));
    ADD_FAILURE() << "the run came back";
}

TEST(SelfTestWatchdogRun, EndsARunWhoseRenderNeverCallsBack) {
    QTemporaryDir dir;
    const QString report = dir.filePath("out/r.json");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kWatchdogReport, report);
    env.insert("TMPDIR", dir.path());  // the folders the run's immediate exit leaves behind
    child.setProcessEnvironment(env);
    // Errors of the child go straight to this process's error stream, while its standard output is
    // kept for the message on a wrong exit code.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program again. The filter alone does not run a test whose name begins
    // with DISABLED_, so the other flag is needed too.
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=SelfTestRun.DISABLED_WatchdogChild"});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
    // A gtest program with a failed test exits with 1 as well, so the code alone does not prove
    // that the watchdog ended the child. The report read below does.
    EXPECT_EQ(1, child.exitCode()) << child.readAllStandardOutput().toStdString();

    // jq prints each of the five values on its own line, and -r leaves the quotes off strings, so
    // they can be compared as one text.
    const auto read = run_tool("jq", {"-r",
                                      ".ok, (.checks | length), .checks[-1].name, "
                                      ".checks[-1].status, .checks[-1].detail",
                                      report});
    ASSERT_TRUE(read.has_value()) << "jq could not read " << report.toStdString();
    // Seven checks had finished, the last of them open-pdf, and the timeout is added as the
    // eighth. It has the status fail, which makes the report's "ok" false.
    EXPECT_EQ("false\n8\ntimeout\nfail\nself-test did not finish in 2 s, after open-pdf\n",
              read->toStdString());
}

}  // namespace
}  // namespace test
}  // namespace qel_app
