/*
 * Runs a fixed sequence of checks against a live main window, writes the report and returns the
 * exit status. run() hands each check to a recorder that appends the result to a list shared with
 * the watchdog thread, so either side can write a report of what has finished. The fixtures are
 * copied from the program's resources to a temporary folder, and the open and render checks work
 * there. The open checks read the window's current tab right after opening a file, so they have to
 * run one at a time on the GUI thread. The watchdog is stopped before the final report is written.
 */
#include "app/settings/selftest/SelfTestRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/FsPath.h"
#include "app/settings/selftest/SelfTestWatchdog.h"
#include "app/viewers/CsvTableWidget.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/window/MainWindow.h"
#include "editor/Encoding.h"
#include "editor/PluginGate.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

using self_test::Check;

namespace {

// The plug-ins this platform delivers, all built beside the program. The core reads plain text
// itself, so there is no plain-text codec to expect.
constexpr const char* kExpectedPlugins =
    "codec_md;codec_csv;codec_rtf;codec_fb2;codec_epub;codec_pdf;codec_image;tree_highlight;"
    "theme_sheet;git_status;lsp_cpp;uproject_lsp";
// Compared with the "id" in the web plug-ins' metadata, case included, whereas the native names
// above are matched ignoring case.
const char* const kExpectedWebPlugins[] = {"org.qel.webpaint", "org.qel.mermaid_preview",
                                           "org.qel.html_view"};
// The files unpack_fixtures copies. sample-jpeg.pdf is not among them because
// check_extract_pdf_jpeg reads it straight from the resources.
const char* const kFixtures[] = {"sample.md", "sample.csv", "cp1251.txt", "sample.pdf"};
const QString kFixturePrefix = QStringLiteral(":/selftest/");
constexpr const char* kRenderMarkdown = "# Self-test\n\n~~~mermaid\ngraph TD\n  A --> B\n~~~\n";
constexpr int kRenderFontPt = 11;

Check ok(const QString& name, const QString& detail = {}) {
    return {name, Check::Ok, detail};
}
Check fail(const QString& name, const QString& detail) {
    return {name, Check::Fail, detail};
}

const char* status_word(int status) {
    return status == Check::Ok ? "ok" : status == Check::Skipped ? "skipped" : "fail";
}

// False for any error: a path that cannot be compared is not the fixture.
bool same_file(const QString& a, const QString& b) {
    // The error_code overload reports trouble through error instead of throwing. Comparing the
    // files rather than the strings accepts two spellings of one path, such as one that goes
    // through a symbolic link.
    std::error_code error;
    const bool same = std::filesystem::equivalent(fs_path(a), fs_path(b), error);
    return !error && same;
}

Check check_open(MainWindow& window, const QString& name, const QString& path,
                 const QMetaObject& expected) {
    // The result is judged by the tab left in front. When the file does not open, that can be an
    // earlier tab, possibly of the expected class, so the path is checked before the type.
    window.open_path(path);
    DocumentTab* tab = window.current_tab();
    if (tab == nullptr || !same_file(QString::fromStdWString(tab->path()), path))
        return fail(name, QStringLiteral("file did not open"));
    // metaObject is virtual, so this is the tab's real class. The names must be equal: a subclass
    // with its own meta-object would fail as well.
    const char* got = tab->metaObject()->className();
    if (qstrcmp(got, expected.className()) != 0)
        return fail(name, QStringLiteral("opened as %1, expected %2")
                              .arg(QLatin1String(got), QLatin1String(expected.className())));
    return ok(name);
}

}  // namespace

// The default limit is 120000 ms, so a timeout entry would read "self-test did not finish in 120
// s".
int SelfTestRunner::run(MainWindow& window, const QString& report_path) {
    return run(window, report_path, kWatchdogLimit);
}

