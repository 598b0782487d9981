// Every road by which a text tab reaches the disk (Save, Save As under the same extension,
// autosave, close with Save, recovery at the next start) writes the tab's text as text: a book's
// source, a binary file opened as text and a file with mixed line breaks come back with only the
// typed bytes changed. Only Save As under a rich format's extension makes a new rich document,
// and such a tab keeps that format on every later road.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>

#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <tuple>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/workspace/RecoveryKeeper.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// The delivered format plug-ins that read or write books and texts.
editor::PluginManager& format_host() {
    static editor::PluginManager host;
    static const bool loaded = [] {
        bool all = true;
        for (const char* id : {"codec_rtf", "codec_fb2", "codec_epub", "codec_pdf", "codec_md"})
            all = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / ("lib" + std::string(id) + ".so")) !=
                      nullptr &&
                  all;
        return all;
    }();
    EXPECT_TRUE(loaded) << "the format plug-ins are built beside the program";
    return host;
}

enum class Road { Save, SaveAsSameExtension, Autosave, CloseWithSave, RecoveryAtNextStart };

const char* road_name(Road road) {
    switch (road) {
        case Road::Save:
            return "Save";
        case Road::SaveAsSameExtension:
            return "Save As, same extension";
        case Road::Autosave:
            return "autosave";
        case Road::CloseWithSave:
            return "close with Save";
        case Road::RecoveryAtNextStart:
            return "recovery at the next start";
    }
    return "";
}

void PrintTo(Road road, std::ostream* out) { *out << road_name(road); }

constexpr Road kRoads[] = {Road::Save, Road::SaveAsSameExtension, Road::Autosave,
                           Road::CloseWithSave, Road::RecoveryAtNextStart};

class SaveRoads : public SaveWindowTest {
  protected:
    void SetUp() override {
        SaveWindowTest::SetUp();
        // As in the program today: no tab kind beside the text editor is registered.
        tab_kinds() = {};
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &format_host()});
        SettingsStore::instance().set_value("settings/session/keepUnsaved", true);
        prompts->answers["Open"] = QMessageBox::Open;  // "Open it as text anyway?"
    }

    std::unique_ptr<MainWindow> first_window() {
        auto window = make_window();
        window->set_state_saving_for_test(true);
        QSignalSpy finished(window.get(), &MainWindow::sessionRestoreFinished);
        QTimer::singleShot(0, window.get(), &MainWindow::restore_session);
        EXPECT_TRUE(finished.wait(20000));
        return window;
    }

    // Opens `path`, types `typed` at its start and brings it to disk by `road`; the file the road
    // wrote (the new name for Save As), or empty when a step failed.
    QString save_by(Road road, const QString& path, const QString& typed) {
        const QString copy = dir.filePath("copy-" + QFileInfo(path).fileName());
        auto window = first_window();
        EditorWidget* tab = open_text(*window, path);
        if (tab == nullptr) return {};
        tab->controller()->type_text(typed);
        switch (road) {
            case Road::Save:
                window->on_action_save();
                break;
            case Road::SaveAsSameExtension:
                prompts->save_answers = {copy};
                window->on_action_save_as();
                return copy;
            case Road::Autosave:
                SettingsStore::instance().set_value("settings/autosave/enabled", true);
                window->autosave_tick();
                break;
            case Road::CloseWithSave:
                window->set_records_restored_at_start(false);
                prompts->answers["Unsaved changes"] = QMessageBox::Save;
                if (!window->ask_before_close()) return {};
                break;
            case Road::RecoveryAtNextStart: {
                if (!window->recovery_keeper()->flush(tab)) return {};
                window->save_session();
                window->recovery_keeper()->wait_for_writes();
                // The run ends without its close, as a killed one does.
                window->recovery_keeper()->untrack(tab, false);
                window.reset();
                auto next = first_window();
                auto* restored = qobject_cast<EditorWidget*>(next->current_tab());
                if (restored == nullptr || !restored->is_dirty() || restored->recovery_pending())
                    return {};
                next->on_action_save();
                break;
            }
        }
        return path;
    }

  public:
    using SaveWindowTest::write_file;

    // `pandoc` writes `format` from one small Markdown file; empty when it cannot.
    QString made_by_pandoc(const QString& name, const QString& format) {
        const QString md = write_file("source.md",
                                      "# Title\n\nA first paragraph with *emphasis*.\n\n"
                                      "- one\n- two\n");
        const QString out = dir.filePath(name);
        if (!run_tool("pandoc", {"-s", "-f", "markdown", "-t", format, "-o", out, md})) return {};
        QFile::remove(md);
        return out;
    }

    QString made_png() {
        QImage image(9, 7, QImage::Format_ARGB32);
        image.fill(QColor(10, 13, 10, 200));
        const QString path = dir.filePath("picture.png");
        return image.save(path) ? path : QString();
    }
};

