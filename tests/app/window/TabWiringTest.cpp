// Tabs wired to the window: labels, the window title, the status segments per kind and the
// actions that follow the current tab, on real text tabs and fake viewer tabs.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../editor/EditorWidgetSupport.h"
#include "WindowFakes.h"
#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/search/FindInFilesDock.h"
#include "app/window/TabActionRules.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {

namespace {

// Puts tabs into a real window by hand, with the same wiring calls for text tabs and fake viewers,
// and reads back the title and the status segments as plain text.
class TabWiring : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        window = make_window();
    }

    // Returns the full path of the written file, ready for open_text().
    std::string file(const char* name, const std::string& bytes) const {
        const std::string path = dir.filePath(name).toStdString();
        write_bytes(path, bytes);
        return path;
    }
    EditorWidget* open_text(const std::string& path) {
        auto* tab = new EditorWidget(plugin_manager(), nullptr, window.get());
        EXPECT_EQ(0, tab->load_file(std::filesystem::path(path).wstring(), std::nullopt));
        window->tabs()->addTab(tab, "");
        // The tab is wired and labelled before it is made current. The explicit switch matters
        // from the second tab on, as QTabWidget itself selects just the first page added.
        window->wire_tab(tab);
        window->update_tab_label(tab);
        window->tabs()->setCurrentWidget(tab);
        return tab;
    }
    FakeViewerTab* add_viewer(ViewerFacts::Kind kind, const QString& name, bool read_only) {
        // No file is written for a viewer: its path serves for the label and the extension, and
        // the rest comes from the facts a test sets.
        auto* tab = new FakeViewerTab(kind, dir.filePath(name), read_only);
        window->tabs()->addTab(tab, "");
        window->wire_tab(tab);
        window->update_tab_label(tab);
        window->tabs()->setCurrentWidget(tab);
        return tab;
    }
    QStringList segments() const {
        QStringList texts;
        for (const StatusSegment& s : window->editor_status_bar()->segments()) texts.append(s.text);
        return texts;
    }
    std::string title() const { return window->windowTitle().toStdString(); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(TabWiring, TitlesAndLabelsFollowDirtyAndProject) {
    EXPECT_EQ("Qel", title());
    EditorWidget* notes = open_text(file("notes.txt", "hello\n"));
    EXPECT_EQ("notes.txt \u2014 Qel", title());
    type(*notes, "x");
    const int index = window->tabs()->indexOf(notes);
    EXPECT_EQ("notes.txt*", window->tabs()->tabText(index).toStdString());
    // The tab's data holds the modified state as a flag of its own, next to the star in the text.
    EXPECT_TRUE(window->tabs()->tabBar()->tabData(index).toBool());
    EXPECT_EQ("notes.txt* \u2014 Qel", title());
    ASSERT_TRUE(notes->save());
    // The test does not call update_tab_label() after typing or saving; the signals connected by
    // wire_tab() bring the star and take it away.
    EXPECT_EQ("notes.txt", window->tabs()->tabText(index).toStdString());
    EXPECT_FALSE(window->tabs()->tabBar()->tabData(index).toBool());

    // The same tab, saved, in the active project "Docs".
    const QString project_file = dir.filePath("p/.qel/.qelproject");
    // The project is entered in the window's list and in the panel under the same file, so that
    // the active root can be traced to the name "Docs".
    put_project_entry(window->open_projects(), project_file, {dir.path()}, "Docs");
    window->project_panel()->set_projects({{project_file, "Docs", {{dir.path(), false}}}});
    window->project_panel()->set_active_root(dir.path());
    ASSERT_EQ(project_file, window->project_panel()->active_project_file());
    window->update_title();
    EXPECT_EQ("notes.txt \u2014 Docs \u2014 Qel", title());

    window->tabs()->removeTab(index);
    // removeTab() takes the page out without deleting it.
    delete notes;
    window->open_projects().clear();
    window->update_title();
    EXPECT_EQ("Qel", title());
}

TEST_F(TabWiring, UntitledTabsShowTheirNameOrUntitled) {
    window->on_action_new();
    auto* tab = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, tab);
    type(*tab, "a");
    EXPECT_EQ("[Untitled]*", window->tabs()->tabText(0).toStdString());
    EXPECT_EQ("[Untitled]* \u2014 Qel", title());
    tab->set_title("Draft");
    // The new title is brought to the label by this explicit call; the star stays because the text
    // is still unsaved.
    window->update_tab_label(tab);
    EXPECT_EQ("Draft*", window->tabs()->tabText(0).toStdString());
    EXPECT_EQ("Draft* \u2014 Qel", title());
    EXPECT_TRUE(window->recovery_keeper()->is_tracked(tab));
}

