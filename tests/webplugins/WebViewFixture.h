#pragma once

// A shown window with preview views in it, over the build's plug-ins, and a folder for their
// files.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "WebTestSupport.h"

namespace webtest {

inline void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(bytes.size(), file.write(bytes));
}

inline QByteArray png_bytes(int width) {
    QImage image(width, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void write_png(const QString& path, int width) { write_file(path, png_bytes(width)); }

class WebViews : public ::testing::Test {
  protected:
    void SetUp() override {
        painter_ = renderer();
        ASSERT_NE(nullptr, painter_);
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        new QVBoxLayout(window_.get());
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(scheme, &desktop_, "open");
    }
    void TearDown() override {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
        window_.reset();
    }

    // A new view in the window, shown when the window is.
    QWidget* new_view() {
        QWidget* view = painter_->create_view(window_.get());
        if (view == nullptr) return nullptr;
        window_->layout()->addWidget(view);
        if (window_->isVisible()) view->show();
        return view;
    }

    // Shows the window (the views start their engines) and waits for the first page of `view`.
    bool show_and_wait(QWidget* view) {
        window_->show();
        QWebEngineView* web = engine_view(view);
        if (web == nullptr) return false;
        QSignalSpy loaded(web, &QWebEngineView::loadFinished);
        return wait_for_load(loaded);
    }

    // Shows a request in a shown view and waits for it.
    bool load(QWidget* view, const PreviewRequest& request) {
        QSignalSpy loaded(engine_view(view), &QWebEngineView::loadFinished);
        return painter_->load_preview(view, request) && wait_for_load(loaded);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    IWebPainter* painter_ = nullptr;
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> window_;
    UrlRecorder desktop_;
};

}  // namespace webtest
