/*
 * Lets the user pick file types and registers or removes them through the functions in
 * FileAssociations.h. Both actions go through run(), which refuses empty or overlapping requests,
 * sets the busy flag and hands the work to the global thread pool. The result is posted to the GUI
 * thread, where show_result() lifts the busy state, updates the status line and rereads each row's
 * registration. Widgets and busy_ are touched on the GUI thread only.
 */
#include "app/settings/associations/FileAssociationsDialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/settings/associations/FileAssociations.h"

namespace qel_app {

namespace {

// Filled on the pool thread and copied into the queued call, so the two threads share no storage.
struct WorkResult {
    bool ok = false;
    QString error;
};

}  // namespace

FileAssociationsDialog::FileAssociationsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("File Associations"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("The application will register as a handler for the selected file types (the «Open "
           "with» item). This does not replace the current default application — you can set Qel "
           "as default in your desktop's settings."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    list_ = new QListWidget(this);
    layout->addWidget(list_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("associationsStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    buttons_ = new QDialogButtonBox(this);
    register_ = buttons_->addButton(tr("Register"), QDialogButtonBox::AcceptRole);
    remove_ = buttons_->addButton(tr("Remove Associations"), QDialogButtonBox::DestructiveRole);
    close_ = buttons_->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    register_->setDefault(true);
    layout->addWidget(buttons_);
    // The box's own accepted and rejected signals would close the dialog on "Register".
    connect(register_, &QPushButton::clicked, this, &FileAssociationsDialog::on_register);
    connect(remove_, &QPushButton::clicked, this, &FileAssociationsDialog::on_remove);
    // Close ends the dialog with accept(), so exec() returns Accepted although the button has the
    // reject role.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    fill_list();
}

// Rebuilds the list with every type checked, so calling it again discards the user's choices. The
// extension and the label are kept as item data because the visible text is derived from them.
void FileAssociationsDialog::fill_list() {
    list_->clear();
    for (const auto& [extension, label] : supported_file_types()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, extension);
        item->setData(Qt::UserRole + 1, label);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    refresh_rows();
}

// Composes each text afresh from the item data, so the "registered" suffix can't pile up over
// repeated calls. Check marks are left alone.
void FileAssociationsDialog::refresh_rows() {
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const QString extension = item->data(Qt::UserRole).toString();
        QString text =
            QStringLiteral(".%1 — %2").arg(extension, item->data(Qt::UserRole + 1).toString());
        if (association_registered(extension)) text += tr(" · registered");
        item->setText(text);
    }
}

QStringList FileAssociationsDialog::checked_extensions() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            out.append(list_->item(i)->data(Qt::UserRole).toString());
    return out;
}

void FileAssociationsDialog::on_register() {
    const QStringList extensions = checked_extensions();
    // The count is taken before the work starts; the text is shown only if the whole request
    // succeeds.
    run(&register_file_associations, extensions,
        tr("Done: %n types registered.", nullptr, int(extensions.size())));
}

void FileAssociationsDialog::on_remove() {
    run(&unregister_file_associations, checked_extensions(), tr("Associations removed."));
}

void FileAssociationsDialog::run(Work work, const QStringList& extensions, const QString& success) {
    // The slots are public, so disabled buttons alone would not keep a second run from starting.
    if (busy_) return;
    if (extensions.isEmpty()) {
        show_error(tr("Select at least one type."));
        return;
    }
    set_busy(true);
    // The answer comes back through the application object: the dialog may be gone by then.
    const QPointer<FileAssociationsDialog> self(this);
    QThreadPool::globalInstance()->start([self, work, extensions, success] {
        WorkResult result;
        // Runs on the pool thread, so nothing here may touch the dialog; everything needed was
        // captured by value.
        result.ok = work(extensions, &result.error);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, success] {
                // Tested on the GUI thread, where the dialog is also destroyed, so it can't vanish
                // between the test and the call.
                if (self) self->show_result(result.ok, result.ok ? success : result.error);
            },
            Qt::QueuedConnection);
    });
}

void FileAssociationsDialog::show_result(bool ok, const QString& text) {
    set_busy(false);
    if (ok) {
        status_->setStyleSheet(QString());
        status_->setText(text);
    } else {
        show_error(text);
    }
    // Needed after a failure too: a stage that stopped the work leaves earlier stages written, so
    // a row may have changed.
    refresh_rows();
    emit workDone(ok);
}

void FileAssociationsDialog::show_error(const QString& text) {
    status_->setStyleSheet(QStringLiteral("color: #d33;"));
    status_->setText(text);
}

// Disables Close along with the two actions, as it covers every button in the box.
void FileAssociationsDialog::set_busy(bool busy) {
    busy_ = busy;
    for (QAbstractButton* b : buttons_->buttons()) b->setEnabled(!busy);
}

}  // namespace qel_app