TEST_F(TabWiring, StatusSegmentsPerKind) {
    const std::string huge = dir.filePath("cp1251.txt").toStdString();
    int status = 0;
    // Text over the part the binary test reads, then a hole.
    run_shell("yes 'Привет, мир' | head -n 8000 | iconv -f UTF-8 -t CP1251 > '" + huge +
                  "' && truncate -s 1G '" + huge + "'",
              &status);
    ASSERT_EQ(0, status);
    struct Case {
        const char* name;
        std::function<void()> open;
        QStringList shown;
    };
    // The last segment is the part after the last dot in capitals, so "archive.tar.gz" gives GZ,
    // and a name without a dot gives TEXT. A read-only tab says so first. Viewers show what their
    // kind has to tell (a cell, sizes, a page, a word count) in place of the text tab's position,
    // encoding and line ends.
    const Case cases[] = {
        {"no extension", [&] { open_text(file("README", "x\r\ny\r\n")); },
         {"Ln 1, Col 1", "UTF-8", "CRLF", "TEXT"}},
        {"last extension", [&] { open_text(file("archive.tar.gz", "a\n")); },
         {"Ln 1, Col 1", "UTF-8", "LF", "GZ"}},
        // Kept byte for byte in an encoding other than UTF-8, the text tab itself refuses edits.
        {"a 1 GiB Windows-1251 file", [&] { open_text(huge); },
         {"read-only", "HugeSlice", "Ln 1, Col 1", "Windows-1251 · not decoded", "LF", "TXT"}},
        {"table", [&] {
             FakeViewerTab* t = add_viewer(ViewerFacts::Kind::Table, "t.csv", true);
             // The facts change after the tab was added and the fake does not announce it, so the
             // bar is updated by hand. Encoding 4 is shown as Windows-1251.
             t->facts.encoding = 4;
             t->facts.row = 3;
             t->facts.column = 2;
             window->update_status_bar();
         },
         {"read-only", "Ln 3, Col 2", "Windows-1251", "CSV"}},
        {"image", [&] {
             FakeViewerTab* t = add_viewer(ViewerFacts::Kind::Image, "logo.png", true);
             t->facts.image_source = QSize(400, 300);
             t->facts.image_shown = QSize(200, 150);
             window->update_status_bar();
         },
         {"read-only", "400 × 300 → 200 × 150", "PNG"}},
        {"pdf", [&] {
             FakeViewerTab* t = add_viewer(ViewerFacts::Kind::Pdf, "book.pdf", false);
             t->facts.page = 2;
             t->facts.page_count = 9;
             window->update_status_bar();
         },
         {"Page 2 / 9", "PDF"}},
        {"rich", [&] {
             FakeViewerTab* t = add_viewer(ViewerFacts::Kind::Rich, "story.fb2", false);
             t->facts.words = 345;
             window->update_status_bar();
         },
         {"345 words", "FB2"}},
        {"diff", [&] { add_viewer(ViewerFacts::Kind::Other, "main.cpp", true); },
         {"read-only", "CPP"}},
    };
    // Tabs of earlier cases stay open, so each case also shows that the bar describes the current
    // tab and no other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        EXPECT_EQ(c.shown, segments());
    }
    // A page report of the current PDF tab reaches the bar; one of a background tab does not.
    auto* pdf = add_viewer(ViewerFacts::Kind::Pdf, "other.pdf", false);
    pdf->report_page(4, 5);
    EXPECT_TRUE(segments().contains("Page 4 / 5"));
    // Index 0 is the README tab of the first case, which puts the PDF in the background.
    window->tabs()->setCurrentIndex(0);
    const QStringList before = segments();
    pdf->report_page(5, 5);
    EXPECT_EQ(before, segments());
    // No tab at all: an empty bar.
    while (window->tabs()->count() > 0) delete window->tabs()->widget(0);
    EXPECT_EQ(QStringList(), segments());
}

