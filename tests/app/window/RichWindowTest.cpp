// The rich tab in a real window with the real format plug-ins: books open as rich tabs, a save
// the enabled plug-ins cannot write leaves the file as it was without asking for a name, the
// status bar shows the words, and every key of the menus and the tab fires exactly one action.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>
#include <QTest>

#include <filesystem>
#include <map>

#include "SaveCloseSupport.h"
#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/ZoomModel.h"
#include "app/window/TabKinds.h"
#include "app/window/ViewerKinds.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// The real viewers' facts and reports, as the program's own neighbours give them.
class ViewerNeighbours : public RecordingNeighbours {
  public:
    std::optional<ViewerFacts> viewer_facts(DocumentTab* tab) override {
        return WindowNeighbours::viewer_facts(tab);
    }
    void wire_viewer(DocumentTab* tab, const ViewerReports& reports) override {
        WindowNeighbours::wire_viewer(tab, reports);
    }
};

// The host and its load result are function statics, so the three libraries load once per process
// and every test in this file shares one host. A switch flipped on it outlasts the test that
// flipped it. The load check runs again at each call, so a library that did not load marks each
// test that reaches for the host.
editor::PluginManager& book_host() {
    static editor::PluginManager host;
    static const bool loaded = [] {
        bool all = true;
        // The load stands left of `&& all`, so a library is still tried after an earlier one
        // failed; the other way round the first failure would skip the rest.
        for (const char* name : {"libcodec_epub.so", "libcodec_fb2.so", "libcodec_rtf.so"})
            all = host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / name) != nullptr && all;
        return all;
    }();
    EXPECT_TRUE(loaded);
    return host;
}

