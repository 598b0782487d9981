#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QWidget;

namespace qel_app {

// A button of a message box: a standard one, or a text with its role.
struct PromptButton {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
};

// Every modal question the window asks goes through here, so that a test answers it by title
// and no test ever blocks in a dialog's event loop.
class WindowPrompts {
  public:
    virtual ~WindowPrompts();

    // A message box; the button pressed (NoButton when it was closed otherwise).
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                                const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button);
    // The same with a detailed text the box shows on request.
    virtual QMessageBox::StandardButton detailed_message(QWidget* parent, QMessageBox::Icon icon,
                                                         const QString& title, const QString& text,
                                                         const QString& details,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton default_button);
    // File and folder dialogs; empty when cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& title, const QString& dir,
                                   const QString& filter);
    // One file to open; empty when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter);
    virtual QString save_file(QWidget* parent, const QString& title, const QString& path,
                              const QString& filter);
    virtual QString folder(QWidget* parent, const QString& title, const QString& dir);
    // A line of text; nothing when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title,
                                        const QString& label, const QString& initial);
    // A hidden line (a password); nothing when cancelled.
    virtual std::optional<QString> password(QWidget* parent, const QString& title,
                                            const QString& label);
    // A message box with an informative text and buttons of its own; the index of the button
    // clicked, -1 when the box was closed otherwise. Texts are plain unless `format` says else.
    virtual int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                       const QString& text, const QString& informative,
                       const QList<PromptButton>& buttons, int default_button,
                       Qt::TextFormat format = Qt::PlainText);
    virtual void about(QWidget* parent, const QString& title, const QString& text);
    // A dialog of the window's own, run modally; its result code.
    virtual int modal(QDialog& dialog);
};

}  // namespace qel_app
