#pragma once

// Doubles for the main window's tests: neighbours that record what the window asks of them and
// answer for fake viewer tabs, questions answered by title, fake table, image, PDF and rich tabs,
// and a fixture that gives every test its own settings.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "../frame/TempSettings.h"
#include "app/editor/DocumentTab.h"
#include "app/settings/defender/DefenderService.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowPrompts.h"

namespace qel_app::test {

// A table, image, PDF or rich tab as the window sees it: a path, a dirty flag and the facts its
// status segments show.
class FakeViewerTab : public DocumentTab {
    Q_OBJECT

  public:
    FakeViewerTab(ViewerFacts::Kind kind, const QString& path, bool read_only)
        : path_(path), read_only_(read_only) {
        facts.kind = kind;
    }

    ViewerFacts facts;

    bool is_dirty() override { return dirty_; }
    bool is_read_only() override { return read_only_; }
    bool is_untitled() override { return path_.isEmpty(); }
    std::wstring path() override { return path_.toStdWString(); }
    bool save() override { return true; }
    bool save_as(const std::wstring&) override { return true; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void select_all() override {}

    void set_dirty(bool dirty) {
        dirty_ = dirty;
        emit dirtyChanged(dirty);
    }
    void report_page(int current, int total) {
        facts.page = current;
        facts.page_count = total;
        emit pageChanged(current, total);
    }

  signals:
    void pageChanged(int current, int total);

  private:
    QString path_;
    bool read_only_;
    bool dirty_ = false;
};

class RecordingNeighbours : public WindowNeighbours {
  public:
    std::vector<std::string> steps;
    std::vector<std::pair<std::string, QStringList>> calls;
    PreviewState preview;
    bool real_preview = false;  // read the tab's own preview instead of `preview`
    bool extractor_installed = false;
    int released = 0;

    void step(const char* name) override { steps.emplace_back(name); }
    void pending(const char* name, const QStringList& args) override {
        calls.emplace_back(name, args);
    }
    void show_help(const help::HelpTarget& target) override {
        calls.emplace_back("show_help", QStringList{target.slug, target.anchor});
    }
    void install_rich_text_extractor() override { extractor_installed = true; }
    bool document_cache_installed = false;
    void install_document_cache() override { document_cache_installed = true; }
    void release_owner(const void*) override { ++released; }
    // The rules stay here: the file-table service never learns a test window's roots.
    int rules_handed = 0;
    void hand_search_rules(QWidget*, const void*, const SearchRulesHandover&) override {
        ++rules_handed;
    }
    void hand_filter_sets(QWidget*, const FilterSetsHandover&) override {}
    std::optional<ViewerFacts> viewer_facts(DocumentTab* tab) override {
        if (auto* fake = qobject_cast<FakeViewerTab*>(tab)) return fake->facts;
        return std::nullopt;
    }
    void wire_viewer(DocumentTab* tab, const ViewerReports& reports) override {
        if (auto* fake = qobject_cast<FakeViewerTab*>(tab))
            QObject::connect(fake, &FakeViewerTab::pageChanged, fake,
                             [page = reports.page](int current, int total) { page(current, total); });
    }
    PreviewState preview_state(EditorWidget* tab) override {
        return real_preview ? WindowNeighbours::preview_state(tab) : preview;
    }
    // Services of the test's own when set, else the process-wide ones.
    defender::DefenderService* defender_service = nullptr;
    updates::UpdateService* updates = nullptr;
    defender::DefenderService& defender() override {
        return defender_service != nullptr ? *defender_service : WindowNeighbours::defender();
    }
    updates::UpdateService& update_service() override {
        return updates != nullptr ? *updates : WindowNeighbours::update_service();
    }
    // Runs instead of the job's start when set.
    std::function<void(PdfExtractJob&)> start_job;
    void start_extraction(PdfExtractJob& job) override {
        if (start_job)
            start_job(job);
        else
            WindowNeighbours::start_extraction(job);
    }
    // The scanner-exclusion road for real over a helper that records what reaches it: an active
    // scanner, the automatic road switched on; `defender_requests` waits for `count` requests.
    void record_defender_requests();
    std::vector<QStringList> defender_requests(size_t count);
    std::shared_ptr<defender::DefenderService> recording_defender;
    std::shared_ptr<defender::Helper> recording_helper;

    std::optional<QString> folder_of_program;
    QString program_folder() override {
        return folder_of_program ? *folder_of_program : WindowNeighbours::program_folder();
    }

