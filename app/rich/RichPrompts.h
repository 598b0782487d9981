#pragma once

// The rich tab's modal questions, one per dialog kind, so that a test answers them through the
// real dialogs (shown, not run in their own event loop) and never blocks.

#include <QString>

class QWidget;

namespace qel_app {

class ImageDialog;
class LinkDialog;

class RichPrompts {
  public:
    virtual ~RichPrompts();

    // Runs the dialog modally; its result code.
    virtual int link(LinkDialog& dialog);
    virtual int image(ImageDialog& dialog);
    // One image file to insert; empty when cancelled.
    virtual QString image_file(QWidget* parent, const QString& caption, const QString& filter);

    // Used where no other was given.
    static RichPrompts& standard();
};

}  // namespace qel_app
