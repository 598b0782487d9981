// The text tab's highlighting requests, breakpoint lines, diagnostics, language-server sync and
// navigation commands.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <map>

#include "app/view/SyntaxSession.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::load;
using test::write_bytes;

// Counts from 0, so the text matches the line index. The final line feed opens one more, empty
// line: 20 numbered lines give a line count of 21.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Members are destroyed in reverse order, so the tab goes before the plugins it was made with and
// before the directory that holds its file.
class EditorAssist : public ::testing::Test {
  public:
    // A shown tab and the file, not loaded yet.
    void prepare(const std::string& text, const std::string& name = "a.txt") {
        file = dir.filePath(QString::fromStdString(name)).toStdString();
        write_bytes(file, text);
        tab = test::make_tab(plugins);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }
    // Tests that must attach a spy or a server before the load call prepare and load themselves;
    // the others use this.
    void open(const std::string& text, const std::string& name = "a.txt") {
        prepare(text, name);
        ASSERT_EQ(0, load(*tab, file));
    }
    uint64_t line_start(uint32_t line) const { return tab->document()->table().line_start(line); }
    // Copies the set into a vector, in the set's order, so that it compares with a plain list.
    std::vector<uint32_t> marks() const {
        return {tab->breakpoints().begin(), tab->breakpoints().end()};
    }

    test::TempHome home;
    QTemporaryDir dir;
    std::string file;
    editor::PluginManager plugins;
    std::unique_ptr<EditorWidget> tab;
};

