/*
 * Runs each question as a blocking modal dialog and hands its result straight back to the caller.
 */
#include "app/rich/RichPrompts.h"

#include <QFileDialog>

#include "app/rich/ImageDialog.h"
#include "app/rich/LinkDialog.h"

namespace qel_app {

RichPrompts::~RichPrompts() = default;

int RichPrompts::link(LinkDialog& dialog) {
    return dialog.exec();
}

int RichPrompts::image(ImageDialog& dialog) {
    return dialog.exec();
}

QString RichPrompts::image_file(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

// Created on the first call and shared by its callers, who must not delete it.
RichPrompts& RichPrompts::standard() {
    static RichPrompts prompts;
    return prompts;
}

}  // namespace qel_app
