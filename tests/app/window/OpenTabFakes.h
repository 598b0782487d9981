#pragma once

// Viewer doubles that send the requests the window wires up when it opens them: a PDF viewer's
// extract request and a table's "open as text" request, and the PDF driver that scripts the
// password.

#include <QString>

#include <memory>

#include "WindowFakes.h"
#include "app/window/TabKinds.h"

namespace qel_app::test {

class FakePdfTab : public FakeViewerTab {
    Q_OBJECT

  public:
    explicit FakePdfTab(const QString& path) : FakeViewerTab(ViewerFacts::Kind::Pdf, path, true) {}

  signals:
    void extractRequested(const QString& source_path, bool with_images);
};

class FakeTableTab : public FakeViewerTab {
    Q_OBJECT

  public:
    explicit FakeTableTab(const QString& path)
        : FakeViewerTab(ViewerFacts::Kind::Table, path, false) {}

  signals:
    void openAsTextRequested(const QString& path);
};

// A PDF viewer that opens only with the password "secret" when it is locked.
class ScriptedPdf : public PdfTabDriver {
  public:
    explicit ScriptedPdf(bool locked) : locked_(locked) {}
    DocumentTab* tab() override { return tab_.get(); }
    std::unique_ptr<DocumentTab> take() override { return std::move(tab_); }
    bool open(const QString& path) override {
        if (needs_password()) return false;
        tab_ = std::make_unique<FakePdfTab>(path);
        return true;
    }
    bool needs_password() override { return locked_ && password_ != QLatin1String("secret"); }
    void set_password(const QString& password) override { password_ = password; }
    void connect_extract(QObject* context,
                         std::function<void(const QString&, bool)> handler) override {
        QObject::connect(tab_.get(), &FakePdfTab::extractRequested, context, handler);
    }

  private:
    bool locked_;
    QString password_;
    std::unique_ptr<FakePdfTab> tab_;
};

}  // namespace qel_app::test
