// The keep-unsaved and autosave policy of each session owner, the autosave timer and its ticks,
// and the document caches stored when the window closes.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

constexpr int kAutosaveFailedMs = 8000;
constexpr int kDefaultIntervalSec = 30;
constexpr int kMinIntervalSec = 5;
constexpr int kMaxIntervalSec = 600;

}  // namespace

UnsavedPolicy MainWindow::unsaved_policy(const QString& owner) const {
    const SettingsStore& store = SettingsStore::instance();
    UnsavedPolicy policy;
    policy.keep_unsaved = store.value(QStringLiteral("settings/session/keepUnsaved")).toBool();
    policy.autosave = store.value(QStringLiteral("settings/autosave/enabled")).toBool();
    if (owner.isEmpty()) return policy;
    const auto it = project_overrides_.constFind(owner);
    if (it == project_overrides_.constEnd()) return policy;
    if (it->keep_unsaved) policy.keep_unsaved = *it->keep_unsaved;
    if (it->autosave) policy.autosave = *it->autosave;
    return policy;
}

void MainWindow::restart_autosave_timer() {
    // A closed window stays alive hidden; it must never save what the user left behind.
    if (closing_ || autosave_timer_ == nullptr) return;
    bool on = unsaved_policy(QString()).autosave;
    for (auto it = project_overrides_.cbegin(); !on && it != project_overrides_.cend(); ++it)
        on = unsaved_policy(it.key()).autosave;
    bool ok = false;
    int seconds =
        SettingsStore::instance().value(QStringLiteral("settings/autosave/intervalSec")).toInt(&ok);
    if (!ok || seconds <= 0) seconds = kDefaultIntervalSec;
    seconds = std::clamp(seconds, kMinIntervalSec, kMaxIntervalSec);
    if (!on) {
        autosave_timer_->stop();
        return;
    }
    autosave_timer_->setInterval(seconds * 1000);
    if (!autosave_timer_->isActive()) autosave_timer_->start();
}

void MainWindow::autosave_tick() {
    if (closing_) return;
    // Inside a question's nested loop nothing is written behind the user's back.
    if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr)
        return;
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* text = qobject_cast<EditorWidget*>(tabs_->widget(i));
        if (text == nullptr || !text->is_dirty() || text->is_untitled() || text->is_read_only())
            continue;
        if (neighbours_->preview_state(text).block_editing || text->recovery_pending()) continue;
        // Another program's change is never overwritten, even before the watcher reports it.
        if (text->external_change_pending() || !text->disk_unchanged()) continue;
        const editor::Document* doc = text->document();
        if (doc == nullptr || doc->first_unencodable()) continue;
        const QString path = QString::fromStdWString(text->path());
        if (!unsaved_policy(project_of_path(path)).autosave) continue;
        if (!text->save())
            show_status(tr("Autosave failed: %1").arg(QFileInfo(path).fileName()),
                        kAutosaveFailedMs);
    }
}

void MainWindow::store_doc_caches() {
    if (tabs_ == nullptr) return;
    for (EditorWidget* text : findChildren<EditorWidget*>()) {
        text->store_doc_cache();
        text->release_doc_cache();
    }
}

}  // namespace qel_app
