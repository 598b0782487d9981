/*
 * Sets up what the window's save and close tests share: a plug-in host loaded once per process,
 * scripted prompts, and a factory that opens rich files in a fake tab. SetUp puts these into
 * process-wide seams, which `make_window` relies on, and TearDown empties them again. The helpers
 * then write files, open them in a window and compare the results on disk.
 */
#include "SaveCloseSupport.h"

#include <QProcess>

#include <cerrno>

#include "app/editor/EditorWidget.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app::test {

namespace fs = std::filesystem;

editor::PluginManager& writer_host() {
    static editor::PluginManager host;
    // Each library is loaded in its own statement, so one failure does not keep the others from
    // being tried.
    static const bool loaded = [] {
        const bool rtf = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_rtf.so") != nullptr;
        const bool pdf = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_pdf.so") != nullptr;
        const bool fb2 = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_fb2.so") != nullptr;
        return rtf && pdf && fb2;
    }();
    EXPECT_TRUE(loaded) << "the RTF, PDF and FB2 plug-ins are built beside the program";
    return host;
}

namespace {

// Returns the error a write step should report: EACCES for both ways of opening the output, 0 to
// let the other steps go on.
int refuse_opens(editor::platform::WriteStep step) {
    using editor::platform::WriteStep;
    return step == WriteStep::Open || step == WriteStep::OpenAnonymous ? EACCES : 0;
}

}  // namespace

// The hook is process-wide, so writes are refused for as long as this object lives, and its
// destructor lifts the refusal even when a test returns early.
RefusedWrites::RefusedWrites() { editor::platform::set_write_fault_hook(refuse_opens); }
RefusedWrites::~RefusedWrites() { editor::platform::set_write_fault_hook(nullptr); }

void SaveWindowTest::SetUp() {
    neighbours = std::make_shared<CloseNeighbours>();
    prompts = std::make_shared<SavePrompts>();
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &writer_host()});
    tab_kinds().rich = [](PluginRichCodec& codec, editor::PluginManager& host, const QString& path,
                          QWidget*) -> std::unique_ptr<DocumentTab> {
        QFile f(path);
        // An unreadable file, like one the codec rejects below, yields null instead of an empty
        // tab.
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        auto tab = std::make_unique<FakeRichDocTab>(&codec, host, path);
        if (!codec.read_into(f.readAll(), &tab->document)) return nullptr;
        // Filling the document may count as an edit, so the mark is cleared; otherwise a freshly
        // opened tab could start out dirty.
        tab->document.setModified(false);
        return tab;
    };
}

void SaveWindowTest::TearDown() {
    tab_kinds() = {};
    MainWindow::set_seams_for_new_windows({});
}

std::unique_ptr<MainWindow> SaveWindowTest::make_window() {
    return std::make_unique<MainWindow>(nullptr, MainWindow::Folders::Empty);
}

QString SaveWindowTest::write_file(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// An unreadable file gives empty bytes, the same as an empty file.
QByteArray SaveWindowTest::read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

EditorWidget* SaveWindowTest::open_text(MainWindow& window, const QString& path) {
    if (!window.open_file(path, false, std::nullopt)) return nullptr;
    return qobject_cast<EditorWidget*>(window.current_tab());
}

bool SaveWindowTest::make_pending(MainWindow& window, EditorWidget* tab, const QString& name) {
    RecoveryKeeper* keeper = window.recovery_keeper();
    // The record's path and content are taken while the tab is still tracked. The file is changed
    // before the restore, so the tab comes back to find other bytes on disk, and the keeper then
    // takes up the same record again.
    const QString record = keeper->recovery_path(tab);
    const auto read = editor::recovery::read_record(record.toStdString());
    if (read.status != editor::recovery::RecordStatus::ok) return false;
    keeper->untrack(tab, false);
    write_file(name, "changed meanwhile\n");
    tab->restore_from_recovery(read.record, std::nullopt);
    keeper->track_restored(tab, record);
    return tab->recovery_pending() && keeper->recovery_path(tab) == record;
}

int SaveWindowTest::cmp(const QString& a, const QString& b) {
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b});
}

}  // namespace qel_app::test