TEST_F(TabWiring, ACursorReportFromABackgroundTabIsIgnored) {
    EditorWidget* first = open_text(file("a.txt", "one\ntwo\nthree\n"));
    EditorWidget* second = open_text(file("b.txt", "x\n"));
    ASSERT_EQ(second, window->current_tab());
    // The second tab is current, so this must not turn the bar into "Ln 3, Col 4".
    emit first->cursorPositionChanged(3, 4);
    EXPECT_TRUE(segments().contains("Ln 1, Col 1"));
    // The caret has not moved: the bar shows the numbers carried by the signal.
    emit second->cursorPositionChanged(1, 2);
    EXPECT_TRUE(segments().contains("Ln 1, Col 2"));
    emit first->branchChanged("feature");
    EXPECT_FALSE(segments().contains("feature"));
    emit second->branchChanged("main");
    EXPECT_TRUE(segments().contains("main"));
    // An empty name takes the segment away instead of leaving a blank one.
    emit second->branchChanged("");
    EXPECT_FALSE(segments().contains("main"));
}

// Pages out of sight keep their updates off, so a switch walks one page, not all of them.
TEST_F(TabWiring, OnlyTheCurrentPageKeepsItsUpdates) {
    EditorWidget* first = open_text(file("a.txt", "a\n"));
    EditorWidget* second = open_text(file("b.txt", "b\n"));
    window->on_action_new();
    QWidget* third = window->current_tab();
    // The casts give the list one element type, since the third page is held as a plain QWidget.
    for (QWidget* page : {static_cast<QWidget*>(first), static_cast<QWidget*>(second), third})
        EXPECT_EQ(page == third, page->updatesEnabled());
    window->tabs()->setCurrentWidget(first);
    EXPECT_TRUE(first->updatesEnabled());
    EXPECT_FALSE(third->updatesEnabled());
    // Qt passes the setting down to child widgets, so the view inside the page has to come back on
    // with it.
    EXPECT_TRUE(first->view()->updatesEnabled());
    // Closing the current page hands the updates to the page that takes its place.
    delete first;
    EXPECT_TRUE(window->tabs()->currentWidget()->updatesEnabled());
}

TEST_F(TabWiring, DroppedFilesArriveTogetherOnTheNextTurn) {
    EditorWidget* tab = open_text(file("a.txt", "x\n"));
    prompts->answers["Open"] = QMessageBox::Ok;  // the dropped files do not exist
    emit tab->fileDropped("/w/one.txt");
    emit tab->fileDropped("/w/two.txt");
    // Nothing is opened while the signals come in. Had each drop been handled at once, two files
    // would have made two calls.
    EXPECT_EQ(0, neighbours->count("open_paths"));
    QTRY_COMPARE(neighbours->count("open_paths"), 1);
    // One call carries both paths in the order they were dropped.
    EXPECT_EQ((QStringList{"/w/one.txt", "/w/two.txt"}), neighbours->args_of("open_paths").front());
}