struct FileKind {
    const char* name;
    std::function<QString(SaveRoads&)> make;
};

const FileKind kFileKinds[] = {
    {"fb2 source", [](SaveRoads& t) { return t.made_by_pandoc("book.fb2", "fb2"); }},
    {"rtf source", [](SaveRoads& t) { return t.made_by_pandoc("paper.rtf", "rtf"); }},
    {"epub as text", [](SaveRoads& t) { return t.made_by_pandoc("book.epub", "epub"); }},
    {"png as text", [](SaveRoads& t) { return t.made_png(); }},
    {"markdown, mixed breaks",
     [](SaveRoads& t) { return t.write_file("notes.md", "# T\r\n\nx\r\ny\rz\n"); }},
    {"text, mixed breaks", [](SaveRoads& t) { return t.write_file("mixed.txt", "a\r\nb\nc\rd"); }},
    {"NUL and lone CR",
     [](SaveRoads& t) { return t.write_file("nul.txt", QByteArray("a\0b\rc\r\n", 7)); }},
};

class SaveRoadsOfEveryKind : public SaveRoads,
                             public ::testing::WithParamInterface<std::tuple<size_t, Road>> {};

// Each kind of file a text tab holds today, through each road: only the typed byte is new.
TEST_P(SaveRoadsOfEveryKind, ATextTabOpenedFromAFileIsWrittenAsText) {
    const auto [kind, road] = GetParam();
    SCOPED_TRACE(std::string(kFileKinds[kind].name) + ", " + road_name(road));
    const QString path = kFileKinds[kind].make(*this);
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = read_file(path);
    const QString written = save_by(road, path, "Z");
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(QByteArray("Z") + before, read_file(written));
}

INSTANTIATE_TEST_SUITE_P(KindsAndRoads, SaveRoadsOfEveryKind,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kFileKinds)),
                                            ::testing::ValuesIn(kRoads)),
                         [](const auto& info) {
                             std::string name = kFileKinds[std::get<0>(info.param)].name;
                             name += std::string("_") + road_name(std::get<1>(info.param));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Save As under an extension only a rich writer owns turns the text into a book; that tab then
// stays a book on every road, a restored record included, while Save As back to text is text.
TEST_F(SaveRoads, SaveAsToABookFormatConvertsAndTheTabKeepsThatFormat) {
    const QString notes = write_file("notes.txt", "first line\nsecond line\n");
    const QString book = dir.filePath("notes.fb2");
    auto is_fb2 = [&](const QString& path) {
        return read_file(path).contains("<FictionBook") && !read_file(path).startsWith("first");
    };
    {
        auto window = first_window();
        EditorWidget* tab = open_text(*window, notes);
        ASSERT_NE(nullptr, tab);
        prompts->save_answers = {book};
        window->on_action_save_as();
        ASSERT_TRUE(is_fb2(book)) << read_file(book).left(200).toStdString();
        EXPECT_TRUE(tab->writes_rich());
        tab->controller()->type_text("typed ");
        window->on_action_save();
        EXPECT_TRUE(is_fb2(book));
        EXPECT_TRUE(read_file(book).contains("typed first line"));
        // A crash now: the record says the text is a book's.
        tab->controller()->type_text("again ");
        ASSERT_TRUE(window->recovery_keeper()->flush(tab));
        window->save_session();
        window->recovery_keeper()->wait_for_writes();
        window->recovery_keeper()->untrack(tab, false);
    }
    auto window = first_window();
    auto* restored = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, restored);
    ASSERT_TRUE(restored->recovery_pending());  // the file holds the book, not the text
    restored->apply_pending_recovery();
    EXPECT_TRUE(restored->writes_rich());
    window->on_action_save();
    EXPECT_TRUE(is_fb2(book));
    EXPECT_TRUE(read_file(book).contains("typed again first line"))
        << read_file(book).toStdString();

    const QString back = dir.filePath("back.txt");
    prompts->save_answers = {back};
    window->on_action_save_as();
    EXPECT_FALSE(restored->writes_rich());
    EXPECT_TRUE(read_file(back).startsWith("typed again first line"));
}

// A file whose breaks are kept as they were offers no line-ending choice: it would convert none.
TEST_F(SaveRoads, KeptBreaksOfferNoLineEndingChoice) {
    auto window = first_window();
    for (const auto& [name, bytes, offered] :
         {std::tuple{"crlf.txt", QByteArray("a\r\nb\r\n"), true},
          std::tuple{"mixed.txt", QByteArray("a\r\nb\n"), false},
          std::tuple{"binary.txt", QByteArray("a\0b\n", 4), false}}) {
        ASSERT_NE(nullptr, open_text(*window, write_file(name, bytes))) << name;
        for (QAction* action : window->eol_group()->actions())
            EXPECT_EQ(offered, action->isEnabled()) << name;
    }
}

}  // namespace

}  // namespace qel_app::test
