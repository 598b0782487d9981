/*
 * Turns paths into tabs. open_path sorts a path into project, folder or file, and open_file puts a
 * file through its checks and then tries the kinds in order: PDF, table, image, rich editor and,
 * last, the text editor. A road that makes a tab adds it, notes the file as recent and calls the
 * guard's release_later. While a session entry opens, questions and error boxes give way to log
 * lines and a doubtful file is skipped, so a restore does not wait for the user.
 */
#include "app/window/TabOpener.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/editing/SaveDocument.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FsPath.h"
#include "app/window/MainWindow.h"
#include "app/window/PdfOpenFailure.h"
#include "app/rich/PluginRichCodec.h"
#include "app/window/ProjectsController.h"
#include "app/window/RecentMenus.h"
#include "app/window/SessionRestorer.h"
#include "app/window/TabKinds.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPlugins.h"
#include "app/window/WindowPrompts.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/ProjectEntry.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/QuarantineList.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/BinarySniff.h"
#include "editor/platform/FileSystem.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

namespace {

// This is 4,194,304 bytes; a file of exactly that size already gets the notice.
constexpr qint64 kOpeningNoticeBytes = 4 * 1024 * 1024;

// Resolves links and dots as far as the path exists, so a missing file still gets a form that can
// be compared. On an error only the text is normalised: "a/../b.txt" becomes "b.txt", with links
// left as they are.
std::filesystem::path canonical_form(const QString& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(fs_path(path), ec);
    if (ec) return fs_path(path).lexically_normal();
    return p;
}

// "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name such as ".profile" has no extension
// for std::filesystem and gives an empty string.
QString lower_extension_of(const QString& path) {
    const std::filesystem::path ext = fs_path(path).extension();
    QString text = QString::fromStdString(ext.string());
    if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
    return text.toLower();
}

void warn(const QString& text) {
    std::fprintf(stderr, "[WARN][app] %s\n", qUtf8Printable(text));
}

// A FIFO, socket or device would block or never end; only regular files and folders are opened.
bool is_special_file(const QString& path) {
    // status() follows links, so a link to a FIFO is caught too. A missing or unreadable path
    // counts as not special, and the failure is reported further on.
    std::error_code ec;
    const auto type = std::filesystem::status(fs_path(path), ec).type();
    using std::filesystem::file_type;
    return type == file_type::fifo || type == file_type::socket || type == file_type::block ||
           type == file_type::character;
}

}  // namespace

TabOpener::TabOpener(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours,
                     editor::PluginManager& plugins)
    : window_(window), prompts_(prompts), neighbours_(neighbours), plugins_(plugins) {}

