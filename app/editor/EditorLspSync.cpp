/*
 * Sends whole texts through the tab's lspSync signal, with open_ recording that the server was
 * given the file. Each edit restarts one 250 ms timer, so steady typing ends in a single change
 * message. Load and Save As first close the old path and then open the new one.
 */
#include "app/editor/EditorLspSync.h"

#include <QTimer>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"

namespace qel_app {

namespace {

QString path_of(const editor::Document& document) {
    return QString::fromStdWString(document.path().wstring());
}

// Language servers get whole texts: only documents small enough to hold as one string.
bool can_open(const editor::Document& document) {
    return !document.path().empty() && document.mode() == editor::DocumentMode::Normal;
}

}  // namespace

EditorLspSync::EditorLspSync(EditorWidget& tab) : tab_(tab) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Checked again here, because the tab may have lost its file during the wait.
        if (synced()) emit tab_.lspSync(1, path_of(*tab_.document()), tab_.whole_text());
    });
    connect(tab_.controller(), &EditController::edited, this, [this] {
        if (synced()) timer_->start();
    });
}

bool EditorLspSync::synced() const {
    return open_ && !tab_.document()->path().empty();
}

void EditorLspSync::open() {
    if (!can_open(*tab_.document())) return;
    open_ = true;
    emit tab_.lspSync(0, path_of(*tab_.document()), tab_.whole_text());
}

void EditorLspSync::reopen(const QString& previous_path) {
    // The old path has to be passed in, as the document already carries the new one.
    if (open_ && !previous_path.isEmpty()) emit tab_.lspSync(2, previous_path, QString());
    // Cleared first, because open() returns early for a document it cannot send and would leave
    // the old value standing.
    open_ = false;
    open();
}

void EditorLspSync::renamed(bool was_open, const QString& old_path) {
    if (was_open) emit tab_.lspSync(2, old_path, QString());
    // In another mode the old path has been closed and nothing is opened in its place.
    open_ = tab_.document()->mode() == editor::DocumentMode::Normal;
    if (open_) emit tab_.lspSync(0, path_of(*tab_.document()), tab_.whole_text());
}

void EditorLspSync::close() {
    if (synced()) emit tab_.lspSync(2, path_of(*tab_.document()), QString());
}

}  // namespace qel_app
