// The plug-ins panel: its groups and empty notes, the widgets of one row, the switch reporting the
// user's choice, rebuilding on theme changes (deferred while hidden), its width at the side panel's
// 270 pixels, and its looks in each theme.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "app/frame/HelpContext.h"
#include "app/settings/ElidedLabel.h"
#include "app/settings/PluginRow.h"
#include "app/settings/PluginsPanel.h"
#include "app/settings/ToggleSwitch.h"
#include "editor/PluginManager.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// Within a few units per channel, naming both colours when not.
::testing::AssertionResult same_color(const QColor& want, const QColor& got, int tolerance = 3) {
    // The result is an AssertionResult and not a bool, so that EXPECT_TRUE prints both colours.
    // Callers raise the tolerance to 8 for icon pixels.
    if (near(want, got, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "want " << want.name().toStdString() << ", got " << got.name().toStdString();
}

// A single character, so chopped(1) takes the whole mark off a shortened text.
const QChar kEllipsis(0x2026);

// Runs the deletions a rebuild scheduled, so only the shown widgets remain.
void flush() {
    // A null receiver stands for all objects. Without this step a search by object name could
    // still find widgets of the previous build that are waiting for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Collects label texts by object name. For an ElidedLabel the full text is taken, so the result
// does not depend on how much fits the panel's width.
QStringList texts(const QWidget& root, const QString& name) {
    QStringList found;
    for (const QLabel* label : root.findChildren<QLabel*>(name)) {
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        found << (elided != nullptr ? elided->full_text() : label->text());
    }
    return found;
}

// Tests index this list and so rely on the rows being found in display order. The pointers last
// until the next rebuild deletes the rows; fetch them again after one.
QList<PluginRow*> rows_of(const PluginsPanel& panel) {
    return panel.findChildren<PluginRow*>(QStringLiteral("pluginRow"));
}

QStringList names(const PluginsPanel& panel) {
    QStringList found;
    for (const PluginRow* row : rows_of(panel)) found << row->info().name;
    return found;
}

// One line per row: name, version chip, kind line, then the switch's state or the badge.
QStringList dump_rows(const PluginsPanel& panel) {
    QStringList lines;
    for (const PluginRow* row : rows_of(panel)) {
        QString line = row->info().name + " | " + row->info().version + " | " + row->meta_text() +
                       " | ";
        // A row with both a switch and a badge would print both words run together, such as
        // "oncore", so the exact strings compared later also show that a row has just one of them.
        if (row->toggle() != nullptr) line += row->toggle()->isChecked() ? "on" : "off";
        if (!row->parts().badge.isEmpty()) line += row->badge();
        lines << line;
    }
    return lines;
}

// Rows without a switch are skipped, so an index here is not a row index: a list of two native
// rows and a web row gives two switches.
QList<ToggleSwitch*> switches(const PluginsPanel& panel) {
    QList<ToggleSwitch*> found;
    for (const PluginRow* row : rows_of(panel))
        if (row->toggle() != nullptr) found << row->toggle();
    return found;
}

PluginRowInfo row_of(const QString& id, const QString& name, bool enabled = true) {
    PluginRowInfo row;
    row.id = id;
    row.name = name;
    row.version = QStringLiteral("1.0.0");
    row.meta = QStringLiteral("tool");
    row.enabled = enabled;
    return row;
}

// The colour of an icon's most opaque pixel.
QColor icon_color(const QLabel* label) {
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at alpha 0 and changes only for a strictly higher alpha, so the first of several
    // equally opaque pixels wins. An image with nothing painted gives black, because the alpha is
    // forced to 255 at the end.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    best.setAlpha(255);
    return best;
}

// The icon label of a group head: the first label that carries a pixmap.
const QLabel* icon_of(const QWidget* parent) {
    // Gives null when no label has a pixmap. icon_color uses the pointer unchecked, so pass a
    // parent that has an icon.
    for (const QLabel* label : parent->findChildren<QLabel*>())
        if (!label->pixmap().isNull()) return label;
    return nullptr;
}

// The colour a row's icon is painted in: of the icon's pixels in a grab of the row, the one
// farthest from the row's background.
QColor row_icon_color(PluginRow* row) {
    const Grab grab(row);
    const QRect icon = row->parts().icon;
    // The background is sampled 4 pixels left of the icon, so that strip of the row must stay
    // unpainted.
    const QColor under = grab.pixel(icon.left() - 4, icon.top());
    // Sum of the channel differences. Smoothed edge pixels lie between background and icon colour
    // and so score lower: on white, (76, 141, 255) scores 179 + 114 + 0 = 293, its half-covered
    // edge about 146.
    const auto distance = [&under](const QColor& c) {
        return std::abs(c.red() - under.red()) + std::abs(c.green() - under.green()) +
               std::abs(c.blue() - under.blue());
    };
    // The search starts from the background at distance 0, so an icon that was not painted returns
    // the background and the caller's comparison fails.
    QColor best = under;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            if (distance(grab.pixel(x, y)) > distance(best)) best = grab.pixel(x, y);
    return best;
}

// Counts the group and row widgets a rebuild makes: each is made a child of the panel first.
class ChildCounter : public QObject {
  public:
    // A running total that is not reset; the test compares it after each step.
    int added = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // ChildAdded goes to the direct parent only, so labels and switches inside a row are not
        // counted. The child may still be under construction at this point, so nothing beyond
        // isWidgetType is asked of it.
        if (event->type() == QEvent::ChildAdded &&
            static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++added;
        // False lets the event go on to the panel, which must work as usual while being counted.
        return false;
    }
};

TEST(PluginsPanel, GroupsAndTheirEmptyNotes) {
    PluginsPanel panel;
    EXPECT_EQ(QStringList{"Plugins"}, texts(panel, "pluginHead"));
    const auto context = help_context_of(&panel);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ("90-plugins/plugins-panel", context->slug.toStdString());
    EXPECT_TRUE(context->anchor.isEmpty());
    const auto* scroll = panel.findChild<QScrollArea*>(QStringLiteral("pluginScroll"));
    ASSERT_NE(nullptr, scroll);
    EXPECT_EQ(Qt::ScrollBarAlwaysOff, scroll->horizontalScrollBarPolicy());
    EXPECT_TRUE(texts(panel, "pluginGroupTitle").isEmpty()) << "no groups before the rows";

    // An empty list still builds both groups, each with its note; before the first set_rows call
    // there are no groups at all.
    panel.set_rows({});
    flush();
    EXPECT_EQ((QStringList{"TRUSTED  ·  native · C ABI v1", "SANDBOXED  ·  WASM · isolated"}),
              texts(panel, "pluginGroupTitle"));
    EXPECT_EQ((QStringList{"No plugins loaded", "WASM tier not available yet"}),
              texts(panel, "pluginEmpty"));

    PluginRowInfo boxed = row_of("com.test.boxed", "Boxed");
    boxed.sandboxed = true;
    // The sandboxed row is passed first on purpose: the panel has to order by group, not by input.
    panel.set_rows({boxed, row_of("com.test.native", "Native")});
    flush();
    EXPECT_TRUE(texts(panel, "pluginEmpty").isEmpty());
    EXPECT_EQ((QStringList{"Native", "Boxed"}), names(panel)) << "trusted first";
    EXPECT_EQ(2, panel.findChildren<QWidget*>(QStringLiteral("pluginGroupHead")).size());
}

TEST(PluginsPanel, RowsOfRealAndFixturePlugins) {
    editor::PluginManager host;
    QList<PluginRowInfo> rows;
    const std::pair<const char*, bool> loaded[] = {
        {"libcodec_csv.so", true}, {"libtree_highlight.so", true}, {"libgit_status.so", false}};
    for (const auto& [library, enabled] : loaded) {
        const auto* plugin = host.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / library);
        ASSERT_NE(nullptr, plugin) << library;
        rows << native_plugin_row(plugin->info, enabled);
    }
    EditorPluginInfo bare{};
    // A record without name, version, id or capabilities gives empty texts, a dash and the badge,
    // which dump_rows prints as " |  | — | core".
    rows << native_plugin_row(&bare, true);
    rows << web_plugin_row(QJsonObject{
        {"id", "org.qel.webpaint"}, {"name", "WebView Renderer"}, {"version", "1.0.0"}});
    PluginsPanel panel;
    panel.set_rows(rows);
    // No flush is needed, because this panel has been filled just once and has no older rows to
    // drop.
    const QStringList lines = dump_rows(panel);
    ASSERT_EQ(5, lines.size()) << lines.join('\n').toStdString();
    EXPECT_EQ(
        "CSV / TSV | 1.0.0 | .csv .tsv  ·  CSV and TSV reader/writer with row/column "
        "highlighting. | on",
        lines[0].toStdString());
    // This plug-in has neither version nor description: the version part stays empty and the kind
    // line ends without the "  ·  " that otherwise leads to the description.
    EXPECT_TRUE(lines[1].startsWith("Tree highlighter |  | syntax: c, h, cc, cpp, "));
    EXPECT_TRUE(lines[1].endsWith(", md, markdown | on")) << lines[1].toStdString();
    EXPECT_EQ(
        "Git | 1.0.0 | version control  ·  Version control through the git command line. "
        "| off",
        lines[2].toStdString());
    EXPECT_EQ(" |  | — | core", lines[3].toStdString());
    EXPECT_EQ("WebView Renderer | 1.0.0 | web preview | core", lines[4].toStdString());
}

TEST(PluginsPanel, AFlipEmitsOnceUpdatesEveryRowOfItsIdAndSurvivesARebuild) {
    PluginsPanel panel;
    // The first and third rows share an id, so a click on one has to change the stored state of
    // both, with a single signal.
    panel.set_rows({row_of("com.a", "A"), row_of("com.b", "B"), row_of("com.a", "A again")});
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &PluginsPanel::pluginToggled);
    const QList<ToggleSwitch*> before = switches(panel);
    ASSERT_EQ(3, before.size());
    QTest::mouseClick(before[0], Qt::LeftButton, {}, QPoint(17, 9));
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ("com.a", spy.at(0).at(0).toString());
    EXPECT_FALSE(spy.at(0).at(1).toBool());
    // The panel's own row data must change along with the switch, since a later rebuild makes the
    // new switches from it.
    EXPECT_EQ(
        (QList<bool>{false, true, false}),
        (QList<bool>{panel.rows()[0].enabled, panel.rows()[1].enabled, panel.rows()[2].enabled}));
    // The panel does not rebuild on a flip: the switch that was clicked stays.
    const QPointer<ToggleSwitch> clicked = before[0];
    // A rebuild caused by the click would have scheduled the old switch for deletion. Running
    // those deletions now would turn the QPointer null.
    flush();
    EXPECT_FALSE(clicked.isNull());

    // The new switches are made from the stored rows. Setting their initial state must not count
    // as a user's flip, hence still one signal below.
    panel.rebuild();
    flush();
    const QList<ToggleSwitch*> after = switches(panel);
    ASSERT_EQ(3, after.size());
    EXPECT_EQ((QList<bool>{false, true, false}),
              (QList<bool>{after[0]->isChecked(), after[1]->isChecked(), after[2]->isChecked()}));
    EXPECT_EQ(1, spy.count()) << "a rebuild reports nothing";
}

TEST(PluginsPanel, AThemeChangeWhileHiddenRebuildsOnceAtTheNextShow) {
    TempSettings settings;
    PluginsPanel panel;
    panel.set_rows({row_of("com.a", "A")});
    // The first build is finished before the counter is installed, so the count starts at the
    // theme changes.
    flush();
    ChildCounter counter;
    panel.installEventFilter(&counter);
    const QString dark_sheet = panel.styleSheet();
    // Two changes while hidden: the panel has to remember that it is out of date, not how often,
    // and take the last theme when shown.
    use_theme("slate", "light");
    const ThemeManager& theme = use_theme("graphite", "dark");
    EXPECT_EQ(0, counter.added);
    EXPECT_EQ(dark_sheet, panel.styleSheet());

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The group without rows is built too, so one rebuild adds 3 widgets; one rebuild per missed
    // change would add 6.
    EXPECT_EQ(3, counter.added) << "two groups and one row, once";
    EXPECT_TRUE(panel.styleSheet().contains(theme.panel.name()));
    // The row of the old build has to be gone before findChild, which could otherwise return it
    // and its old colours.
    flush();
    PluginRow* row = panel.findChild<PluginRow*>(QStringLiteral("pluginRow"));
    ASSERT_NE(nullptr, row);
    EXPECT_TRUE(same_color(theme.accent, row_icon_color(row), 8));
    panel.hide();
    panel.show();
    // Showing the panel again without a theme change in between must not build anything.
    EXPECT_EQ(3, counter.added);
    // Shown, a change rebuilds at once.
    restore_default_theme();
    // Read straight after the change with no event loop run in between, so a rebuild put off to a
    // later event would still show 3 here.
    EXPECT_EQ(6, counter.added);
}

TEST(PluginsPanel, AtTheSidePanelsWidthLongTextsAreElidedAndNothingScrollsSideways) {
    // Sixty wide letters and a 200-letter description cannot fit into 270 pixels, which forces
    // both texts to be shortened.
    PluginRowInfo row = row_of("com.long", QString(60, QLatin1Char('N')));
    row.description = QString(200, QLatin1Char('d'));
    PluginsPanel panel;
    panel.set_rows({row});
    panel.resize(270, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto* scroll = panel.findChild<QScrollArea*>(QStringLiteral("pluginScroll"));
    ASSERT_NE(nullptr, scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    const PluginRow* shown = rows_of(panel).value(0);
    ASSERT_NE(nullptr, shown);
    const PluginRow::Parts& parts = shown->parts();
    EXPECT_TRUE(parts.shown_name.endsWith(kEllipsis)) << parts.shown_name.toStdString();
    EXPECT_TRUE(parts.shown_meta.endsWith(kEllipsis)) << parts.shown_meta.toStdString();
    // The shown line is the kind, the separator and the cut description, as in "tool  ·  ddd…".
    // section(…, 1) drops the kind, chopped(1) drops the ellipsis, and what remains must be the
    // start of the full description.
    EXPECT_TRUE(shown->info().description.startsWith(
        parts.shown_meta.section(QStringLiteral("  ·  "), 1).chopped(1)));
    // 270 - 10 - 34 - 8 = 218: the right margin, the switch and the gap before it are off limits
    // to name, chip and kind line.
    for (const QRect& part : {parts.name, parts.chip, parts.meta})
        EXPECT_LE(shown->mapTo(&panel, part.topRight()).x(), 270 - 10 - 34 - 8);
    EXPECT_LT(shown->parts().chip.right(), switches(panel).value(0)->x()) << "the chip stays";
    const ToggleSwitch* toggle = switches(panel).value(0);
    ASSERT_NE(nullptr, toggle);
    // The point at x = width lies just past the switch's last pixel, so it must map to 260,
    // leaving a margin of 10.
    EXPECT_EQ(270 - 10, toggle->mapTo(&panel, QPoint(toggle->width(), 0)).x());
}

// Group heads in `accentDim`, the icons in `add`, `warn` and `accent`, the switch track `accent`
// on and `elevated` with a `border` ring off.
TEST(PluginsPanelLooks, GrabsInEachTheme) {
    TempSettings settings;
    PluginRowInfo web = web_plugin_row(QJsonObject{
        {"id", "org.qel.webpaint"}, {"name", "WebView Renderer"}, {"version", "1.0.0"}});
    PluginRowInfo csv = row_of("com.editor.codec.csv", "CSV / TSV");
    csv.meta = ".csv .tsv";
    csv.description = "CSV and TSV reader/writer with row/column highlighting.";
    PluginRowInfo git = row_of("org.qel.vcs.git", "Git", false);
    git.meta = "version control";
    git.description = "Version control through the git command line.";
    PluginsPanel panel;
    panel.set_rows({csv, git, web});
    panel.resize(270, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const struct {
        const char* theme;
        const char* scheme;
    } themes[] = {{"slate", "light"}, {"slate", "dark"}, {"graphite", "dark"}};
    for (const auto& t : themes) {
        SCOPED_TRACE(std::string(t.theme) + " " + t.scheme);
        const ThemeManager& theme = use_theme(t.theme, t.scheme);
        // The panel is shown, so each theme change rebuilds it. Heads, rows and switches are
        // therefore looked up anew in every round, after the old ones are deleted.
        flush();
        const Grab grab(&panel);
        grab.save(QStringLiteral("plugins-panel-%1-%2").arg(t.theme, t.scheme));
        // Below the groups: what the rows are painted on.
        const QColor under = grab.pixel(135, 390);
        const QList<QWidget*> heads = panel.findChildren<QWidget*>("pluginGroupHead");
        ASSERT_EQ(2, heads.size());
        const QPoint head = heads[0]->mapTo(&panel, QPoint(200, 3));
        // The theme colour may be translucent, so the expected pixel is that colour laid over the
        // panel background at its own alpha.
        EXPECT_TRUE(same_color(blend(under, theme.accentDim, theme.accentDim.alphaF()),
                               grab.pixel(head.x(), head.y())));
        EXPECT_TRUE(same_color(theme.add, icon_color(icon_of(heads[0])), 8));
        EXPECT_TRUE(same_color(theme.warn, icon_color(icon_of(heads[1])), 8));
        EXPECT_TRUE(same_color(theme.panel, under)) << "the list is on the panel colour";
        PluginRow* row = panel.findChild<PluginRow*>(QStringLiteral("pluginRow"));
        ASSERT_NE(nullptr, row);
        EXPECT_TRUE(same_color(theme.accent, row_icon_color(row), 8));

        const QList<ToggleSwitch*> toggles = switches(panel);
        ASSERT_EQ(2, toggles.size());  // the web row has the badge
        // Two pixels down lies inside the track, clear of its edge, where the other switch has its
        // ring.
        const QPoint on = toggles[0]->mapTo(&panel, QPoint(17, 2));
        EXPECT_TRUE(same_color(blend(under, theme.accent, theme.accent.alphaF()),
                               grab.pixel(on.x(), on.y())));
        // Two layers are worked out in painting order: `elevated` over the panel gives the track,
        // then `border` over that track gives the ring. Row 0 of the switch shows the ring, row 2
        // the bare track.
        const QColor track = blend(under, theme.elevated, theme.elevated.alphaF());
        const QPoint off = toggles[1]->mapTo(&panel, QPoint(17, 0));
        EXPECT_TRUE(same_color(blend(track, theme.border, theme.border.alphaF()),
                               grab.pixel(off.x(), off.y())));
        const QPoint inside = toggles[1]->mapTo(&panel, QPoint(17, 2));
        EXPECT_TRUE(same_color(track, grab.pixel(inside.x(), inside.y())));
    }
    // The theme is shared by the whole process, so later tests would otherwise start in the last
    // one used here.
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