TEST_F(EditorAssist, BreakpointsFollowEdits) {
    struct Case {
        const char* what;
        std::function<void(EditorAssist&)> edit;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"lines 10 and 11 deleted whole",
         [](EditorAssist& t) {
             t.tab->controller()->replace_range(t.line_start(10), t.line_start(12), QString());
         },
         {12}},
        {"two line breaks erased from inside line 10",
         [](EditorAssist& t) {
             t.tab->controller()->replace_range(t.line_start(10) + 3, t.line_start(12) + 2,
                                                QString());
         },
         {12}},
        {"two lines inserted on line 5",
         [](EditorAssist& t) {
             t.tab->controller()->replace_range(t.line_start(5), t.line_start(5),
                                                QStringLiteral("x\ny\n"));
         },
         {12, 13, 16}},
        {"text without a line break on line 10",
         [](EditorAssist& t) {
             t.tab->controller()->replace_range(t.line_start(10) + 1, t.line_start(10) + 1,
                                                QStringLiteral("abc"));
         },
         {10, 11, 14}},
        {"a block of over 1 MiB inserted on line 5 and erased again",
         [](EditorAssist& t) {
             // An erase this large lends its bytes instead of copying them: the counts travel
             // with the change.
             QString block;
             // 25000 lines of 49 bytes make 1,225,000 bytes, above the 1,048,576 of 1 MiB.
             for (int i = 0; i < 25000; ++i)
                 block += QStringLiteral("a line of the large block, long enough to add up\n");
             const uint64_t at = t.line_start(5);
             t.tab->controller()->replace_range(at, at, block);
             EXPECT_EQ((std::vector<uint32_t>{25010, 25011, 25014}), t.marks());
             // The block is plain ASCII, so its QString length equals the number of bytes to
             // erase.
             t.tab->controller()->replace_range(at, at + uint64_t(block.size()), QString());
         },
         {10, 11, 14}},
        {"toggled off",
         [](EditorAssist& t) { t.tab->toggle_breakpoint(11); },
         {10, 14}},
        {"a new text", [](EditorAssist& t) { t.tab->start_untitled({}); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes a fresh tab and file for every case, so no marks carry over.
        open(numbered_lines(20));
        for (const uint32_t line : {10u, 11u, 14u}) tab->toggle_breakpoint(line);
        EXPECT_EQ((std::vector<uint32_t>{10, 11, 14}), marks());
        c.edit(*this);
        EXPECT_EQ(c.after, marks());
    }
}

TEST_F(EditorAssist, UndoAndRedoKeepBreakpointsClampedToTheLineCount) {
    open(numbered_lines(20));
    tab->controller()->replace_range(0, 0, QStringLiteral("a\nb\nc\nd\ne\n"));
    tab->toggle_breakpoint(3);
    tab->toggle_breakpoint(24);
    tab->undo();
    EXPECT_EQ(21u, tab->document()->table().line_count());
    // Undo does not shift marks as an edit does: 3 stays at 3, and 24 is dropped because the text
    // is back to 21 lines. Redo cannot bring it back.
    EXPECT_EQ((std::vector<uint32_t>{3}), marks());
    tab->redo();
    EXPECT_EQ((std::vector<uint32_t>{3}), marks());
}

TEST_F(EditorAssist, GotoLineColumnClamps) {
    open("0\n1\n2\n3\n4\nabcdefghij\n\xD0\xB6\xD0\xB6\xD0\xB6\n\xF0\x9F\x98\x80x\nlast");
    struct Case {
        int line, column;
        uint64_t caret;
    };
    const Case cases[] = {
        {5, 100, line_start(5) + 10}, {5, 3, line_start(5) + 3},    {5, -4, line_start(5)},
        {6, 2, line_start(6) + 4},    {7, 2, line_start(7) + 4},    {7, 3, line_start(7) + 5},
        {7, 1, line_start(7)},  // inside the emoji's surrogate pair: before it
        {99, 2, line_start(8) + 2},   {-3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << ":" << c.column);
        tab->goto_line_column(c.line, c.column, 3);
        const auto& r = tab->view()->selections().ranges[0];
        EXPECT_EQ(c.caret, r.caret);
        // Caret and anchor are equal, so the jump selects nothing.
        EXPECT_EQ(c.caret, r.anchor);
    }
    tab->goto_line_column(6, 1, 0);
    // goto_line_column counts from 0 and cursor_line_column from 1, hence 6, 1 comes back as 7, 2.
    EXPECT_EQ((std::pair<int, int>{7, 2}), tab->cursor_line_column());
    EXPECT_EQ(9, tab->line_count());
}

TEST_F(EditorAssist, GotoLineColumnRepeatsOnceTheIndexIsComplete) {
    std::string text;
    while (text.size() < 96u * 1024 * 1024) text += numbered_lines(1000);
    open(text);
    if (tab->document()->table().line_index().is_complete())
        GTEST_SKIP() << "the index was complete before the go-to";
    // Created before the go-to, so the signal cannot slip past between the call and the wait.
    QSignalSpy finalized(tab.get(), &EditorWidget::indexFinalized);
    tab->goto_line_column(500'000, 3, 2);
    // The target is remembered until the index is complete, and then the jump is made again with
    // the true line start.
    EXPECT_TRUE(tab->goto_pending());
    ASSERT_TRUE(finalized.wait(60000));
    EXPECT_FALSE(tab->goto_pending());
    EXPECT_EQ(line_start(500'000) + 3, tab->view()->selections().ranges[0].caret);
}

TEST_F(EditorAssist, EncodingDisplayNames) {
    // Ids outside the known range, negative ones included, fall back to the name UTF-8.
    const std::pair<int, const char*> cases[] = {
        {0, "UTF-8"},        {1, "UTF-8 with BOM"}, {2, "UTF-16 LE"},    {3, "UTF-16 BE"},
        {4, "Windows-1251"}, {5, "CP866"},          {6, "Windows-1252"}, {7, "UTF-8"},
        {-1, "UTF-8"},       {99, "UTF-8"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(QString::fromUtf8(name), EditorWidget::encoding_display_name(id)) << id;
}

// The least language server: mirrors each path's text, refuses syncs out of order, and answers
// every sync with a warning at each "TODO" (its UTF-8 byte column).
struct MirrorServer {
    // The tab is the connection's context, so the link ends with the tab. The lambda holds this
    // object's address, so the server has to outlive the last signal, including the one sent while
    // the tab is destroyed.
    explicit MirrorServer(EditorWidget* tab) : tab(tab) {
        QObject::connect(tab, &EditorWidget::lspSync, tab,
                         [this](int kind, const QString& path, const QString& text) {
                             sync(kind, path, text);
                         });
    }
    // Kind 0 opens a path, 1 replaces its whole text, and anything else closes it.
    void sync(int kind, const QString& path, const QString& text) {
        log.push_back({kind, path});
        if (kind == 0) {
            texts[path] = text;
        } else if (kind == 1) {
            if (!texts.count(path)) ADD_FAILURE() << "change before open: " << path.toStdString();
            texts[path] = text;
        } else {
            if (!texts.count(path)) ADD_FAILURE() << "close without open: " << path.toStdString();
            texts.erase(path);
            // A close gets no answer, as it can come from a tab that is being destroyed.
            return;
        }
        std::vector<EditorDiagnostic> found;
        uint64_t line = 0;
        // Splits the UTF-8 bytes and not the QString, so the columns found are byte columns.
        for (const QByteArray& bytes : text.toUtf8().split('\n')) {
            for (qsizetype at = bytes.indexOf("TODO"); at >= 0; at = bytes.indexOf("TODO", at + 4))
                found.push_back({line, uint64_t(at), 4, 1});
            ++line;
        }
        // Answers from inside the tab's own signal, so the diagnostics are in place as soon as the
        // load returns.
        tab->set_diagnostics(found);
    }
    EditorWidget* tab;
    std::map<QString, QString> texts;
    std::vector<std::pair<int, QString>> log;
};

TEST_F(EditorAssist, LanguageServerMirrorFollowsEditsReloadsSavesAndClose) {
    // The server has to be connected before the load, or it would miss the open.
    prepare("int x; // TODO\n\xD0\xB6\xD0\xB6 TODO\n", "a.cpp");
    const QString path = QString::fromStdString(file);
    MirrorServer server(tab.get());
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_EQ(1u, server.log.size());
    EXPECT_EQ(2u, tab->diagnostics().size());
    EXPECT_EQ(5u, tab->diagnostics()[1].column);  // after two two-byte letters and a space
    // Ten edits within 250 ms: one change.
    QSignalSpy sync(tab.get(), &EditorWidget::lspSync);
    for (int i = 0; i < 10; ++i) test::type(*tab, QStringLiteral("a"));
    // Well past the 250 ms, so a second change, if there were one, would have arrived too.
    QTest::qWait(600);
    ASSERT_EQ(1, sync.count());
    EXPECT_EQ(1, sync.at(0).at(0).toInt());
    ASSERT_TRUE(tab->save());
    const std::string mirror = file + ".mirror";
    // The mirror is compared byte by byte with the saved file, which shows that the one change
    // carried the complete text.
    write_bytes(mirror, server.texts[path].toStdString());
    // Starts at -1 so that a command that never ran does not pass for equal files.
    int status = -1;
    test::run_shell("cmp -s '" + mirror + "' '" + file + "'", &status);
    EXPECT_EQ(0, status);
    // Reloading: close, then open.
    server.log.clear();
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_EQ(2u, server.log.size());
    EXPECT_EQ(2, server.log[0].first);
    EXPECT_EQ(0, server.log[1].first);
    tab.reset();
    // Destroying the tab sends the close, which empties the server's map.
    EXPECT_EQ(2, server.log.back().first);
    EXPECT_TRUE(server.texts.empty());
}

TEST_F(EditorAssist, HugeSliceFileSendsNothingToTheLanguageServer) {
    file = dir.filePath("huge.cpp").toStdString();
    write_bytes(file, "int x;\n");
    // Grows the file to 1 GiB of zero bytes without writing them, which puts the document into its
    // huge mode quickly.
    std::filesystem::resize_file(file, uint64_t(1) << 30);
    tab = test::make_tab(plugins);
    QSignalSpy sync(tab.get(), &EditorWidget::lspSync);
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_EQ(editor::DocumentMode::HugeSlice, tab->document()->mode());
    // An explicit open, an edit and the tab's end would each send something for an ordinary file.
    // The spy must stay at zero through all three.
    tab->sync_lsp_open();
    test::type(*tab, QStringLiteral("a"));
    QTest::qWait(400);
    tab.reset();
    EXPECT_EQ(0, sync.count());
}

TEST_F(EditorAssist, DiagnosticsGoToTheViewAndALoadClearsThem) {
    open("abc\n");
    tab->set_diagnostics({{0, 1, 1, 0}});
    EXPECT_EQ(1u, tab->diagnostics().size());
    // Loading the same file again is enough to clear the diagnostics.
    ASSERT_EQ(0, load(*tab, file));
    EXPECT_TRUE(tab->diagnostics().empty());
}

class EditorHighlight : public EditorAssist {
  protected:
    void SetUp() override {
        // The plugin has to be loaded before a test makes its tab. A failed assertion here keeps
        // the test body from running.
        const std::string plugin_dir =
            QCoreApplication::applicationDirPath().toStdString() + "/plugins";
        ASSERT_NE(plugins.load(plugin_dir + "/libtree_highlight.so"), nullptr);
    }
};

TEST_F(EditorHighlight, SmallDocumentIsHighlightedWholeWithFolds) {
    prepare("int f() {\n  return 1;\n}\n// note\n", "a.cpp");
    // Attached before the load, as the load itself starts the request.
    QSignalSpy ready(&tab->syntax_worker(), &SyntaxWorker::ready);
    ASSERT_EQ(0, load(*tab, file));
    ASSERT_NE(tab->syntax_session(), nullptr);
    // The worker's signal reaches the spy on the worker's thread: it may have come during load.
    ASSERT_TRUE(!ready.isEmpty() || ready.wait(5000));
    const auto result = ready.last().at(0).value<SyntaxWorker::Result>();
    EXPECT_EQ(0u, result.start);
    EXPECT_TRUE(result.want_folds);
    // No window means that the request covered the whole document, which fits the result's start
    // at 0.
    EXPECT_FALSE(tab->highlight_window_lines().has_value());
    EXPECT_FALSE(result.tokens.empty());
}

TEST_F(EditorHighlight, ScrollingInsideTheWindowSendsNothingAndPastTheMarginOne) {
    std::string text;
    // Adds lines until the text reaches 5 MiB, enough for the large-text mode, where just a window
    // of lines is highlighted.
    for (int i = 0; text.size() < 5u * 1024 * 1024; ++i)
        text += "int value_" + std::to_string(i) + " = " + std::to_string(i) + "; // note\n";
    open(text, "big.cpp");
    ASSERT_EQ(editor::DocumentMode::LargeText, tab->document()->mode());
    QTRY_VERIFY_WITH_TIMEOUT(tab->document()->table().line_index().is_complete(), 20000);
    tab->request_highlighting(false);
    ASSERT_TRUE(tab->highlight_window_lines().has_value());
    const auto window = *tab->highlight_window_lines();
    EXPECT_EQ(0u, window.first);
    struct Step {
        uint32_t top;
        uint64_t more_requests;
    };
    const Step steps[] = {{50, 0}, {350, 1}, {400, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.top);
        const uint64_t before = tab->highlight_request_count();
        tab->view()->scroll_line_to_top_offset(s.top, 0);
        QTest::qWait(100);
        // Confirms that the view really scrolled; otherwise a count of no new requests would prove
        // nothing.
        ASSERT_EQ(s.top, tab->view()->visible_anchor().line);
        tab->request_highlighting(false);
        EXPECT_EQ(before + s.more_requests, tab->highlight_request_count());
    }
}

TEST_F(EditorHighlight, TimedOutResultIsAskedAgainOnce) {
    open("int f() { return 1; }\n", "a.cpp");
    // Gives the requests made by the load time to finish, so they do not blur the count.
    QTest::qWait(200);
    const uint64_t before = tab->highlight_request_count();
    SyntaxWorker::Result result;
    // The hand-made result carries the current generation, so it passes for the answer to the
    // latest request.
    result.generation = tab->syntax_generation();
    result.timed_out = true;
    tab->on_syntax_ready(result);
    EXPECT_EQ(before + 1, tab->highlight_request_count());
    // Read again, because the repeated request may have moved the generation on. This second
    // timeout must be accepted as current and still not cause another request.
    result.generation = tab->syntax_generation();
    tab->on_syntax_ready(result);
    EXPECT_EQ(before + 1, tab->highlight_request_count());
}

}  // namespace
}  // namespace qel_app