TEST_F(TabWiring, ActionsFollowTheDocumentMode) {
    const std::string large = dir.filePath("large.md").toStdString();
    // 5 MiB without a single line break is enough for LargeText, and 1 GiB makes the other file a
    // HugeSlice. That one is grown from four bytes with resize_file, so its size costs hardly any
    // time or disk.
    write_bytes(large, std::string(5 * 1024 * 1024, 'a'));
    const std::string huge = dir.filePath("huge.md").toStdString();
    write_bytes(huge, "# x\n");
    std::filesystem::resize_file(huge, uint64_t(1) << 30);
    struct Case {
        const char* name;
        std::string path;
        editor::DocumentMode mode;
        // The three flags stand for converting to another encoding, reopening in another encoding
        // and changing the line ends, in that order.
        bool encoding;
        bool reopen;
        bool eol;
    };
    const Case cases[] = {
        {"Normal", file("notes.md", "# t\n"), editor::DocumentMode::Normal, true, true, true},
        // Held undecoded, a large text cannot be converted, but it can be reopened.
        {"LargeText", large, editor::DocumentMode::LargeText, false, true, false},
        {"HugeSlice", huge, editor::DocumentMode::HugeSlice, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWidget* tab = open_text(c.path);
        ASSERT_EQ(c.mode, tab->document()->mode());
        // Outside Normal mode the document keeps the file's bytes as they are, which is why
        // converting and changing line ends are off there.
        EXPECT_EQ(c.mode != editor::DocumentMode::Normal, tab->document()->keep_bytes());
        for (QAction* a : window->encoding_actions()) EXPECT_EQ(c.encoding, a->isEnabled());
        // A disabled group still shows the current value. The large file has no line break at all
        // and counts as Unix (LF).
        EXPECT_TRUE(window->encoding_actions()[0]->isChecked());
        EXPECT_EQ(c.reopen, window->reopen_encoding_menu()->menuAction()->isEnabled());
        for (QAction* a : window->eol_group()->actions()) EXPECT_EQ(c.eol, a->isEnabled());
        ASSERT_NE(nullptr, window->eol_group()->checkedAction());
        EXPECT_EQ("Unix (LF)", window->eol_group()->checkedAction()->text());
        // Markdown has a preview in every mode; without a shown preview nothing exports.
        EXPECT_TRUE(window->preview_action()->isEnabled());
        EXPECT_FALSE(window->preview_action()->isChecked());
        EXPECT_FALSE(window->export_pdf_action()->isEnabled());
    }

    // An untitled text tab cannot be reopened; a viewer tab unchecks the groups.
    window->on_action_new();
    EXPECT_FALSE(window->reopen_encoding_menu()->menuAction()->isEnabled());
    // An untitled tab has no extension that would make it Markdown.
    EXPECT_FALSE(window->preview_action()->isEnabled());
    add_viewer(ViewerFacts::Kind::Pdf, "x.pdf", false);
    EXPECT_EQ(nullptr, window->eol_group()->checkedAction());
    for (QAction* a : window->encoding_actions()) {
        EXPECT_FALSE(a->isChecked());
        EXPECT_FALSE(a->isEnabled());
    }
    add_viewer(ViewerFacts::Kind::Rich, "x.fb2", false);
    // A rich tab exports its own document and needs no preview for it.
    EXPECT_TRUE(window->export_pdf_action()->isEnabled());
}

TEST_F(TabWiring, PreviewStateEnablesExportOnAMarkdownTab) {
    open_text(file("notes.md", "# t\n"));
    // The fake's state is read when an update function runs, so each change to it is followed by
    // the update that should notice it.
    neighbours->preview = {true, false, true, true, false};
    window->update_preview_action();
    window->update_export_action();
    EXPECT_TRUE(window->preview_action()->isChecked());
    EXPECT_TRUE(window->export_pdf_action()->isEnabled());
    // An open block edit turns off the export and nothing else; the same tab could export a moment
    // ago.
    neighbours->preview.block_editing = true;
    window->update_export_action();
    EXPECT_FALSE(window->export_pdf_action()->isEnabled());
}

TEST_F(TabWiring, TheWindowsOwnNeighboursReadThePreviewOfTheTab) {
    // The real class in place of the fake one. Asked about no tab, it reports that no preview is
    // shown.
    WindowNeighbours real;
    EXPECT_FALSE(real.preview_state(nullptr).shown);
    EditorWidget* md = open_text(file("notes.md", "# t\n"));
    EXPECT_FALSE(real.preview_state(md).shown);
    // No provider here: the tab shows its own fallback page, which has no export.
    md->toggle_preview();
    const PreviewState shown = real.preview_state(md);
    EXPECT_TRUE(shown.shown);
    EXPECT_FALSE(shown.block_editing);
    EXPECT_FALSE(shown.markdown_provider);
    EXPECT_FALSE(shown.html_provider);

    // New tabs of the window share its preview host.
    window->on_action_new();
    auto* untitled = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, untitled);
    EXPECT_NE(nullptr, untitled->preview_host());
}

TEST_F(TabWiring, ASearchMatchOpensItsFileWithTheMatchSelected) {
    auto* page = window->findChild<FindInFilesDock*>();
    ASSERT_NE(nullptr, page);
    // Positions as the search reports them: UTF-8 bytes of the line, the length whole.
    struct Case {
        const char* name;
        std::string text;
        int line;
        qint64 column, length;
        std::string selected;
    };
    const std::string emoji = "\xF0\x9F\x99\x82";
    const std::vector<Case> cases = {
        {"ascii", "zero\none\ntwo words\n", 2, 4, 5, "words"},
        {"cyrillic", "\xD0\xB0\n\xD0\xBC\xD0\xB8\xD1\x80 \xD0\xB4\xD0\xBE\xD0\xBC\n", 1, 7, 4,
         "\xD0\xB4\xD0\xBE"},
        {"emoji", "x " + emoji + " a" + emoji + "b c\n", 0, 7, 6, "a" + emoji + "b"},
        {"lines", "one\ntwo three\nfour five\n", 1, 4, 10, "three\nfour"},
        // Read and decoded: the text holds LF breaks as the search counted them.
        {"crlf lines", "one\r\ntwo three\r\nfour\r\n", 1, 4, 10, "three\nfour"},
        {"at the end", "last\nword", 1, 0, 4, "word"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so that no case is answered by the tab of an earlier one.
        const QString path =
            QString::fromStdString(file(("found" + std::to_string(n++) + ".txt").c_str(), c.text));
        emit page->openFileRequested(path, c.line, c.column, c.length);
        auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
        ASSERT_NE(nullptr, tab);
        EXPECT_EQ(path.toStdWString(), tab->path());
        QCoreApplication::processEvents();  // the selection waits for the open to settle
        const auto& range = tab->view()->selections().ranges.at(0);
        // The ends are sorted to read the text whichever way the selection runs; the last check of
        // the loop then asks for the caret at its far end.
        const uint64_t from = std::min(range.anchor, range.caret);
        const uint64_t to = std::max(range.anchor, range.caret);
        EXPECT_EQ(c.selected, tab->document()->table().text(from, to - from));
        EXPECT_EQ(to, range.caret);
    }

    // No position: the file is only brought forward.
    emit page->openFileRequested(QString::fromStdString(file("other.txt", "a\nb\n")), -1, 0, 0);
    QCoreApplication::processEvents();
    auto* other = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, other);
    EXPECT_EQ((std::pair<int, int>{1, 1}), other->cursor_line_column());
}

