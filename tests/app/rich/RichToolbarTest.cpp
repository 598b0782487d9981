// The rich tab's formatting toolbar: the buttons and styles the real book plug-ins' traits offer,
// the formats its actions set and the states it shows at the cursor, its style sheet and look, and
// every offered format kept by the real writers (reopened, and as pandoc and LibreOffice read it).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <set>

#include "app/editor/FindBar.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichParagraphStyle.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;
using LoadedPlugin = editor::PluginManager::LoadedPlugin;

// Fixture that loads the three codec plug-ins once for the whole suite, so the tests share one
// manager and must not change it. The map holds plain pointers into what the manager loaded; the
// manager is the owner.
class RichToolbar : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        manager_ = new editor::PluginManager;
        // Whatever load returns is stored under the extension; the first test asserts that an
        // entry is not null before it reads the plug-in's record.
        for (const char* name : {"epub", "fb2", "rtf"})
            plugins_[name] = manager_->load(fs::path(QEL_BUILT_PLUGIN_DIR) /
                                            (std::string("libcodec_") + name + ".so"));
    }
    // The map's pointers came from the manager, so they are dropped together with it and a later
    // use cannot find stale entries.
    static void TearDownTestSuite() {
        delete manager_;
        manager_ = nullptr;
        plugins_.clear();
    }
    // Uses at() because an extension that was not loaded in the suite set-up then throws, where
    // operator[] would quietly insert a null entry.
    static const LoadedPlugin* plugin(const char* ext) { return plugins_.at(ext); }

    static inline editor::PluginManager* manager_ = nullptr;
    static inline std::map<std::string, const LoadedPlugin*> plugins_;
};

// `color`, possibly translucent, painted on the opaque `under`.
QColor laid_over(const QColor& under, const QColor& color) {
    // The alpha is stripped from the colour and passed as the mixing weight instead, so it counts
    // once: rgba(47,111,224,0.110) mixes 47,111,224 into the background at 0.11.
    return blend(under, QColor(color.red(), color.green(), color.blue()), color.alphaF());
}

// Roles of the tool buttons in the order of format_controls(). The cast skips the style combo,
// which is why the number of controls is one more than the number of roles.
QStringList button_roles(RichEditorWidget& tab) {
    QStringList roles;
    for (QWidget* control : tab.format_controls())
        if (auto* b = qobject_cast<QToolButton*>(control)) roles << b->property("role").toString();
    return roles;
}

// Keys of the style combo in item order. The key sits in the item data under Qt::UserRole + 1, the
// same role that choose_style searches and the tests read back.
QStringList style_keys(RichEditorWidget& tab) {
    QStringList keys;
    for (int i = 0; i < tab.style_combo()->count(); ++i)
        keys << tab.style_combo()->itemData(i, Qt::UserRole + 1).toString();
    return keys;
}

// Finds a toolbar button by its role property; null when the tab does not offer it. Callers use
// the result directly, so they must ask for a role that the tab's codec offers.
QToolButton* button(RichEditorWidget& tab, const QString& role) {
    for (QWidget* control : tab.format_controls())
        if (auto* b = qobject_cast<QToolButton*>(control); b && b->property("role") == role)
            return b;
    return nullptr;
}

// Puts the page's cursor in the middle of a block, or selects the block's text, to set up the
// target for the next action.
void put_cursor(RichEditorWidget& tab, int block_number, bool select_block = false) {
    const QTextBlock block = tab.document()->findBlockByNumber(block_number);
    QTextCursor cursor(block);
    // A block's length counts its paragraph separator, so the selection stops one short and stays
    // out of the next block. For "plain" in block 0 the length is 6: the selection runs from 0 to
    // 5, and the plain cursor goes to 6 / 2 = 3.
    if (select_block)
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    else
        cursor.setPosition(block.position() + block.length() / 2);
    // The cursor built above is separate from the page's own; only handing it over moves the page
    // and lets the toolbar follow.
    tab.page()->setTextCursor(cursor);
}

