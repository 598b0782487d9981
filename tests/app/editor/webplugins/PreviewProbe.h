#pragma once

// What the tests ask of the stand-in Markdown provider besides its interface: what it was told to
// show, and edit events fired as if the reader had edited a block in the page.

#include <QString>
#include <QWidget>
#include <QtPlugin>

#include "webplugins/WebPreviewTypes.h"

class IPreviewProbe {
  public:
    virtual ~IPreviewProbe() = default;
    virtual int show_count(QWidget* view) = 0;
    virtual QString last_markdown(QWidget* view) = 0;
    virtual int last_font_pt(QWidget* view) = 0;
    virtual int export_count() = 0;
    // Calls the view's edit handler; false when it has none.
    virtual bool fire(QWidget* view, const PreviewEditEvent& event) = 0;
};

#define IPreviewProbe_iid "org.qel.test.IPreviewProbe/1"
Q_DECLARE_INTERFACE(IPreviewProbe, IPreviewProbe_iid)