int SelfTestRunner::run(MainWindow& window, const QString& report_path,
                        std::chrono::milliseconds watchdog_limit) {
    // Made before the watchdog, whose constructor starts the thread that appends to this list at
    // the limit.
    auto checks = std::make_shared<self_test::CheckList>();
    self_test::SelfTestWatchdog watchdog(checks, report_path, watchdog_limit);

    // Each check's outcome goes into the shared list the moment it is known, so a report the
    // watchdog writes names the last one that finished.
    const auto record = [&](const std::function<Check()>& check) {
        QElapsedTimer timer;
        timer.start();
        // The check runs without the list's mutex, which append takes just for the insertion. A
        // check that hangs therefore does not block the watchdog from writing its report.
        const Check result = check();
        checks->append(result);
        std::fprintf(stderr, "[INFO][self-test] %s %s (%lld ms)%s%s\n", qUtf8Printable(result.name),
                     status_word(result.status), static_cast<long long>(timer.elapsed()),
                     result.detail.isEmpty() ? "" : " ", qUtf8Printable(result.detail));
    };
    // These three need no unpacked files, so they are reported even when the fixtures cannot be
    // copied.
    record([] { return check_native_plugins(); });
    record([&] { return check_web_plugins(window); });
    record([] { return check_extract_pdf_jpeg(); });

    // Static, so the folder outlives this call: the tabs opened on its files are not closed when
    // run returns. A second run in the same process uses the same folder again.
    static QTemporaryDir fixtures;
    // A failed copy becomes one failed check, and the five checks that need the folder are left
    // out, so such a report holds four entries: the three above and "fixtures".
    if (!fixtures.isValid() || !unpack_fixtures(fixtures.path())) {
        record([] {
            return fail(QStringLiteral("fixtures"), QStringLiteral("could not unpack :/selftest"));
        });
    } else {
        const QString folder = fixtures.path();
        record([&] {
            return check_open_md(window, QStringLiteral("open-md"), folder + "/sample.md");
        });
        record([&] {
            return check_open_csv(window, QStringLiteral("open-csv"), folder + "/sample.csv");
        });
        record([&] { return check_open_cp1251(window, folder + "/cp1251.txt"); });
        record([&] {
            return check_open_pdf(window, QStringLiteral("open-pdf"), folder + "/sample.pdf");
        });
        record([&] { return check_render(window, folder); });
    }

    // Joins the watchdog's thread before the list is read, so the two threads cannot both write
    // the report and no "timeout" entry can arrive after the snapshot. If the limit came first,
    // the process ends without reaching the lines below.
    watchdog.stop();
    const QList<Check> done = checks->snapshot();
    if (!self_test::write_report(report_path, done)) {
        std::fprintf(stderr, "[ERROR][self-test] cannot write %s\n",
                     report_path.toLocal8Bit().constData());
        return 1;
    }
    return self_test::all_passed(done) ? 0 : 1;
}

Check SelfTestRunner::check_native_plugins() {
    const QString name = QStringLiteral("native-plugins");
    const QStringList expected =
        QString::fromLatin1(kExpectedPlugins).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList loaded;
    // The path's native bytes go through decodeName, Qt's conversion for file names; missing_from
    // then cuts them down to base names.
    for (const auto& plugin : plugin_manager().plugins())
        loaded.append(QFile::decodeName(QByteArray::fromStdString(plugin.path.native())));
    const QStringList missing = self_test::missing_from(expected, loaded);
    if (!missing.isEmpty())
        return fail(name, QStringLiteral("not loaded: ") + missing.join(QStringLiteral(", ")));
    // Counts the expected names, twelve at present, and not the files found: additional plug-ins
    // neither fail the check nor change the number.
    return ok(name, QStringLiteral("%1 loaded").arg(expected.size()));
}

Check SelfTestRunner::check_web_plugins(MainWindow& window) {
    const QString name = QStringLiteral("web-plugins");
    QStringList ids;
    // Without a preview host the id list stays empty, so the check fails and names all three
    // expected plug-ins.
    if (const WebPreviewHost* host = window.web_preview_host())
        for (const QJsonObject& metadata : host->plugins)
            ids.append(metadata.value(QStringLiteral("id")).toString());
    QStringList missing;
    for (const char* id : kExpectedWebPlugins)
        if (!ids.contains(QLatin1String(id), Qt::CaseSensitive)) missing.append(QLatin1String(id));
    if (!missing.isEmpty())
        return fail(name, QStringLiteral("not loaded: ") + missing.join(QStringLiteral(", ")));
    return ok(name);
}

Check SelfTestRunner::check_extract_pdf_jpeg() {
    const QString name = QStringLiteral("extract-pdf-jpeg");
    const editor::PluginManager::LoadedPlugin* reader = plugin_manager().rich_reader_for("pdf");
    // A skipped check does not fail the run; an absent codec_pdf is already reported by
    // check_native_plugins.
    if (reader == nullptr) return {name, Check::Skipped, QStringLiteral("no pdf plugin")};
    QFile fixture(kFixturePrefix + QStringLiteral("sample-jpeg.pdf"));
    if (!fixture.open(QIODevice::ReadOnly)) return fail(name, QStringLiteral("fixture missing"));
    const QByteArray bytes = fixture.readAll();

    editor::RichReadRequest request;
    request.flags = EDITOR_RICH_READ_IMAGES;
    editor::RichContent content;
    const int32_t status =
        editor::gated_rich_read(*reader, editor::PluginGate::Kind::top,
                                editor::Bytes(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              static_cast<size_t>(bytes.size())),
                                request, content);
    if (status != EDITOR_OK)
        return fail(name, QStringLiteral("rich_read failed, code %1").arg(status));

    // One JPEG that Qt can decode is enough. One that does not decode is passed over and the
    // search goes on.
    for (const auto& resource : content.resources) {
        if (resource.mime != "image/jpeg") continue;
        const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(resource.data.data()),
                                              static_cast<int>(resource.data.size()));
        if (!image.isNull())
            return ok(name, QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    }
    // The image count in the message covers resources of every type, so it tells a reader that
    // extracted nothing from one that delivered images but no decodable JPEG.
    QStringList warnings;
    for (const std::string& warning : content.warnings)
        warnings.append(QString::fromStdString(warning));
    return fail(name, QStringLiteral("no decodable image/jpeg (%1 image(s)); warnings: %2")
                          .arg(content.resources.size())
                          .arg(warnings.join(QLatin1Char(','))));
}