// Chooses a combo item by its key, as a user's pick does.
void choose_style(RichEditorWidget& tab, const QString& key) {
    QComboBox* combo = tab.style_combo();
    const int index = combo->findData(key, Qt::UserRole + 1);
    // A failed ASSERT returns from this helper alone; the calling test records the failure and
    // goes on.
    ASSERT_GE(index, 0) << key.toStdString();
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is emitted by hand afterwards with the item already current.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Both lists are compared whole, so their order is the expected order in the toolbar and the
// combo.
const QStringList kHeadings = {"body", "h1", "h2", "h3", "h4", "h5", "h6"};
const QStringList kAllButtons = {"bold",       "italic",       "underline", "strike",
                                 "bulletList", "numberedList", "alignLeft", "alignCenter",
                                 "alignRight", "alignJustify", "link",      "image"};

}  // namespace

TEST_F(RichToolbar, ButtonsAndStylesAreWhatThePluginsRecordsOffer) {
    // Expected plug-in records and the controls that follow from them. A block_styles value of 1
    // goes with quote, and 3 with quote and code; without a codec all the buttons appear but no
    // extra style.
    const struct {
        const char* ext;  // null: no codec
        uint32_t features;
        uint32_t block_styles;
        QStringList roles;
        QStringList extra_styles;
    } cases[] = {
        {"fb2", 0x80000000u, 1, {"bold", "italic", "strike", "link", "image"}, {"quote"}},
        {"epub", 0, 3, kAllButtons, {"quote", "code"}},
        {"rtf", 0, 1, kAllButtons, {"quote"}},
        {nullptr, 0, 0, kAllButtons, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext ? c.ext : "no codec");
        // Declared before the tab, which gets a raw pointer to it, so the codec is destroyed after
        // the tab.
        std::unique_ptr<PluginRichCodec> codec;
        if (c.ext != nullptr) {
            ASSERT_NE(plugin(c.ext), nullptr);
            // The record is checked before the toolbar, so a plug-in that changed its traits is
            // told apart from a toolbar that misreads them.
            EXPECT_EQ(c.features, plugin(c.ext)->info->rich_features);
            EXPECT_EQ(c.block_styles, plugin(c.ext)->info->rich_block_styles);
            codec = std::make_unique<PluginRichCodec>(plugin(c.ext), c.ext);
        }
        RichEditorWidget tab(codec.get(), *manager_, nullptr);
        EXPECT_EQ(c.roles, button_roles(tab));
        EXPECT_EQ(kHeadings + c.extra_styles, style_keys(tab));
        // The one extra control is the style combo: fb2 has 5 buttons and 6 controls, the other
        // cases 12 and 13.
        EXPECT_EQ(int(c.roles.size()) + 1, int(tab.format_controls().size()));
    }
}

