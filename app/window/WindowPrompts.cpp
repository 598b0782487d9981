/*
 * Asks the user through Qt's modal dialogs and returns the answer as a plain value. Each call
 * blocks in an event loop of its own, so timers and other events may change the caller's state
 * before it returns. A cancelled file or folder dialog gives an empty result, while the text and
 * password prompts give nullopt.
 */
#include "app/window/WindowPrompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace qel_app {

WindowPrompts::~WindowPrompts() = default;

QMessageBox::StandardButton WindowPrompts::message(QWidget* parent, QMessageBox::Icon icon,
                                                   const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Texts carry file names and names read from documents: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    // Closing the box with Escape returns the value of its escape button, not a separate code.
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton WindowPrompts::detailed_message(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    const QString& details, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // The details stay folded away behind a button that Qt adds to the box.
    box.setDetailedText(details);
    box.setDefaultButton(default_button);
    return QMessageBox::StandardButton(box.exec());
}

// Returns the index in the given list of the button clicked, or -1 if it is not one of them. With
// three buttons, a click on the second gives 1. The format is the caller's choice, so text with
// names from files should come with Qt::PlainText.
int WindowPrompts::choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                          const QString& text, const QString& informative,
                          const QList<PromptButton>& buttons, int default_button,
                          Qt::TextFormat format) {
    // The box starts without buttons. If the list is empty too, Qt adds an OK button of its own,
    // and the result is -1.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(format);
    box.setInformativeText(informative);
    QList<QAbstractButton*> made;
    // A standard button takes its label and role from Qt; the entry's own text and role count only
    // without one.
    for (const PromptButton& b : buttons)
        made.append(b.standard != QMessageBox::NoButton
                        ? static_cast<QAbstractButton*>(box.addButton(b.standard))
                        : box.addButton(b.text, b.role));
    // An index out of range, such as -1, leaves the choice of default button to Qt.
    if (default_button >= 0 && default_button < made.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(made[default_button]));
    box.exec();
    // The platform may lay the buttons out in another order, so the index follows the list and not
    // the position on screen.
    return int(made.indexOf(box.clickedButton()));
}

QStringList WindowPrompts::open_files(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString WindowPrompts::open_file(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

// The path may include a file name, which is then proposed. Qt's dialog itself asks before an
// existing file is chosen.
QString WindowPrompts::save_file(QWidget* parent, const QString& title, const QString& path,
                                 const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, path, filter);
}

QString WindowPrompts::folder(QWidget* parent, const QString& title, const QString& dir) {
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

std::optional<QString> WindowPrompts::text(QWidget* parent, const QString& title,
                                           const QString& label, const QString& initial) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // The flag tells a cancelled prompt from an empty answer that was accepted.
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<QString> WindowPrompts::password(QWidget* parent, const QString& title,
                                               const QString& label) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return answer;
}

void WindowPrompts::about(QWidget* parent, const QString& title, const QString& text) {
    // Qt detects the format here, so text that looks like markup is shown as rich text, unlike in
    // message.
    QMessageBox::about(parent, title, text);
}

// The dialog remains the caller's, who can still read its fields after it closes.
int WindowPrompts::modal(QDialog& dialog) {
    return dialog.exec();
}

}  // namespace qel_app