TEST_F(TabWiring, AMarkdownFileOpenedByPathCanBePreviewed) {
    neighbours->real_preview = true;
    // Goes through the window's own way of opening, not open_text(), so the wiring and the preview
    // action's state are the window's work.
    ASSERT_TRUE(window->open_path(QString::fromStdString(file("read.md", "# Title\n\ntext\n"))));
    auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    EXPECT_TRUE(window->preview_action()->isEnabled());
    window->preview_action()->trigger();
    EXPECT_TRUE(tab->preview_active());
    EXPECT_TRUE(window->preview_action()->isChecked());
    // The same action switches back, and its check mark must follow the tab both ways.
    window->preview_action()->trigger();
    EXPECT_FALSE(tab->preview_active());
    EXPECT_FALSE(window->preview_action()->isChecked());
}

// Builds the facts for the rules below. What a case leaves out is false, so it spells out its
// arguments only up to the last one that matters. A Markdown provider that exists and one that is
// available are two separate facts.
TabActionFacts facts(bool text, bool rich, const char* ext = "", bool shown = false,
                     bool editing = false, bool md = false, bool md_available = false,
                     bool html = false) {
    TabActionFacts f;
    f.text_tab = text;
    f.rich_tab = rich;
    f.extension = QString::fromLatin1(ext);
    f.preview_shown = shown;
    f.preview_block_editing = editing;
    f.markdown_provider = md;
    f.markdown_available = md_available;
    f.html_provider = html;
    return f;
}

// The rules are plain functions of the facts, so they are checked here without a window.
TEST(TabActionRules, PreviewAndExportEnabling) {
    struct Case {
        const char* name;
        TabActionFacts facts;
        bool preview;
        bool checked;
        bool export_pdf;
    };
    // Markdown can be previewed even without a provider, HTML only with one. Export from a text
    // tab needs a shown Markdown preview, an available provider and no block being edited:
    // "markdown with preview" has all of these, and each of the next three cases lacks one or
    // more. The shown "htm" tab has the Markdown provider too and still does not export, while a
    // rich tab exports with no preview at all.
    const Case cases[] = {
        {"no tab", facts(false, false), false, false, false},
        {"plain text", facts(true, false, "txt"), false, false, false},
        {"markdown without preview", facts(true, false, "md", false, false, true, true), true, false,
         false},
        {"markdown with preview", facts(true, false, "markdown", true, false, true, true), true, true,
         true},
        {"markdown while a block is edited", facts(true, false, "md", true, true, true, true), true,
         true, false},
        {"markdown, provider unavailable", facts(true, false, "md", true, false, true, false), true,
         true, false},
        {"markdown, no provider", facts(true, false, "md", true, false, false, false), true, true,
         false},
        {"html without html provider", facts(true, false, "html"), false, false, false},
        {"xhtml with html provider", facts(true, false, "xhtml", false, false, false, false, true), true,
         false, false},
        {"htm with html provider, shown", facts(true, false, "htm", true, false, true, true, true),
         true, true, false},
        {"rich tab", facts(false, true), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preview, preview_action_enabled(c.facts));
        EXPECT_EQ(c.checked, preview_action_checked(c.facts));
        EXPECT_EQ(c.export_pdf, export_action_enabled(c.facts));
    }
}

}  // namespace

}  // namespace qel_app::test
