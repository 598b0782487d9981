#pragma once

// Doubles for the window's saving, closing, autosave and export tests: answers for the save-file
// dialog, a rich tab that writes through the document writers, a Markdown provider that reports
// later, the real RTF and PDF plug-ins, and a fixture with a private home for recovery records.

#include <QFile>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

#include "WindowFakes.h"
#include "app/editing/SaveDocument.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichTabAccess.h"
#include "app/window/TabKinds.h"
#include "editor/platform/FileWriter.h"
#include "tests/app/TempHome.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace qel_app::test {

// The save-file dialog answers in order (nothing left: cancelled); every message can be watched.
class SavePrompts : public ScriptedPrompts {
  public:
    struct Dialog {
        QString title;
        QString path;
        QString filter;
    };
    QStringList save_answers;
    std::vector<Dialog> dialogs;
    std::function<void(const QString& title, const QString& text)> on_message;

    QString save_file(QWidget*, const QString& title, const QString& path,
                      const QString& filter) override {
        asked.append(title);
        dialogs.push_back({title, path, filter});
        return save_answers.isEmpty() ? QString() : save_answers.takeFirst();
    }
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override {
        if (on_message) on_message(title, text);
        return ScriptedPrompts::message(parent, icon, title, text, buttons, default_button);
    }
};

class CloseNeighbours : public RecordingNeighbours {
  public:
    bool installing = false;
    bool update_installing() override { return installing; }
};

// A rich tab over a codec whose saves go through the document writers.
class FakeRichDocTab : public DocumentTab, public RichTabAccess {
    Q_OBJECT

  public:
    FakeRichDocTab(const richtext::IRichFormatCodec* codec, editor::PluginManager& host,
                   const QString& path)
        : codec_(codec), host_(host), path_(path) {
        connect(&document, &QTextDocument::modificationChanged, this, &DocumentTab::dirtyChanged);
    }

    QTextDocument document;
    int cursor = 0;
    int base_drops = 0;

    bool is_dirty() override { return document.isModified(); }
    bool is_untitled() override { return path_.isEmpty(); }
    std::wstring path() override { return path_.toStdWString(); }
    bool save() override { return !path_.isEmpty() && save_as(path()); }
    bool save_as(const std::wstring& path) override {
        SaveSource source;
        source.kind = 1;
        source.rich_document = &document;
        if (!save_document(std::filesystem::path(path), source, host_)) return false;
        path_ = QString::fromStdWString(path);
        document.setModified(false);
        emit pathChanged();
        emit dirtyChanged(false);
        return true;
    }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void select_all() override {}

    QTextDocument* rich_document() override { return &document; }
    const richtext::IRichFormatCodec* rich_codec() const override { return codec_; }
    int cursor_position() const override { return cursor; }
    void set_cursor_position(int position) override { cursor = position; }
    void drop_recovery_base() override { ++base_drops; }
    void restore_session(const editor::recovery::Record&) override {}

  private:
    const richtext::IRichFormatCodec* codec_;
    editor::PluginManager& host_;
    QString path_;
};

// Prints nothing: writes a small file and reports on a later turn of the event loop.
class LaterMarkdownProvider : public IMarkdownPreviewProvider {
  public:
    bool available = true;
    bool succeed = true;
    QStringList exported;

    void set_renderer(IWebPainter*) override {}
    QWidget* create_view(QWidget* parent) override { return new QWidget(parent); }
    void show_markdown(QWidget*, const QString&, int) override {}
    bool is_available() override { return available; }
    void export_pdf(QWidget*, const QString& markdown, const QString& pdf_path, int,
                    std::function<void(bool)> done) override {
        exported.append(markdown);
        QTimer::singleShot(0, [this, pdf_path, done = std::move(done)] {
            if (succeed) {
                QFile f(pdf_path);
                if (f.open(QIODevice::WriteOnly)) f.write("%PDF-1.4\n");
            }
            done(succeed);
        });
    }
    void set_edit_handler(QWidget*, std::function<void(const PreviewEditEvent&)>) override {}
};

// The plug-in host with the real RTF, PDF and FB2 plug-ins, loaded once for the process.
editor::PluginManager& writer_host();

// Every open of the window on the first step of writing fails as a full or denied disk would.
class RefusedWrites {
  public:
    RefusedWrites();
    ~RefusedWrites();
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
};

// Fresh settings and a private home for every test, the scripted seams and the host above.
class SaveWindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<MainWindow> make_window();
    QString write_file(const QString& name, const QByteArray& bytes);
    static QByteArray read_file(const QString& path);
    // The text tab of an opened file, or null.
    EditorWidget* open_text(MainWindow& window, const QString& path);
    // Brings the tab's own record back as a restore at start does, after its file `name` changed
    // meanwhile: the recovery banner waits and the keeper holds the record; false when it did not.
    bool make_pending(MainWindow& window, EditorWidget* tab, const QString& name);
    // `cmp` of the two files: its exit status, 0 when they are byte for byte the same.
    static int cmp(const QString& a, const QString& b);

    TempHome home;
    QTemporaryDir dir;
    std::shared_ptr<CloseNeighbours> neighbours;
    std::shared_ptr<SavePrompts> prompts;
};

}  // namespace qel_app::test