TEST_F(RichToolbar, ActionsSetTheFormatsAndTheCursorShowsThem) {
    // The two font families depend on the machine, so they are read from Qt at run time and not
    // written into the table.
    const QString default_family = QTextDocument().defaultFont().family();
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // Each case loads its HTML into a new tab, runs act, then gives check the document's first
    // block. Checks that belong to a state in the middle of the steps stand inside act.
    const struct {
        const char* name;
        const char* html;
        std::function<void(RichEditorWidget&)> act;
        std::function<void(RichEditorWidget&, const QTextBlock&)> check;
    } cases[] = {
        {"bold on weight 600 unbolds", "<p><span style='font-weight:600'>half</span></p>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0, true);
             button(t, "bold")->click();
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             // Weight 600 already counts as bold, so one click takes it down to 400; a test for
             // exactly 700 would have raised it instead.
             EXPECT_EQ(400, b.begin().fragment().charFormat().fontWeight());
             EXPECT_FALSE(button(t, "bold")->isChecked());
         }},
        {"bold on plain text bolds", "<p>plain</p>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0, true);
             button(t, "bold")->click();
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             EXPECT_EQ(700, b.begin().fragment().charFormat().fontWeight());
             EXPECT_TRUE(button(t, "bold")->isChecked());
         }},
        {"heading 6 takes adjustment 0", "<p>title</p>",
         [](RichEditorWidget& t) {
             // Nothing is selected here: a paragraph style must reach the whole paragraph from a
             // bare cursor, so the check reads the first fragment although the cursor is in the
             // middle.
             put_cursor(t, 0);
             choose_style(t, "h6");
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             EXPECT_EQ(6, b.blockFormat().headingLevel());
             const QTextCharFormat f = b.begin().fragment().charFormat();
             // intProperty gives 0 for a missing property as well, so the next line also asks
             // whether the property is there; the two together tell an explicit 0 from none.
             EXPECT_EQ(0, f.intProperty(QTextFormat::FontSizeAdjustment));
             EXPECT_TRUE(f.hasProperty(QTextFormat::FontSizeAdjustment));
             EXPECT_EQ(700, f.fontWeight());
             // paragraph_style_of gives the heading level for headings; the other cases here
             // expect 0 for body, 7 for quote and 8 for code.
             EXPECT_EQ(6, paragraph_style_of(b));
             EXPECT_EQ("h6", t.style_combo()->currentData(Qt::UserRole + 1).toString());
         }},
        {"body from a heading", "<h1>title</h1>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0);
             choose_style(t, "body");
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             EXPECT_EQ(0, b.blockFormat().headingLevel());
             const QTextCharFormat f = b.begin().fragment().charFormat();
             EXPECT_EQ(0, f.intProperty(QTextFormat::FontSizeAdjustment));
             EXPECT_EQ(400, f.fontWeight());
             // The combo previews Body in its own font again, not the heading's.
             EXPECT_EQ(t.toolbar()->font(), t.style_combo()->font());
         }},
        {"body from code", "<p>code</p>",
         [fixed](RichEditorWidget& t) {
             put_cursor(t, 0);
             choose_style(t, "code");
             // Code is checked here, between the two choices, because the return to body replaces
             // it before check runs. This also proves that there was something to undo.
             const QTextBlock b = t.document()->begin();
             EXPECT_EQ(8, paragraph_style_of(b));
             EXPECT_TRUE(b.blockFormat().nonBreakableLines());
             EXPECT_EQ(QStringList{fixed}, b.begin().fragment().charFormat().fontFamilies());
             choose_style(t, "body");
         },
         [default_family](RichEditorWidget&, const QTextBlock& b) {
             const QTextCharFormat f = b.begin().fragment().charFormat();
             // Body must name the default family explicitly, as a list of one, and leave neither
             // the fixed pitch nor the unbreakable lines of code behind.
             EXPECT_EQ(QStringList{default_family}, f.fontFamilies().toStringList());
             EXPECT_FALSE(f.fontFixedPitch());
             EXPECT_FALSE(b.blockFormat().nonBreakableLines());
             EXPECT_EQ(0, paragraph_style_of(b));
         }},
        {"quote indents by 32", "<p>said</p>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0);
             choose_style(t, "quote");
         },
         [](RichEditorWidget&, const QTextBlock& b) {
             // The quote is a left margin on the block, not a list-style indent level; the
             // matching style number is 7.
             EXPECT_DOUBLE_EQ(32.0, b.blockFormat().leftMargin());
             EXPECT_EQ(7, paragraph_style_of(b));
         }},
        {"bullet list twice", "<p>item</p>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0);
             button(t, "bulletList")->click();
             // The button must show the list straight after the first click, as the second click
             // is meant to take the paragraph out of it again.
             EXPECT_TRUE(button(t, "bulletList")->isChecked());
             button(t, "bulletList")->click();
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             // Leaving the list must clear the indent too, or the paragraph would stay shifted
             // without a mark.
             EXPECT_EQ(nullptr, b.textList());
             EXPECT_EQ(0, b.blockFormat().indent());
             EXPECT_FALSE(button(t, "bulletList")->isChecked());
         }},
        {"numbered list over a bullet list", "<ul><li>item</li></ul>",
         [](RichEditorWidget& t) {
             put_cursor(t, 0);
             button(t, "numberedList")->click();
         },
         [](RichEditorWidget& t, const QTextBlock& b) {
             ASSERT_NE(nullptr, b.textList());
             // The item moves from bullets to decimal numbers in one click, and the two list
             // buttons must not both stay checked.
             EXPECT_EQ(QTextListFormat::ListDecimal, b.textList()->format().style());
             EXPECT_TRUE(button(t, "numberedList")->isChecked());
             EXPECT_FALSE(button(t, "bulletList")->isChecked());
         }},
        {"a centred paragraph synced without running actions",
         "<p>left</p><p align='center'>middle</p>",
         [](RichEditorWidget& t) {
             // The undo count and the signal spy are set up before the cursor moves. If showing
             // the centred state ran the alignment action, the document would signal a change or
             // gain an undo step.
             const int steps = t.document()->availableUndoSteps();
             QSignalSpy changes(t.document(), &QTextDocument::contentsChanged);
             put_cursor(t, 1);
             EXPECT_EQ(0, changes.count());
             EXPECT_EQ(steps, t.document()->availableUndoSteps());
         },
         [](RichEditorWidget& t, const QTextBlock&) {
             // The cursor is still in the second paragraph, so the block passed in is ignored;
             // moving back to the first then tests the sync in the other direction.
             EXPECT_TRUE(button(t, "alignCenter")->isChecked());
             EXPECT_FALSE(button(t, "alignLeft")->isChecked());
             put_cursor(t, 0);
             EXPECT_TRUE(button(t, "alignLeft")->isChecked());
             EXPECT_FALSE(button(t, "alignCenter")->isChecked());
         }},
    };
    PluginRichCodec epub(plugin("epub"), "epub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tab for each case keeps undo steps, cursor and button states from leaking into the
        // next; the codec is shared.
        RichEditorWidget tab(&epub, *manager_, nullptr);
        tab.document()->setHtml(QString::fromUtf8(c.html));
        c.act(tab);
        c.check(tab, tab.document()->begin());
    }
}