// A message box would hold up the restore chain, so during a restore the error goes to stderr
// instead.
void TabOpener::log_open_error(const QString& title, const QString& text) {
    if (window_.session().opening_from_session()) {
        warn(QStringLiteral("%1: %2").arg(title, text));
        return;
    }
    prompts_.message(&window_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// True means carry on with the open. During a restore the file is skipped and noted with the
// session; otherwise the user decides, with Cancel as the default.
bool TabOpener::confirm_quarantined(const QString& path) {
    if (!is_quarantined(path)) return true;
    if (window_.session().opening_from_session()) {
        warn(QStringLiteral("Skipping %1 during session restore: quarantined after a previous "
                            "abnormal termination")
                 .arg(path));
        window_.session().skip_quarantined(path);
        return false;
    }
    const QMessageBox::StandardButton answer = prompts_.message(
        &window_, QMessageBox::Warning, MainWindow::tr("Open"),
        MainWindow::tr("On %1 the application previously terminated abnormally.\n\nOpen it anyway?")
            .arg(QFileInfo(path).fileName()),
        QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Open) return false;
    // The file must leave the quarantine before the pruning, which keeps the skipped files that
    // are still quarantined.
    unquarantine(path);
    window_.session().prune_skipped_quarantined();
    return true;
}

// True means carry on, which includes a file that does not look binary. Only the first
// kBinarySniffBytes are read, so the size of the file does not matter here.
bool TabOpener::confirm_binary(const QString& path, const QString& extension, bool as_text) {
    const bool claimed = plugins_.text_reader_for(extension.toStdString()) != nullptr;
    // Through the regular-file road: a FIFO or device is refused, never waited on.
    std::optional<editor::platform::ReadHandle> handle =
        editor::platform::open_regular_for_read(fs_path(path));
    // A file that cannot be read here passes, so that the load after it fails and reports the
    // error in one place.
    if (!handle) return true;
    std::string head(editor::kBinarySniffBytes, '\0');
    const int64_t got = editor::platform::read_at(*handle, 0, head.data(), head.size());
    // Cuts the buffer to what was read. The zero bytes it was filled with would otherwise be
    // judged as content; a failed read leaves it empty.
    head.resize(got > 0 ? size_t(got) : 0);
    if (!editor::is_binary_prefix(as_text, claimed, head)) return true;
    const QString name = QFileInfo(path).fileName();
    if (window_.session().opening_from_session()) {
        warn(QStringLiteral("Skipping %1 during session restore: looks binary and no format "
                            "plugin claims it")
                 .arg(path));
        // With no question allowed, the banner tells the user about the skipped file, if the
        // window has one yet.
        if (window_.quarantine_banner() != nullptr) {
            window_.session().set_quarantine_banner_path(path);
            binary_not_opened_message(*window_.quarantine_banner(), name);
        }
        return false;
    }
    return prompts_.message(
               &window_, QMessageBox::Warning, MainWindow::tr("Open"),
               MainWindow::tr("%1 looks like a binary file.\n\nOpen it as text anyway?").arg(name),
               QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Open;
}

// Compares resolved forms, so a file opened through a link or a path with ".." is found again.
// Gives the first match, or -1. The open paths are resolved anew at each call, which touches the
// disk once or more per tab.
int TabOpener::index_of_open_file(const QString& path) const {
    const std::filesystem::path wanted = canonical_form(path);
    for (int i = 0; i < window_.tabs()->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(window_.tabs()->widget(i));
        if (tab == nullptr) continue;
        const std::wstring open = tab->path();
        // An untitled tab has no path and cannot match.
        if (open.empty()) continue;
        if (canonical_form(QString::fromStdWString(open)).compare(wanted) == 0) return i;
    }
    return -1;
}

// The tab widget takes ownership of the tab, which is why callers release their unique_ptr in the
// call. The tab is current before it is wired.
void TabOpener::add_document_tab(DocumentTab* tab, const QString& path) {
    const int index = window_.tabs()->addTab(tab, QFileInfo(path).fileName());
    window_.tabs()->setTabToolTip(index, path);
    window_.tabs()->setCurrentIndex(index);
    window_.wire_tab(tab);
}

// The follow-up for text and rich tabs; table and image tabs only refresh the status bar.
void TabOpener::after_text_tab_added(const QString& path) {
    clear_stale_doc_lock(path);
    window_.update_eol_actions();
    window_.update_actions();
    window_.update_status_bar();
}

// True means the file is shown in a tab, new or already open. as_text passes over the search for
// an open tab and the table and image roads, so a file shown as a table can be opened a second
// time as text. The PDF and rich roads do not look at it.
bool TabOpener::open_file(const QString& path, bool as_text,
                          std::optional<editor::encoding::TextEncoding> encoding) {
    if (!confirm_quarantined(path)) return false;
    PendingOpenGuard guard(path);

    if (!as_text) {
        // An open file is only brought to the front: it is not loaded again, and a given encoding
        // is not applied.
        if (const int open = index_of_open_file(path); open >= 0) {
            window_.tabs()->setCurrentIndex(open);
            return true;
        }
    }
    // Has to come before the roads below, which read the file.
    if (is_special_file(path)) {
        log_open_error(MainWindow::tr("Open"), MainWindow::tr("Failed to open %1").arg(path));
        return false;
    }

    const QString extension = lower_extension_of(path);
    // A PDF does not fall through to the text road; what open_pdf returns is final.
    if (extension == QLatin1String("pdf")) return open_pdf(path, guard);

    const QFileInfo info(path);
    if (info.exists() && info.size() >= kOpeningNoticeBytes) {
        window_.show_status(MainWindow::tr("Opening %1…").arg(info.fileName()), 4000);
        // Paints at once, because the load below keeps the event loop busy and an ordinary update
        // would appear only after it.
        window_.statusBar()->repaint();
    }

    const std::string ext = extension.toStdString();
    const TabKinds& kinds = tab_kinds();
    // Every road adds its tab the same way; `after` is the kind's own follow-up.
    auto finish = [&](DocumentTab* tab, const std::function<void()>& after) {
        add_document_tab(tab, path);
        after();
        window_.recent_menus().note_file(path);
        guard.release_later(path);
        return true;
    };
    // Needs both a registered table kind and a plug-in that reads the extension; without either,
    // the file goes on to the later roads. A table that fails to load ends the open with an error,
    // unlike the image and rich roads.
    if (!as_text && kinds.table &&
        (extension == QLatin1String("csv") || extension == QLatin1String("tsv")) &&
        plugins_.text_reader_for(ext) != nullptr) {
        // The request passes as_text as true; with false, open_file would find this very table
        // already open and just select it.
        std::unique_ptr<DocumentTab> table = kinds.table(
            plugins_, path, [this](const QString& p) { open_file(p, true, std::nullopt); },
            &window_);
        if (!table) {
            log_open_error(MainWindow::tr("Open"), MainWindow::tr("Failed to open %1").arg(path));
            return false;
        }
        return finish(table.release(), [this] { window_.update_status_bar(); });
    }
    // A failed decode falls through, so the file may still reach the text road and its question
    // about binary content.
    if (!as_text && kinds.image) {
        if (const auto* decoder = plugins_.image_decoder_for(ext)) {
            if (std::unique_ptr<DocumentTab> image = kinds.image(*decoder, path, &window_))
                return finish(image.release(), [this] { window_.update_status_bar(); });
        }
    }
    if (kinds.rich) {
        if (const auto* reader = plugins_.rich_reader_for(ext)) {
            PluginRichCodec* codec = WindowPlugins::rich_codec_for(*reader, extension);
            if (std::unique_ptr<DocumentTab> rich = kinds.rich(*codec, plugins_, path, &window_))
                return finish(rich.release(), [&] { after_text_tab_added(path); });
        }
    }

    // Only the text road asks this, as the kinds above read formats of their own.
    if (!confirm_binary(path, extension, as_text)) return false;
    set_pending_open(path);

    auto* editor = new EditorWidget(plugins_, window_.web_preview_host(), &window_);
    int result = editor->load_file(path.toStdWString(), encoding);
    // Result 2 means that the text does not fit the requested encoding. Only then is the file
    // loaded again with the encoding detected; another failure is not retried.
    if (encoding && result == 2) {
        warn(QStringLiteral("open: %1 cannot be read as %2 - detecting")
                 .arg(path, QString::fromUtf8(editor::encoding::encoding_name(*encoding))));
        result = editor->load_file(path.toStdWString(), std::nullopt);
    }
    if (result != 0) {
        // The editor is not in a tab yet, so it is deleted here instead of staying a child of the
        // window.
        delete editor;
        log_open_error(MainWindow::tr("Open"), MainWindow::tr("Failed to open %1").arg(path));
        return false;
    }
    return finish(editor, [&] { after_text_tab_added(path); });
}

// The driver owns the viewer until take(), so an early return also destroys a viewer that did not
// open.
bool TabOpener::open_pdf(const QString& path, PendingOpenGuard& guard) {
    const TabKinds& kinds = tab_kinds();
    std::unique_ptr<PdfTabDriver> viewer = kinds.pdf ? kinds.pdf(&window_) : nullptr;
    if (viewer == nullptr) {
        // No tab can show it: say why rather than offer it as text.
        log_open_error(MainWindow::tr("Open"),
                       MainWindow::tr("Failed to open PDF: %1").arg(pdf_failure_reason(path)));
        return false;
    }
    bool opened = viewer->open(path);
    QString prompt = MainWindow::tr("The PDF is protected by a password.\nPassword:");
    // Each turn asks, sets the password and opens again. The loop ends on success, on Cancel, on a
    // failure that is not about the password, or at once during a restore.
    while (!opened && viewer->needs_password() && !window_.session().opening_from_session()) {
        const std::optional<QString> answer =
            prompts_.password(&window_, MainWindow::tr("Open"), prompt);
        // The user chose to cancel, so no error is shown.
        if (!answer) return false;
        viewer->set_password(*answer);
        opened = viewer->open(path);
        prompt = MainWindow::tr("The password is wrong. Try again.\nPassword:");
    }
    if (!opened) {
        // The text is made while the viewer can still be asked; it is then destroyed before the
        // message appears. A password is still wanted here only during a restore, so that text
        // goes to the log.
        const QString text =
            viewer->needs_password()
                ? MainWindow::tr("The PDF is protected by a password and cannot be opened: %1")
                      .arg(path)
                : MainWindow::tr("Failed to open PDF: %1").arg(path);
        viewer.reset();
        log_open_error(MainWindow::tr("Open"), text);
        return false;
    }
    viewer->connect_extract(&window_, [this](const QString& source_path, bool with_images) {
        window_.on_pdf_extract(source_path, with_images);
    });
    // Ownership passes from the driver to the tab widget, which takes the bare pointer in
    // add_document_tab.
    DocumentTab* tab = viewer->take().release();
    add_document_tab(tab, path);
    window_.update_export_action();
    window_.recent_menus().note_file(path);
    guard.release_later(path);
    return true;
}

// True only when a file ended up in a tab. Projects and folders give false even when they open,
// and open_paths relies on that to find the last file tab.
bool TabOpener::open_path(const QString& path) {
    window_.entry("open_path", {path});
    const QFileInfo info(path);
    // A folder named like a project file is treated as a folder.
    if (is_project_file_path(path) && !info.isDir()) {
        window_.open_project(path);
        return false;
    }
    if (info.isDir()) {
        if (window_.project_panel() != nullptr) window_.project_panel()->add_free_root(path);
        window_.show_status(MainWindow::tr("Opened folder: %1").arg(path), 3000);
        return false;
    }
    if (info.isFile()) return open_file(path, false, std::nullopt);
    log_open_error(MainWindow::tr("Open"), MainWindow::tr("Failed to open %1").arg(path));
    return false;
}

// Projects are opened before the other paths, wherever they stand in the list: a text file
// followed by a project opens the project first. The folders are gathered at the end for a single
// Defender question.
void TabOpener::open_paths(const QStringList& paths) {
    window_.entry("open_paths", paths, true);
    auto is_project = [](const QString& p) {
        return is_project_file_path(p) && !QFileInfo(p).isDir();
    };
    for (const QString& p : paths)
        if (is_project(p)) open_path(p);
    // The pointer turns null by itself if a later open destroys the tab. It is also null when no
    // file was opened.
    QPointer<DocumentTab> last_opened;
    for (const QString& p : paths)
        if (!is_project(p) && open_path(p)) last_opened = window_.current_tab();
    // A file the user opens while a restore runs stays current when the restore ends.
    window_.session().keep_opened_tab(last_opened);
    QStringList folders;
    for (const QString& p : paths) {
        if (is_project(p)) {
            // A project that did not open has no entry and adds no folders. Network folders are
            // left out.
            if (const ProjectEntry* entry =
                    find_project_entry(window_.projects_controller().open_projects(), p))
                for (const ProjectFolder& folder : entry->folders)
                    if (!folder.network) folders.append(folder.written_path);
        } else if (QFileInfo(p).isDir()) {
            folders.append(p);
        }
    }
    window_.maybe_exclude_from_defender(folders);
}

void TabOpener::activate_and_open(const QStringList& paths) {
    window_.entry("activate_and_open", paths, true);
    open_paths(paths);
    // raise() does not bring back a minimized window, so it is restored first.
    if (window_.isMinimized()) window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

// Loads into the same tab, so unsaved changes are lost; a changed text is therefore asked about
// first, with Cancel as the default. Other kinds of tab are ignored.
void TabOpener::on_action_reopen_with_encoding(editor::encoding::TextEncoding encoding) {
    auto* text = qobject_cast<EditorWidget*>(window_.current_tab());
    if (text == nullptr) return;
    const std::wstring path = text->path();
    const QString name =
        path.empty() ? QStringLiteral("[Untitled]")
                     : QString::fromStdWString(std::filesystem::path(path).filename().wstring());
    const QString shown = EditorWidget::encoding_display_name(int(encoding));
    const QString title = MainWindow::tr("Reopen with Encoding");
    if (text->is_dirty() &&
        prompts_.message(
            &window_, QMessageBox::Warning, title,
            MainWindow::tr("Unsaved changes in %1 will be lost. Reopen it in %2?").arg(name, shown),
            QMessageBox::Open | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Open)
        return;
    const int result = text->load_file(path, encoding);
    if (result == 0) {
        window_.update_title();
        window_.update_eol_actions();
        window_.update_actions();
        window_.update_status_bar();
    } else if (result == 2) {
        prompts_.message(&window_, QMessageBox::Warning, title,
                         MainWindow::tr("%1 cannot be read as %2.").arg(name, shown),
                         QMessageBox::Ok, QMessageBox::Ok);
    } else {
        log_open_error(title, MainWindow::tr("Failed to open %1").arg(name));
    }
}

// Fills a new tab through the recovery road: the payload is the difference from an empty text, so
// it holds the whole text. The encoding is that of the source, or the one from the settings when
// there is no source.
void TabOpener::open_beside(EditorWidget* source, const QString& text, const QString& title) {
    editor::recovery::Record record;
    record.kind = "text";
    const auto encoding = source != nullptr ? editor::encoding::TextEncoding(source->encoding())
                                            : EditorSettings::instance().file_encoding();
    record.encoding = std::string(editor::encoding::encoding_name(encoding));
    record.payload = editor::patch::encode(editor::patch::diff({}, text.toStdString(), 64));

    auto* tab = new EditorWidget(plugins_, window_.web_preview_host(), &window_);
    tab->set_title(title);
    const int index = window_.tabs()->addTab(tab, title);
    window_.tabs()->setCurrentIndex(index);
    window_.wire_tab(tab);
    tab->restore_from_recovery(record, std::nullopt);
    // The recovery record is written before the session is saved. A failed write is only logged,
    // and the session is saved regardless.
    if (!window_.recovery_keeper()->flush(tab))
        warn(QStringLiteral("recovery: the tab opened beside could not be written"));
    window_.save_session();
}

// A cancelled dialog gives an empty path and nothing happens.
void TabOpener::on_action_open_file() {
    const QString path =
        prompts_.open_file(&window_, MainWindow::tr("Open File"), QString(), QString());
    // A project file chosen here opens as a file.
    if (!path.isEmpty()) open_file(path, false, std::nullopt);
}

}  // namespace qel_app