// A one-chapter EPUB 3 made with zip, mimetype first and stored.
bool make_epub(const QString& folder, const QString& target) {
    // Makes the missing parent folders, then writes the file; a short write counts as failure. The
    // QFile closes as the lambda returns, so the bytes are on disk before zip reads them.
    auto put = [&](const QString& name, const QByteArray& text) {
        const QString path = folder + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    // The chain stops at the first file that cannot be written, and zip is then not started.
    const bool written =
        put("mimetype", "application/epub+zip") &&
        put("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\" "
            "media-type=\"application/oebps-package+xml\"/></rootfiles></container>") &&
        put("OEBPS/content.opf",
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\" unique-identifier=\"id\"><metadata "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
            "id=\"id\">x</dc:identifier><dc:title>T</dc:title><dc:language>en</dc:language>"
            "</metadata><manifest><item id=\"c1\" href=\"c1.xhtml\" "
            "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
            "idref=\"c1\"/></spine></package>") &&
        put("OEBPS/c1.xhtml",
            "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
            "c</title></head><body><p>one two three</p></body></html>");
    if (!written) return false;
    QProcess zip;
    zip.setWorkingDirectory(folder);
    // The argument after the script becomes `$0`, so the target path reaches zip without being
    // pasted into shell text. The first call creates the archive with mimetype alone, uncompressed
    // (`-0`) and without extra fields (`-X`); the second adds to that archive, which keeps
    // mimetype as its first entry, as EPUB readers expect.
    zip.start("sh", {"-c", "zip -X0q \"$0\" mimetype && zip -X9qr \"$0\" META-INF OEBPS", target});
    return zip.waitForFinished(20000) && zip.exitCode() == 0;
}

// The exit status of `cmp`: 0 when the files match byte for byte, 1 when they differ. A file it
// cannot read, or a `cmp` that does not start, gives another nonzero value.
int cmp(const QString& a, const QString& b) {
    return QProcess::execute("cmp", {"-s", a, b});
}

class RichWindow : public ::testing::Test {
  protected:
    // The seams go in before the window is built because they apply to windows made afterwards,
    // and the viewer kinds must be there before a test opens a file. The window starts with no
    // folders.
    void SetUp() override {
        neighbours = std::make_shared<ViewerNeighbours>();
        prompts = std::make_shared<SavePrompts>();
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &book_host()});
        install_viewer_kinds();
        window = std::make_unique<MainWindow>(nullptr, MainWindow::Folders::Empty);
    }
    // The window goes first, while the kinds and seams it was built with are still in place. Both
    // are process-wide, so they are emptied for the next test.
    void TearDown() override {
        window.reset();
        tab_kinds() = {};
        MainWindow::set_seams_for_new_windows({});
    }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Null when the current tab is of another kind, so a book that opened as plain text fails the
    // callers' null checks.
    RichEditorWidget* current_rich() const {
        return qobject_cast<RichEditorWidget*>(window->current_tab());
    }

    // GoogleTest builds these members before SetUp runs, so the temporary settings and home are
    // already in place when the window is made.
    TempSettings settings;
    TempHome home;
    QTemporaryDir dir;
    std::shared_ptr<ViewerNeighbours> neighbours;
    std::shared_ptr<SavePrompts> prompts;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(RichWindow, BooksOpenAsRichTabsAndTheStatusBarCountsTheirWords) {
    // The archive lies beside the "tree" folder, not in it, so zip never packs its own output.
    const QString epub = dir.filePath("book.epub");
    ASSERT_TRUE(make_epub(dir.filePath("tree"), epub));
    const QString rtf = write("note.rtf", "{\\rtf1\\ansi alpha beta\\par}");
    const QString fb2 = write(
        "tale.fb2",
        "<?xml version=\"1.0\"?><FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
        "<body><section><p>once upon a time</p></section></body></FictionBook>");
    // The counts cover body text alone: the EPUB's "one two three" gives 3, although its package
    // title "T" and chapter title "c" are words too.
    const struct {
        QString path;
        int words;
    } cases[] = {{epub, 3}, {rtf, 2}, {fb2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_TRUE(window->open_file(c.path, false, std::nullopt));
        RichEditorWidget* tab = current_rich();
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(prompts->asked.isEmpty()) << "no binary question";
        EXPECT_EQ(c.words, tab->word_count());
        // The same count is read twice, from the tab itself and through the neighbours that
        // describe a viewer to the window, so a broken link between the two shows here.
        const std::optional<ViewerFacts> facts = neighbours->viewer_facts(tab);
        ASSERT_TRUE(facts);
        EXPECT_EQ(ViewerFacts::Kind::Rich, facts->kind);
        EXPECT_EQ(c.words, facts->words);
    }
}

TEST_F(RichWindow, CtrlSWithTheWriterOffLeavesTheBookAsItWasAndAsksForNoName) {
    const QString epub = dir.filePath("book.epub");
    ASSERT_TRUE(make_epub(dir.filePath("tree"), epub));
    const QString copy = dir.filePath("before.epub");
    ASSERT_TRUE(QFile::copy(epub, copy));
    ASSERT_TRUE(window->open_file(epub, false, std::nullopt));
    RichEditorWidget* tab = current_rich();
    ASSERT_NE(tab, nullptr);
    // A new cursor stands at position 0, so the text becomes "typed one two three" and the
    // document counts as modified.
    QTextCursor(tab->document()).insertText("typed ");
    // The writer is looked up while it is enabled; its id is kept to switch the same plug-in off
    // and on again.
    const auto* epub_plugin = book_host().rich_writer_for("epub");
    ASSERT_NE(epub_plugin, nullptr);
    const std::string id = epub_plugin->info->id;
    book_host().set_enabled(id, false);
    window->show();
    QAction* save = nullptr;
    // The action is found by the platform's first standard Save key instead of by name, so the
    // test also proves that the key is bound in this window.
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcuts().contains(QKeySequence::keyBindings(QKeySequence::Save).value(0)))
            save = a;
    ASSERT_NE(save, nullptr);
    save->trigger();
    book_host().set_enabled(id, true);
    // The book is compared with the copy taken before the edit, so even a partial write by the
    // refused save would show.
    EXPECT_EQ(0, cmp(epub, copy));
    EXPECT_TRUE(prompts->dialogs.empty()) << "no Save As";
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_EQ(QStringLiteral("Cannot save book.epub: no enabled plug-in writes .epub files"),
              window->statusBar()->currentMessage());
    // With the writer on again the same key saves.
    save->trigger();
    // The edit survived the refusal, so this save has something to write: the tab turns clean and
    // the file now differs from the copy.
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_NE(0, cmp(epub, copy));
}