bool SelfTestRunner::unpack_fixtures(const QString& folder) {
    for (const char* fixture : kFixtures) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(fixture);
        // QFile::copy does not overwrite, so a copy left by an earlier run in this process has to
        // go first. On a first run there is nothing to remove and the false result does not
        // matter.
        QFile::remove(target);
        if (!QFile::copy(kFixturePrefix + QLatin1String(fixture), target)) return false;
        // Copies of resources are read-only.
        if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner)) return false;
    }
    return true;
}

Check SelfTestRunner::check_open_md(MainWindow& window, const QString& name, const QString& path) {
    return check_open(window, name, path, EditorWidget::staticMetaObject);
}

Check SelfTestRunner::check_open_csv(MainWindow& window, const QString& name, const QString& path) {
    return check_open(window, name, path, CsvTableWidget::staticMetaObject);
}

Check SelfTestRunner::check_open_cp1251(MainWindow& window, const QString& path) {
    const QString name = QStringLiteral("open-cp1251");
    const Check opened = check_open(window, name, path, EditorWidget::staticMetaObject);
    // Past this line the current tab is known to be exactly an EditorWidget, so the cast below
    // does not give null.
    if (opened.status != Check::Ok) return opened;
    const auto* text_tab = qobject_cast<EditorWidget*>(window.current_tab());
    const auto encoding = static_cast<editor::encoding::TextEncoding>(text_tab->encoding());
    const std::string_view spelled = editor::encoding::encoding_name(encoding);
    const QString encoding_name =
        QString::fromLatin1(spelled.data(), static_cast<qsizetype>(spelled.size()));
    // The window was given nothing but the path, so the editor has to arrive at Windows-1251
    // without being told.
    if (encoding != editor::encoding::TextEncoding::Windows1251)
        return fail(name, QStringLiteral("decoded as ") + encoding_name);
    return ok(name, encoding_name);
}

Check SelfTestRunner::check_open_pdf(MainWindow& window, const QString& name, const QString& path) {
    return check_open(window, name, path, PdfViewerWidget::staticMetaObject);
}

Check SelfTestRunner::check_render(MainWindow& window, const QString& folder) {
    const QString name = QStringLiteral("webview-render");
    WebPreviewHost* host = window.web_preview_host();
    IMarkdownPreviewProvider* provider = host != nullptr ? host->markdown_provider : nullptr;
    if (provider == nullptr || !provider->is_available())
        return fail(name, QStringLiteral("no Markdown preview provider"));
    // Parented to the window, so it stays until the process ends.
    QWidget* view = provider->create_view(&window);
    if (view == nullptr)
        return fail(name, QStringLiteral("create_preview returned null (WebView2 runtime?)"));
    view->setGeometry(0, 0, 640, 480);
    view->show();

    // Owned by the callback as well as by this method. If the loop ends early, for example because
    // the application quits, a late callback still writes to a live object.
    struct Outcome {
        bool done = false;
        Check check;
    };
    auto outcome = std::make_shared<Outcome>();
    // Starts as a failure, so leaving the loop without an answer cannot pass.
    outcome->check = fail(name, QStringLiteral("no callback"));
    QEventLoop loop;
    // Becomes null when the loop is destroyed, so a callback that comes after this method has
    // returned skips quit.
    QPointer<QEventLoop> waiting(&loop);
    const QString target = folder + QStringLiteral("/render.pdf");
    provider->export_pdf(view, QString::fromUtf8(kRenderMarkdown), target, kRenderFontPt,
                         [outcome, waiting, target](bool printed) {
                             outcome->done = true;
                             const QFileInfo file(target);
                             const qint64 size = file.exists() ? file.size() : 0;
                             // A reported success also needs a file with content: printed with 0
                             // bytes gives "empty PDF", while not printed gives "export_pdf
                             // failed" whatever the file's size.
                             if (printed && size > 0) {
                                 outcome->check.status = Check::Ok;
                                 outcome->check.detail = QStringLiteral("%1 bytes").arg(size);
                             } else {
                                 outcome->check.detail = printed
                                                             ? QStringLiteral("empty PDF")
                                                             : QStringLiteral("export_pdf failed");
                             }
                             if (waiting) waiting->quit();
                         });
    // The callback may already have run inside export_pdf. Its quit would then have had no effect
    // on a loop not yet running, and exec would wait for a second one that never comes. The loop
    // has no limit of its own; during run() the watchdog ends an export that does not answer.
    if (!outcome->done) loop.exec();
    return outcome->check;
}

}  // namespace qel_app