    int count(const std::string& name) const {
        int n = 0;
        for (const auto& call : calls) n += call.first == name ? 1 : 0;
        return n;
    }
    std::vector<QStringList> args_of(const std::string& name) const {
        std::vector<QStringList> found;
        for (const auto& call : calls)
            if (call.first == name) found.push_back(call.second);
        return found;
    }
};

// Answers every question by its title and records what was asked; an unknown title is a
// failure and answers Cancel, so no test ever waits in a dialog.
class ScriptedPrompts : public WindowPrompts {
  public:
    QHash<QString, QMessageBox::StandardButton> answers;
    QStringList asked;
    // Runs with each message's title before it is answered (a click made while a box is open).
    std::function<void(const QString& title)> while_asking;
    QStringList last_details;

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override {
        asked.append(title + ": " + text);
        if (while_asking) while_asking(title);
        if (!answers.contains(title)) {
            ADD_FAILURE() << "unexpected question " << title.toStdString();
            return QMessageBox::Cancel;
        }
        return answers.value(title);
    }
    QStringList open_files(QWidget*, const QString& title, const QString&,
                           const QString&) override {
        asked.append(title);
        return {};
    }
    QString save_file(QWidget*, const QString& title, const QString&, const QString&) override {
        asked.append(title);
        return {};
    }
    // The folder dialog's and the line prompt's answers; empty and nothing are cancels.
    QString folder_to_choose;
    std::optional<QString> text_answer;
    QString last_initial_text;
    QString folder(QWidget*, const QString& title, const QString&) override {
        asked.append(title);
        return folder_to_choose;
    }
    std::optional<QString> text(QWidget*, const QString& title, const QString&,
                                const QString& initial) override {
        asked.append(title);
        last_initial_text = initial;
        return text_answer;
    }
    void about(QWidget*, const QString& title, const QString&) override { asked.append(title); }
    // Modal dialogs are recorded by title and handed to the test, which drives the widget.
    std::function<void(QDialog&)> drive_dialog;
    int modal(QDialog& dialog) override {
        asked.append(dialog.windowTitle());
        if (drive_dialog) drive_dialog(dialog);
        return QDialog::Rejected;
    }
    // Boxes with buttons of their own, answered by title with a button index; the buttons of
    // the last one asked are kept.
    QHash<QString, int> choices;
    QList<PromptButton> last_buttons;
    int last_default = -1;
    QString last_informative;
    QMessageBox::StandardButton detailed_message(QWidget* parent, QMessageBox::Icon icon,
                                                 const QString& title, const QString& text,
                                                 const QString& details,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton def) override {
        last_details = details.split('\n');
        return message(parent, icon, title, text, buttons, def);
    }
    Qt::TextFormat last_format = Qt::PlainText;
    int choose(QWidget*, QMessageBox::Icon, const QString& title, const QString& text,
               const QString& informative, const QList<PromptButton>& buttons,
               int default_button, Qt::TextFormat format) override {
        last_format = format;
        asked.append(title + ": " + text);
        last_buttons = buttons;
        last_default = default_button;
        last_informative = informative;
        if (!choices.contains(title)) {
            ADD_FAILURE() << "unexpected question " << title.toStdString();
            return -1;
        }
        return choices.value(title);
    }
    // The file the open dialog picks; empty is a cancel.
    QString file_to_open;
    QString open_file(QWidget*, const QString& title, const QString&, const QString&) override {
        asked.append(title);
        return file_to_open;
    }
    // Answered in order; nothing left is a cancel.
    QStringList passwords;
    std::optional<QString> password(QWidget*, const QString& title, const QString& label) override {
        asked.append(title + ": " + label);
        if (passwords.isEmpty()) return std::nullopt;
        return passwords.takeFirst();
    }
};

// Fresh settings and recording seams for every window a test builds.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        neighbours = std::make_shared<RecordingNeighbours>();
        prompts = std::make_shared<ScriptedPrompts>();
        MainWindow::set_seams_for_new_windows({neighbours, prompts});
    }
    void TearDown() override { MainWindow::set_seams_for_new_windows({}); }

    std::unique_ptr<MainWindow> make_window(MainWindow::Folders folders = MainWindow::Folders::Empty) {
        return std::make_unique<MainWindow>(nullptr, folders);
    }

    TempSettings settings;
    std::shared_ptr<RecordingNeighbours> neighbours;
    std::shared_ptr<ScriptedPrompts> prompts;
};

}  // namespace qel_app::test

namespace qel_app::test {

// Writes `text` to `relative` under `folder`, making the folders between; the file's path.
inline QString write_under(const QString& folder, const QString& relative, const QByteArray& text) {
    const QString path = folder + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return path;
}

// A colour with alpha painted over an opaque one, to within a unit per channel as QPainter rounds.
inline QColor top_over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](int t, int b) { return int(t * a + b * (1 - a) + 0.5); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// The largest difference of the two colours' channels.
inline int color_distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

}  // namespace qel_app::test