TEST_F(RichWindow, EveryKeyOfMenusAndTabFiresOneAction) {
    const QString rtf = write("keys.rtf", "{\\rtf1\\ansi some words here\\par}");
    ASSERT_TRUE(window->open_file(rtf, false, std::nullopt));
    RichEditorWidget* tab = current_rich();
    ASSERT_NE(tab, nullptr);
    window->resize(1100, 800);
    window->show();
    window->activateWindow();
    // Qt delivers shortcuts in the active window, so the key presses below would do nothing before
    // this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // No key is bound twice among the window's and the tab's actions.
    std::map<QString, QStringList> owners;
    // Each key maps to the names of all actions that carry it. An action with two keys, such as
    // richZoomIn with Ctrl+= and Ctrl++, adds one name under each, so every list still has length
    // 1.
    for (QAction* a : window->findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            owners[key.toString()].append(a->objectName().isEmpty() ? a->text() : a->objectName());
    for (const auto& [key, names] : owners)
        EXPECT_EQ(1, names.size()) << key.toStdString() << ": " << names.join(", ").toStdString();

    // Every action of the window is counted, not just the expected one, so a key that also sets
    // off something else is caught.
    std::map<QAction*, int> fired;
    const QList<QAction*> actions = window->findChildren<QAction*>();
    for (QAction* a : actions)
        QObject::connect(a, &QAction::triggered, a, [&fired, a] { ++fired[a]; });
    ZoomModel* zoom = tab->zoom_model();
    // The order matters, as each check builds on the zoom left by the row before: 110, 120, back
    // to 110, then 100. The fit rows come last because a fit may leave the zoom at a value that
    // depends on the window size.
    const struct {
        const char* key;
        const char* action;
        std::function<void()> check;
    } cases[] = {
        {"Ctrl+=", "richZoomIn", [&] { EXPECT_EQ(110, zoom->zoom()); }},
        {"Ctrl++", "richZoomIn", [&] { EXPECT_EQ(120, zoom->zoom()); }},
        {"Ctrl+-", "richZoomOut", [&] { EXPECT_EQ(110, zoom->zoom()); }},
        {"Ctrl+0", "richActualSize", [&] { EXPECT_EQ(100, zoom->zoom()); }},
        {"Ctrl+1", "richFitWidth", [&] { EXPECT_EQ(ZoomModel::FitMode::Width, zoom->fit()); }},
        {"Ctrl+2", "richFitPage", [&] { EXPECT_EQ(ZoomModel::FitMode::Page, zoom->fit()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        fired.clear();
        // Focus returns to the page before each key, since the previous action may have moved it.
        // Without a focused widget the key goes to the window.
        tab->page()->setFocus(Qt::OtherFocusReason);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keySequence(target, QKeySequence(QString::fromLatin1(c.key)));
        QStringList names;
        // A name is added once per firing, so an action that fired twice appears twice and the
        // comparison with the single expected name fails.
        for (const auto& [action, n] : fired)
            for (int i = 0; i < n; ++i) names << action->objectName();
        EXPECT_EQ(QStringList{QString::fromLatin1(c.action)}, names);
        c.check();
    }
    // Ctrl + wheel changes the zoom too.
    const int before = zoom->zoom();
    // The page's signal is emitted directly, which tests its link to the zoom model without a real
    // wheel event. Page fit is still on from the last row, so the result is compared with the zoom
    // just before, not with a fixed number.
    emit tab->page()->ctrlWheelZoomed(1);
    EXPECT_GT(zoom->zoom(), before);
}

}  // namespace qel_app::test