TEST_F(RichToolbar, NothingChangesWhileALoadRuns) {
    PluginRichCodec epub(plugin("epub"), "epub");
    RichEditorWidget tab(&epub, *manager_, nullptr);
    tab.document()->setHtml("<p>words</p>");
    // As a chunked load runs: the page is read-only and the controls are off.
    const QString guide =
        QString(QEL_TEST_DATA_CACHE) + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    // Missing test data is a failure when CI is "true" and a skip elsewhere, so a build server
    // cannot pass without having run the test.
    if (!QFile::exists(guide)) {
        if (qgetenv("CI") == "true") FAIL() << guide.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    ASSERT_TRUE(tab.load(guide.toStdWString()));
    // The rest has meaning only while the load is unfinished, so this is asserted; the test runs
    // no event loop of its own until the end.
    ASSERT_TRUE(tab.loading());
    for (QWidget* control : tab.format_controls()) EXPECT_FALSE(control->isEnabled());
    // Reference for the final comparison: whatever part of the book is in the page now must come
    // through all the attempts below unchanged.
    const QString before = tab.document()->toHtml();
    put_cursor(tab, 0, true);
    // A click on a disabled button does nothing in Qt, so the calls that follow go to the tab's
    // methods directly and test that these refuse by themselves.
    button(tab, "bold")->click();
    tab.set_paragraph_style(1);
    tab.toggle_list(false);
    tab.show_find_bar(1);
    tab.find_bar()->set_needle("the");
    // Without a match the replacements would have nothing to do and the test would pass for the
    // wrong reason.
    ASSERT_FALSE(tab.find_matches().empty());
    tab.replace_all();
    tab.step_match(1);
    tab.replace_current();
    tab.replace_current();
    EXPECT_EQ(before, tab.document()->toHtml());
    while (tab.loading()) QCoreApplication::processEvents();
    // The lock must end with the load, once the event loop has let it finish.
    for (QWidget* control : tab.format_controls()) EXPECT_TRUE(control->isEnabled());
}

TEST_F(RichToolbar, StyleSheetIsTheTemplateFilledWithSlateLight) {
    TempSettings settings;
    // The theme is chosen before the tab is built, so the first style sheet is already made from
    // it.
    use_theme("slate", "light");
    RichEditorWidget tab(nullptr, *manager_, nullptr);
    // The comparison is exact, down to the three decimals of each alpha: the border colour
    // rgba(20,24,32,0.100) must appear alike in the bar, the combo and the separator.
    const QString expected =
        "QWidget#docToolbar { background:#f5f6f8; border-bottom:1px solid rgba(20,24,32,0.100); }"
        "QToolButton#docToggle, QToolButton#strikeToggle, QToolButton#linkToggle, "
        "QToolButton#imageBtn { border:none; border-radius:5px; background:transparent; }"
        "QToolButton#docToggle:hover, QToolButton#strikeToggle:hover, "
        "QToolButton#linkToggle:hover, QToolButton#imageBtn:hover { "
        "background:rgba(0,0,0,0.043); }"
        "QToolButton#docToggle:checked, QToolButton#strikeToggle:checked, "
        "QToolButton#linkToggle:checked, QToolButton#docToggle:checked:hover, "
        "QToolButton#strikeToggle:checked:hover, QToolButton#linkToggle:checked:hover { "
        "background:rgba(47,111,224,0.110); }"
        "QComboBox#docHeading { border:1px solid rgba(20,24,32,0.100); border-radius:5px; "
        "padding:0 10px; color:#2b303a; background:transparent; }"
        "QFrame#docSep { background:rgba(20,24,32,0.100); }";
    EXPECT_EQ(expected, tab.toolbar()->styleSheet());
    // Looks the button up and renders its icon at a fixed size on each call, so the images before
    // and after the theme change can be compared pixel by pixel.
    const auto icon_of = [&](const char* role) {
        return button(tab, role)->icon().pixmap(QSize(16, 16)).toImage();
    };
    const QImage bold_light = icon_of("bold");
    const QImage toggle_light = tab.metadata_toggle()->icon().pixmap(QSize(18, 18)).toImage();
    use_theme("slate", "dark");
    // A theme change restyles the bar and redraws every glyph and the SVG icon.
    EXPECT_TRUE(tab.toolbar()->styleSheet().contains("background:#1f232a;"));
    EXPECT_NE(bold_light, icon_of("bold"));
    EXPECT_NE(toggle_light, tab.metadata_toggle()->icon().pixmap(QSize(18, 18)).toImage());
    // The chosen theme outlives the tab, so the default is put back for the tests that follow.
    restore_default_theme();
}

TEST_F(RichToolbar, LooksInSlateAndGraphiteLightAndDark) {
    TempSettings settings;
    for (const char* name : {"slate", "graphite"})
        for (const char* scheme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(name) + " " + scheme);
            const ThemeManager& theme = use_theme(name, scheme);
            PluginRichCodec epub(plugin("epub"), "epub");
            RichEditorWidget tab(&epub, *manager_, nullptr);
            tab.resize(900, 300);
            tab.document()->setHtml("<p><b>bold</b> text</p>");
            put_cursor(tab, 0, false);
            QTextCursor c(tab.document());
            // Position 2 lies inside the word "bold", which gives one checked toggle and one
            // unchecked to compare. The middle that put_cursor chose, 10 / 2 = 5, is already past
            // that word.
            c.setPosition(2);
            tab.page()->setTextCursor(c);
            // The tab must be shown before geometry is read, as the layout places the controls
            // then.
            tab.show();
            QToolButton* bold = button(tab, "bold");
            QToolButton* italic = button(tab, "italic");
            ASSERT_TRUE(bold->isChecked());
            ASSERT_FALSE(italic->isChecked());
            const Grab grab(tab.toolbar());
            grab.save(QString("rich-toolbar-%1-%2").arg(name, scheme));
            const QColor bar = theme.chrome2;
            const QRect on = bold->geometry();
            // Two pixels in from the left edge at half height is button background, clear of the
            // glyph and the rounded corners, so it shows the translucent accent over the bar.
            EXPECT_TRUE(
                near(grab.pixel(on.left() + 2, on.center().y()), laid_over(bar, theme.accentDim)));
            const QRect off = italic->geometry();
            // An unchecked button is transparent, so the same spot must show the bar itself.
            EXPECT_TRUE(near(grab.pixel(off.left() + 2, off.center().y()), bar));
            // Glyph pixels: accent in the checked toggle, textDim in the others, never swapped.
            // Antialiased strokes: pixels that are `ink` laid over `under` at some strength.
            const auto count = [&](const QRect& r, const QColor& under, const QColor& ink) {
                int n = 0;
                const int dr = ink.red() - under.red(), dg = ink.green() - under.green(),
                          db = ink.blue() - under.blue();
                // The strength of the ink is measured on the channel where ink and background
                // differ most, as rounding disturbs it least there.
                const int d = std::abs(dr) >= std::abs(dg) && std::abs(dr) >= std::abs(db) ? dr
                              : std::abs(dg) >= std::abs(db)                               ? dg
                                                                                           : db;
                // The inset of four pixels keeps the button's edge and corners out of the count.
                for (int y = r.top() + 4; y <= r.bottom() - 4; ++y)
                    for (int x = r.left() + 4; x <= r.right() - 4; ++x) {
                        const QColor p = grab.pixel(x, y);
                        const int pd = d == dr   ? p.red() - under.red()
                                       : d == dg ? p.green() - under.green()
                                                 : p.blue() - under.blue();
                        // Share of the ink in this pixel: with background 200, ink 100 and pixel
                        // 140, d is -100, pd is -60 and a is 0.6. If ink and background are equal,
                        // d is 0 and nothing counts.
                        const double a = d == 0 ? 0 : double(pd) / d;
                        // Faint edge pixels up to 0.5 could fit either ink and are left out; the
                        // margin to 1.05 absorbs rounding. The blend is then compared on the whole
                        // colour, so a match on one channel is not enough.
                        n += a > 0.5 && a <= 1.05 && near(p, blend(under, ink, a), 8);
                    }
                return n;
            };
            EXPECT_GT(count(on, laid_over(bar, theme.accentDim), theme.accent), 3);
            // The wrong ink must be absent altogether: a few accent pixels alone would not show
            // that the toggles have their colours the right way round.
            EXPECT_EQ(0, count(on, laid_over(bar, theme.accentDim), theme.textDim));
            EXPECT_GT(count(off, bar, theme.textDim), 3);
            EXPECT_EQ(0, count(off, bar, theme.accent));
            // The separator after the style combo.
            const QRect combo = tab.style_combo()->geometry();
            // Stays -1 until the scan of one pixel row from the combo to Bold meets the border
            // colour. The border must also differ from the bar, or plain bar pixels would pass for
            // a separator.
            int sep_x = -1;
            for (int x = combo.right() + 1; x < on.left() && sep_x < 0; ++x)
                if (near(grab.pixel(x, 21), laid_over(bar, theme.border), 2) &&
                    !near(laid_over(bar, theme.border), bar, 1))
                    sep_x = x;
            EXPECT_GE(sep_x, 0) << "a separator in border between the combo and Bold";
        }
    restore_default_theme();
}

namespace {

// One paragraph per offered format; the label is the paragraph's text.
struct Paragraph {
    // Serves as the text to search for in the reopened document and as the key in the result of
    // elements_around, so labels must be unique and have the form "Para" and one word.
    QString label;
    QString button;  // role of a toggle that shows it, or empty
    QString style;   // combo key, or empty
};

// One entry for each format the tab offers, which makes the list follow the codec: fb2 gives 3
// buttons and 7 styles, so 10 paragraphs; epub gives 18 and rtf 17.
std::vector<Paragraph> offered(RichEditorWidget& tab) {
    std::vector<Paragraph> list;
    for (const QString& role : button_roles(tab)) {
        // These two have no entry in outside_names, whose lookup would throw for them.
        if (role == "link" || role == "image") continue;
        list.push_back({"Para " + role, role, {}});
    }
    for (const QString& key : style_keys(tab))
        if (key != "body") list.push_back({"Para " + key, {}, key});
    return list;
}

// Selects the whole paragraph first, so that a character format covers the full label. A button
// click toggles, so the paragraph must not have the format yet.
void apply(RichEditorWidget& tab, int block, const Paragraph& p) {
    put_cursor(tab, block, true);
    if (!p.button.isEmpty())
        button(tab, p.button)->click();
    else
        choose_style(tab, p.style);
}

// Element names around each label, as python's html.parser reads the HTML: the tags, and for
// styles and attributes "align.<side>", "b", "i", "u", "s", "indent" (a left margin),
// "size:<n>pt", and "prefix:<text>" for what its paragraph shows before it (a list mark).
QJsonObject elements_around(const QString& html) {
    // The parser keeps a stack of open elements, each a list of the tag and the names drawn from
    // its attributes. An end tag removes its element and whatever was left open inside it. On a
    // label, the names of the whole stack are merged: "<li><b>Para bold" gives b and li. Text
    // gathered since the paragraph began becomes the prefix, so a bullet before the label gives
    // "prefix:" and the bullet. A left margin counts as an indent for 32px or 0.5in, but not for
    // 0in.
    const QString script = QStringLiteral(
        "import sys, json, re\n"
        "from html.parser import HTMLParser\n"
        "VOID = {'br', 'img', 'meta', 'link', 'hr', 'col', 'input'}\n"
        "class P(HTMLParser):\n"
        "    def __init__(self):\n"
        "        super().__init__(); self.stack = []; self.out = {}; self.para = ''\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag in VOID: return\n"
        "        if tag in ('p', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre'): self.para = ''\n"
        "        a = dict(attrs); names = [tag]\n"
        "        style = (a.get('style') or '') + ';align:' + (a.get('align') or '')\n"
        "        m = re.search(r'(?:text-)?align:\\s*(left|center|right|justify)', style)\n"
        "        if m: names.append('align.' + m.group(1))\n"
        "        if re.search(r'font-weight:\\s*(bold|[6-9]00)', style): names.append('b')\n"
        "        if re.search(r'font-style:\\s*italic', style): names.append('i')\n"
        "        if re.search(r'text-decoration[^;]*underline', style): names.append('u')\n"
        "        if re.search(r'text-decoration[^;]*line-through', style): names.append('s')\n"
        "        if re.search(r'margin-left:\\s*0?\\.?[1-9]', style): names.append('indent')\n"
        "        m = re.search(r'font-size:\\s*(\\d+)pt', style)\n"
        "        if m: names.append('size:' + m.group(1) + 'pt')\n"
        "        self.stack.append(names)\n"
        "    def handle_endtag(self, tag):\n"
        "        if tag in VOID: return\n"
        "        for i in range(len(self.stack) - 1, -1, -1):\n"
        "            if self.stack[i][0] == tag: del self.stack[i:]; break\n"
        "    def handle_data(self, d):\n"
        "        d = ' '.join(d.split('\\n')); self.para += d\n"
        "        m = re.search(r'Para \\w+', d)\n"
        "        if not m: return\n"
        "        names = {n for s in self.stack for n in s}\n"
        "        before = self.para[:len(self.para) - len(d) + m.start()].strip()\n"
        "        if before: names.add('prefix:' + before)\n"
        "        self.out[m.group(0)] = sorted(names)\n"
        "p = P(); p.feed(sys.stdin.read()); print(json.dumps(p.out))\n");
    QProcess py;
    py.start("python3", {"-c", script});
    py.write(html.toUtf8());
    // The script reads its input to the end before it parses, so the channel must be closed or it
    // would wait for more.
    py.closeWriteChannel();
    py.waitForFinished(60'000);
    // If the script fails there is no JSON and the object is empty, which the caller reports as
    // missing labels.
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// What the outside reader of `ext` must show for a format: any one of the names. Pandoc numbers
// a FictionBook's sections from the body's title, so section depth n is h(n+1), and one deeper
// than h6 is a strong paragraph; LibreOffice reads the RTF's headings as sized bold text and its
// lists as marked paragraphs.
QStringList outside_names(const QString& ext, const Paragraph& p) {
    static const std::map<QString, QStringList> names = {
        {"bold", {"strong", "b"}},
        {"italic", {"em", "i"}},
        {"underline", {"u", "ins"}},
        {"strike", {"del", "s", "strike"}},
        {"bulletList", {"ul", "prefix:\u2022"}},
        {"numberedList", {"ol", "prefix:1."}},
        {"alignCenter", {"align.center"}},
        {"alignRight", {"align.right"}},
        {"alignJustify", {"align.justify"}},
        {"quote", {"blockquote", "indent"}},
        {"code", {"pre", "code"}},
    };
    const QString key = p.button.isEmpty() ? p.style : p.button;
    // Only the heading keys h1 to h6 have two characters and start with h; the others go to the
    // table.
    if (key.size() == 2 && key.startsWith('h')) {
        const int level = key.mid(1).toInt();
        // Level 1 becomes h2 and level 5 becomes h6; level 6 would need an h7, so it is expected
        // as strong text.
        if (ext == "fb2")
            return level < 6 ? QStringList{QString("h%1").arg(level + 1)} : QStringList{"strong"};
        if (ext == "rtf") {
            // Expected point sizes by level, from 18 for heading 1 to 8 for heading 6, so h2 gives
            // "size:16pt".
            static const int kPoints[] = {18, 16, 14, 12, 10, 8};
            return {QString("size:%1pt").arg(kPoints[level - 1])};
        }
        return {key};
    }
    // Throws for a key without an entry, so a newly offered format needs a line in the table.
    // alignLeft has none, and the test skips it before calling.
    return names.at(key);
}

// Formats a delivered plug-in offers but loses; reported against those plug-ins.
const std::set<std::pair<QString, QString>> kKnownLosses = {};

// Waits up to five minutes, as a converter can be slow. The returned text is standard output
// alone, and status must not be null because it is written on each call.
QString run_tool(const QString& program, const QStringList& args, int* status) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(300'000);
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST_F(RichToolbar, EveryOfferedFormatSurvivesTheRealWriters) {
    const bool tools = QProcess::execute("sh", {"-c", "command -v pandoc soffice >/dev/null"}) == 0;
    if (!tools) GTEST_SKIP() << "needs pandoc and soffice";
    for (const char* ext : {"epub", "fb2", "rtf"}) {
        SCOPED_TRACE(ext);
        PluginRichCodec codec(plugin(ext), ext);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString("formats.") + ext);
        std::vector<Paragraph> paragraphs;
        {
            // The writing tab lives in its own scope and is gone before the file is opened again,
            // so what the second tab shows comes from the file.
            RichEditorWidget tab(&codec, *manager_, nullptr);
            paragraphs = offered(tab);
            QTextCursor cursor(tab.document());
            for (size_t i = 0; i < paragraphs.size(); ++i) {
                // A new document already has one empty block, so blocks are added from the second
                // label on and block i holds paragraph i. The empty formats keep a block from
                // inheriting from the one before.
                if (i > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                cursor.insertText(paragraphs[i].label);
            }
            // Formats come after all the text is in place, so no label is typed with the format of
            // its neighbour.
            for (size_t i = 0; i < paragraphs.size(); ++i) apply(tab, int(i), paragraphs[i]);
            ASSERT_TRUE(tab.save_as(path.toStdWString()));
            EXPECT_FALSE(tab.is_dirty());
        }
        RichEditorWidget reopened(&codec, *manager_, nullptr);
        // The load continues in chunks after it returns, so the event loop runs until it is done;
        // searching earlier could miss labels.
        ASSERT_TRUE(reopened.load(path.toStdWString()));
        while (reopened.loading()) QCoreApplication::processEvents();
        for (const Paragraph& p : paragraphs) {
            SCOPED_TRACE(p.label.toStdString());
            const QTextCursor found = reopened.document()->find(p.label);
            ASSERT_FALSE(found.isNull());
            QTextCursor inside(reopened.document());
            // Two characters into the label the cursor takes its format from the label's own text,
            // not from the paragraph's edge.
            inside.setPosition(found.selectionStart() + 2);
            reopened.page()->setTextCursor(inside);
            if (kKnownLosses.count({QString(ext), p.button})) {
                std::printf("known loss: %s %s\n", ext, qPrintable(p.button));
            } else if (!p.button.isEmpty())
                EXPECT_TRUE(button(reopened, p.button)->isChecked());
            else
                EXPECT_EQ(p.style,
                          reopened.style_combo()->currentData(Qt::UserRole + 1).toString());
        }

        int status = 0;
        QString html;
        // soffice writes its result to a file named after the input, formats.xhtml, while pandoc
        // prints it; both end up in html.
        if (QString(ext) == "rtf") {
            run_tool("soffice",
                     {"--headless", "--convert-to", "xhtml", "--outdir", dir.path(), path},
                     &status);
            QFile out(dir.filePath("formats.xhtml"));
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            html = QString::fromUtf8(out.readAll());
        } else {
            html = run_tool("pandoc", {"-f", ext, "-t", "html", path}, &status);
        }
        ASSERT_EQ(0, status);
        {
            QDir().mkpath(QEL_APP_TEST_OUTPUT);
            // QFile::copy does not overwrite, so the copy from an earlier run is removed first.
            // The book and its converted HTML are kept outside the temporary directory, where they
            // can be looked at after a failure.
            QFile::remove(QString(QEL_APP_TEST_OUTPUT "/rich-formats.") + ext);
            QFile::copy(path, QString(QEL_APP_TEST_OUTPUT "/rich-formats.") + ext);
            QFile out(QString(QEL_APP_TEST_OUTPUT "/rich-formats-%1.html").arg(ext));
            if (out.open(QIODevice::WriteOnly)) out.write(html.toUtf8());
        }
        const QJsonObject around = elements_around(html);
        // In the converted HTML, centre, right and justify are checked for rtf alone, and left is
        // passed over for all three formats.
        for (const Paragraph& p : paragraphs) {
            SCOPED_TRACE(p.label.toStdString());
            // Alignment is no element pandoc keeps; the reopened tab showed it above.
            if ((QString(ext) != "rtf" && p.button.startsWith("align")) || p.button == "alignLeft")
                continue;
            const QJsonArray names = around.value(p.label).toArray();
            ASSERT_FALSE(names.isEmpty()) << "the label is missing";
            bool any = false;
            // One of the accepted names is enough, as the outside readers may express the same
            // format by different elements; on failure the names found are printed.
            for (const QString& n : outside_names(ext, p)) any = any || names.contains(n);
            EXPECT_TRUE(any) << QJsonDocument(names).toJson(QJsonDocument::Compact).toStdString();
        }
    }
}

}  // namespace qel_app::test
