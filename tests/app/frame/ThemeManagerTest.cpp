/*
 * Tests how the theme manager picks a theme from the settings, switches it, takes in plug-in
 * themes, and passes the result on as palette, syntax colours and style sheets. Each test gets a
 * manager and a settings folder of its own from the fixture; the usual path is load_settings,
 * register_themes, then a setter, followed by checks of the choice string, the number of signals
 * and the INI file. The application object is shared between tests, so the fixture takes the
 * program's own manager out of its event filters and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/frame/TokenTheme.h"
#include "app/frame/UiThemeDocument.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/frame/ThemeTestSupport.h"
#include "tests/app/frame/WarningCounter.h"

using namespace qel_app;

namespace {

struct SchemeSpec {
    const char* id;
    const char* kind;
    // Differs from scheme to scheme, so that a test can tell by the accent which one is shown.
    const char* accent;
};

// A plug-in theme whose schemes are Slate dark with their own accent.
ThemeDocument plugin_theme(const char* id, std::initializer_list<SchemeSpec> schemes,
                           const char* base = "slate", const QJsonObject& syn = {}) {
    QFile slate(QStringLiteral(":/themes/ui-slate.json"));
    EXPECT_TRUE(slate.open(QIODevice::ReadOnly));
    const QJsonObject colours =
        QJsonDocument::fromJson(slate.readAll()).object().value("dark").toObject();
    QJsonArray list;
    for (const SchemeSpec& s : schemes) {
        QJsonObject scheme = colours;
        scheme.insert("id", s.id);
        scheme.insert("kind", s.kind);
        scheme.insert("name", QStringLiteral("%1 name").arg(s.id));
        scheme.insert(
            "i18n", QJsonObject{{"ru", QJsonObject{{"name", QStringLiteral("ru %1").arg(s.id)}}}});
        scheme.insert("accent", s.accent);
        // Left out when none is given, so that the scheme counts as one without syntax colours of
        // its own.
        if (!syn.isEmpty()) scheme.insert("syn", syn);
        list.append(scheme);
    }
    const QJsonObject root{{"id", id},
                           {"name", QStringLiteral("%1 theme").arg(id)},
                           {"description", QStringLiteral("about %1").arg(id)},
                           {"base", base},
                           {"schemes", list}};
    QString error;
    // Goes through the real parser, so these themes obey the same rules as a plug-in's file.
    std::optional<ThemeDocument> doc = parse_theme_document(QJsonDocument(root).toJson(), &error);
    EXPECT_TRUE(doc) << error.toStdString();
    // A failed parse is reported above and yields an empty theme, because a function returning a
    // value cannot use ASSERT.
    return doc ? *doc : ThemeDocument{};
}

// One light scheme and two dark ones. The order matters: night is the first dark one and is what a
// choice by kind gives, deep has to be named.
ThemeDocument ocean() {
    return plugin_theme(
        "ocean",
        {{"day", "light", "#000001"}, {"night", "dark", "#000002"}, {"deep", "dark", "#000003"}});
}

class ThemeManagerTest : public ::testing::Test {
  protected:
    // The program's own manager, once another test has applied it, styles every new window too:
    // it stays out of the way of the manager under test.
    void SetUp() override {
        qApp->removeEventFilter(&ThemeManager::instance());
        // The `settings` member exists by now, so this manager works on the temporary folder.
        tm = std::make_unique<ThemeManager>();
    }
    void TearDown() override {
        // The manager under test goes first, before the program's own one is put back.
        tm.reset();
        set_ui_theme_resource_dir({});
        // A style sheet that is not empty shows that the program's manager has been applied
        // before; one that never was is not installed.
        if (!ThemeManager::instance().application_style_sheet().isEmpty())
            qApp->installEventFilter(&ThemeManager::instance());
    }

    // Puts the current and the pending ids and both flags into one line, so that one comparison
    // covers the state; the flags print as 0 or 1.
    QString choice() const {
        return QStringLiteral("%1/%2 light=%3 graphite=%4 pending=%5/%6")
            .arg(tm->theme_id, tm->scheme_id)
            .arg(tm->is_light)
            .arg(tm->base_graphite)
            .arg(tm->pending_theme_id, tm->pending_scheme_id);
    }
    void store(const char* direction, const char* mode) {
        settings.write_ini(QByteArray("[appearance]\ndirection=") + direction + "\nmode=" + mode +
                           "\n");
    }

    // Declared before `tm`, so it is destroyed after the manager that uses the folder.
    test::TempSettings settings;
    std::unique_ptr<ThemeManager> tm;
};

TEST_F(ThemeManagerTest, LoadSettingsChoosesAndRemembersPendingIds) {
    // An id that is not built in shows Slate for now and is kept as pending. The mode still
    // decides the kind meanwhile: "light" shows slate/light, an unknown mode such as "deep" the
    // dark one. Ids are matched with their case, so "Graphite" waits like a plug-in's id.
    const struct {
        const char* direction;  // nullptr: empty settings
        const char* mode;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "slate/dark light=0 graphite=0 pending=/"},
        {"graphite", "light", "graphite/light light=1 graphite=1 pending=/"},
        {"slate", "light", "slate/light light=1 graphite=0 pending=/"},
        {"ocean", "deep", "slate/dark light=0 graphite=0 pending=ocean/deep"},
        {"ocean", "light", "slate/light light=1 graphite=0 pending=ocean/light"},
        {"Graphite", "dark", "slate/dark light=0 graphite=0 pending=Graphite/dark"},
    };
    for (const auto& c : cases) {
        tm = std::make_unique<ThemeManager>();
        // Its constructor redirects QSettings again, so the latest folder counts and the fixture's
        // is not used in this loop.
        test::TempSettings own;
        if (c.direction != nullptr) {
            own.write_ini(QByteArray("[appearance]\ndirection=") + c.direction +
                          "\nmode=" + c.mode + "\n");
        }
        const QByteArray before = own.read_ini();
        // Connected before loading, because the signal counted below is the one load_settings
        // sends.
        QSignalSpy changed(tm.get(), &ThemeManager::themeChanged);
        tm->load_settings();
        EXPECT_EQ(QString::fromLatin1(c.expected), choice());
        EXPECT_EQ(1, changed.count());
        EXPECT_EQ(before, own.read_ini()) << "load_settings writes nothing";
        // Reading empty settings must not create the file either.
        EXPECT_EQ(c.direction == nullptr, !QFile::exists(own.conf_path()));
    }
}

TEST_F(ThemeManagerTest, PendingPluginChoiceWaitsForTheFirstRegistration) {
    // "sepia" is not a scheme of the theme. The kind shown so far then decides: dark gives night,
    // the first dark scheme, although day is listed first. With no dark scheme at all, the light
    // one is taken and the kind changes with it.
    const struct {
        const char* mode;
        std::function<ThemeDocument()> theme;
        const char* expected;
    } cases[] = {
        {"deep", ocean, "ocean/deep light=0 graphite=0 pending=/"},
        {"sepia", ocean, "ocean/night light=0 graphite=0 pending=/"},
        {"sepia",
         [] {
             return plugin_theme("ocean", {{"day", "light", "#000001"}}, "graphite");
         },
         "ocean/day light=1 graphite=1 pending=/"},
    };
    for (const auto& c : cases) {
        tm = std::make_unique<ThemeManager>();
        test::TempSettings own;
        own.write_ini(QByteArray("[appearance]\ndirection=ocean\nmode=") + c.mode + "\n");
        const QByteArray before = own.read_ini();
        tm->load_settings();
        QSignalSpy changed(tm.get(), &ThemeManager::themeChanged);
        QSignalSpy listed(tm.get(), &ThemeManager::themesChanged);
        // The pending choice is applied with one theme signal and one list signal. It is not
        // written back, so an unknown mode stays in the file as the user had it.
        tm->register_themes({c.theme()});
        EXPECT_EQ(QString::fromLatin1(c.expected), choice());
        EXPECT_EQ(1, changed.count());
        EXPECT_EQ(1, listed.count());
        EXPECT_EQ(before, own.read_ini()) << "nothing saved";
    }
    // These two look at the last row: the accent of day, and Graphite's row height from the base.
    EXPECT_EQ(QColor(0, 0, 1), tm->accent);
    EXPECT_EQ(20, tm->rowH) << "the base's metrics";
}

TEST_F(ThemeManagerTest, PendingChoiceIsConsumedByAnyRegistration) {
    store("ocean", "night");
    tm->load_settings();
    // Even an empty list uses up the pending choice, so the theme arriving in the next call is
    // offered but not shown.
    tm->register_themes({});
    EXPECT_EQ(QStringLiteral("slate/dark light=0 graphite=0 pending=/"), choice());
    tm->register_themes({ocean()});
    EXPECT_EQ(QStringLiteral("slate/dark light=0 graphite=0 pending=/"), choice());
    // The file keeps the choice, so the next load can ask for it again.
    EXPECT_TRUE(settings.read_ini().contains("direction=ocean")) << "stored ids stay";
}

TEST_F(ThemeManagerTest, SettersIgnoreWhatIsNotOfferedOrCurrent) {
    tm->load_settings();
    tm->register_themes({plugin_theme("nightonly", {{"n1", "dark", "#000004"}})});
    QSignalSpy changed(tm.get(), &ThemeManager::themeChanged);
    // These calls name what is already current, or something that is not there; an index such as 7
    // is ignored in the same way. None of them may send a signal or save.
    tm->set_theme(QStringLiteral("slate"));
    tm->set_theme(QStringLiteral("unknown"));
    tm->set_scheme(QStringLiteral("dark"));
    tm->set_scheme(QStringLiteral("sepia"));
    tm->set_kind(0);
    tm->set_builtin_theme(0);
    tm->set_builtin_theme(7);
    EXPECT_EQ(0, changed.count());
    // No file at all is the proof that nothing was saved, since the folder started empty.
    EXPECT_FALSE(QFile::exists(settings.conf_path()));

    tm->set_theme(QStringLiteral("nightonly"));
    ASSERT_EQ(1, changed.count());
    tm->set_kind(1);                          // no light scheme
    tm->set_scheme(QStringLiteral("light"));  // not one of its schemes
    tm->set_theme(QStringLiteral("nightonly"));
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ(QStringLiteral("nightonly/n1 light=0 graphite=0 pending=/"), choice());
}

TEST_F(ThemeManagerTest, SwitchesApplyOnceAndSave) {
    tm->load_settings();
    tm->register_themes({ocean()});
    // Connected after loading and registering, so that it counts the switches alone.
    QSignalSpy changed(tm.get(), &ThemeManager::themeChanged);
    // Each step starts from the state the one before left. Changing the theme keeps the kind: from
    // graphite/light, "ocean" opens day, and from day the built-in theme comes back as
    // slate/light. Changing the kind inside ocean takes its first scheme of that kind, hence night
    // and not deep.
    const struct {
        std::function<void()> step;
        const char* expected;
        const char* saved;
    } steps[] = {
        {[&] { tm->set_builtin_theme(1); }, "graphite/dark light=0 graphite=1 pending=/",
         "direction=graphite\nmode=dark"},
        {[&] { tm->set_kind(1); }, "graphite/light light=1 graphite=1 pending=/",
         "direction=graphite\nmode=light"},
        {[&] { tm->set_theme("ocean"); }, "ocean/day light=1 graphite=0 pending=/",
         "direction=ocean\nmode=day"},
        {[&] { tm->set_kind(0); }, "ocean/night light=0 graphite=0 pending=/",
         "direction=ocean\nmode=night"},
        {[&] { tm->set_scheme("deep"); }, "ocean/deep light=0 graphite=0 pending=/",
         "direction=ocean\nmode=deep"},
        {[&] { tm->set_scheme("day"); }, "ocean/day light=1 graphite=0 pending=/",
         "direction=ocean\nmode=day"},
        {[&] { tm->set_builtin_theme(0); }, "slate/light light=1 graphite=0 pending=/",
         "direction=slate\nmode=light"},
    };
    int expected_signals = 0;
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(QString::fromLatin1(s.expected), choice());
        // Exactly one signal a step, even where the theme, the scheme and the kind change
        // together.
        EXPECT_EQ(++expected_signals, changed.count()) << s.expected;
        // The file is read straight after the step, so a setter has to have its values on disk
        // when it returns. The keys are stored in alphabetical order, which puts the two lines
        // next to each other.
        EXPECT_TRUE(settings.read_ini().contains(s.saved)) << s.expected;
    }
}

TEST_F(ThemeManagerTest, PluginSchemeShowsItsColoursOnTheBaseMetricsWithItsSyntax) {
    QJsonObject syn;
    // Fills in all the classes, because a theme with a partial syntax block is not registered.
    for (int c = 0; c < kSyntaxClassCount; ++c) {
        syn.insert(QLatin1String(syntax_class_key(c)), QJsonObject{{"color", "#0000aa"}});
    }
    tm->load_settings();
    tm->register_themes({plugin_theme("mint", {{"m", "dark", "#00ff00"}}, "graphite", syn)});
    tm->set_theme(QStringLiteral("mint"));
    EXPECT_EQ(QColor(0, 255, 0), tm->accent);
    // The colour lines are cut off as in the resource tests; what remains must be Graphite's
    // metrics followed by the scheme's own syntax text.
    EXPECT_EQ(QStringLiteral("metrics 20 12.5 12 32 3 44 19 22\ndense\nIBM Plex Mono, "
                             "ui-monospace, monospace\nwin\n") +
                  QString::fromUtf8(tm->syn),
              test::dump(*tm).section(QLatin1Char('\n'), UiTheme::kColorSlots));
    // syntax_token_format knows nothing of `tm`, so showing a scheme has to update the shared
    // syntax colours as well.
    EXPECT_EQ(QColor(0, 0, 0xaa), syntax_token_format(2, QPalette()).color);
    EXPECT_TRUE(syntax_token_format(2, QPalette()).bold) << "flags keep the defaults";

    tm->set_builtin_theme(0);
    // Leaving the plug-in theme must bring back the built-in syntax colours, one set for each
    // kind.
    EXPECT_EQ(QColor(0x56, 0x9c, 0xd6), syntax_token_format(2, QPalette()).color);
    tm->set_kind(1);
    EXPECT_EQ(QColor(0, 0, 0xff), syntax_token_format(2, QPalette()).color);
}

TEST_F(ThemeManagerTest, RegistrationSkipsReservedDuplicateEmptyAndIncompleteThemes) {
    tm->load_settings();
    ThemeDocument empty = ocean();
    empty.id = QStringLiteral("empty");
    // Cleared after parsing, since the parser itself refuses a theme without schemes.
    empty.schemes.clear();
    QJsonObject partial_syn{{"keyword", QJsonObject{{"color", "#ffffff"}}}};
    test::WarningCounter warnings;
    // Four of the six are refused: "slate" is reserved, the second "ocean" is taken, "empty" has
    // no schemes, and "half" defines one syntax class of 16. One bad theme does not hold up the
    // others, so the first "ocean" and "sun" are registered.
    tm->register_themes({plugin_theme("slate", {{"x", "dark", "#000005"}}), ocean(),
                         plugin_theme("ocean", {{"y", "dark", "#000006"}}), empty,
                         plugin_theme("half", {{"z", "dark", "#000007"}}, "slate", partial_syn),
                         plugin_theme("sun", {{"s", "light", "#000008"}})});
    EXPECT_EQ(4, warnings.count());
    // "half" is the last one refused, so its warning is the one kept.
    EXPECT_EQ(QStringLiteral("theme 'half' skipped: its id is reserved or already taken, it has no "
                             "schemes, or its syntax theme does not define all 16 classes"),
              warnings.last());

    QStringList listed;
    // The scheme names follow the language asked for, while the theme names stay plain because
    // these documents translate only their schemes.
    for (const ThemeInfo& t : tm->themes(QStringLiteral("ru"))) {
        QStringList schemes;
        for (const SchemeInfo& s : t.schemes)
            schemes << QStringLiteral("%1:%2:%3").arg(s.id, s.name).arg(s.is_light);
        listed << QStringLiteral("%1 %2 [%3] %4 %5")
                      .arg(t.id, t.name, t.description)
                      .arg(t.builtin)
                      .arg(schemes.join(QLatin1Char(',')));
    }
    // The built-in themes come first and their schemes carry no name, just an id. The extra
    // parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ((QStringList{
                  "slate Slate [] 1 light::1,dark::0", "graphite Graphite [] 1 light::1,dark::0",
                  "ocean ocean theme [about ocean] 0 day:ru day:1,night:ru night:0,deep:ru deep:0",
                  "sun sun theme [about sun] 0 s:ru s:1"}),
              listed);
    // The text lists the plug-in themes alone, each with its description behind a dash.
    EXPECT_EQ(QStringLiteral(" · ocean theme — about ocean · sun theme — about sun"),
              theme_list_text(tm->themes(QString())));
    // The first "ocean" stays: its day scheme has accent 000001, the refused one would show
    // 000006.
    EXPECT_EQ(QColor(0, 0, 1), tm->find_theme(QStringLiteral("ocean"))->schemes[0].ui.accent);
    EXPECT_EQ(nullptr, tm->find_theme(QStringLiteral("half")));
}

TEST_F(ThemeManagerTest, VanishedPluginThemeFallsBackToSlateInTheSameKind) {
    for (const char* scheme : {"day", "deep"}) {
        tm = std::make_unique<ThemeManager>();
        tm->load_settings();
        tm->register_themes({ocean()});
        tm->set_theme(QStringLiteral("ocean"));
        tm->set_scheme(QString::fromLatin1(scheme));
        // Read before the theme vanishes, since the fallback has to end up in this kind.
        const bool light = tm->is_light;
        QSignalSpy changed(tm.get(), &ThemeManager::themeChanged);
        tm->register_themes({ocean()});  // still there: nothing happens
        EXPECT_EQ(0, changed.count());
        // A registration replaces the whole plug-in list, so ocean is gone although nobody removed
        // it by name.
        tm->register_themes({plugin_theme("other", {{"o", "dark", "#000009"}})});
        EXPECT_EQ(1, changed.count());
        EXPECT_EQ(QStringLiteral("slate/%1 light=%2 graphite=0 pending=/")
                      .arg(light ? "light" : "dark")
                      .arg(light),
                  choice());
        // Unlike a pending choice, which leaves the file alone, this fallback is saved and
        // replaces the stored ocean.
        EXPECT_TRUE(settings.read_ini().contains(QByteArray("direction=slate\nmode=") +
                                                 (light ? "light" : "dark")));
    }
}

TEST_F(ThemeManagerTest, UnreadableGraphiteShowsSlateUnderTheGraphiteBase) {
    QTemporaryDir empty;
    set_ui_theme_resource_dir(empty.path());
    test::WarningCounter warnings;
    // Works without load_settings: a new manager starts at slate/dark. The ids and the graphite
    // flag follow the request, while the colours and metrics come from Slate because the folder
    // holds no file.
    tm->set_builtin_theme(1);
    EXPECT_EQ(QStringLiteral("graphite/dark light=0 graphite=1 pending=/"), choice());
    EXPECT_EQ(test::dump(builtin_ui_theme(false)), test::dump(*tm));
    EXPECT_EQ(1, warnings.count());
}

TEST_F(ThemeManagerTest, PaletteRoles) {
    const UiTheme ui = builtin_ui_theme(true);
    const QPalette p = make_ui_palette(ui);
    // Pairs a palette role with the theme field it must show; the loop checks it in all three
    // colour groups.
    const struct {
        QPalette::ColorRole role;
        QColor UiTheme::*color;
    } roles[] = {
        {QPalette::Window, &UiTheme::chrome},
        {QPalette::WindowText, &UiTheme::text},
        {QPalette::Base, &UiTheme::bg},
        {QPalette::AlternateBase, &UiTheme::panel},
        {QPalette::Text, &UiTheme::text},
        {QPalette::Button, &UiTheme::chrome2},
        {QPalette::ButtonText, &UiTheme::text},
        {QPalette::BrightText, &UiTheme::accentText},
        {QPalette::Highlight, &UiTheme::sel},
        {QPalette::HighlightedText, &UiTheme::text},
        {QPalette::ToolTipBase, &UiTheme::overlay},
        {QPalette::ToolTipText, &UiTheme::text},
        {QPalette::PlaceholderText, &UiTheme::textFaint},
        {QPalette::Link, &UiTheme::accent},
        {QPalette::Mid, &UiTheme::border},
        {QPalette::Dark, &UiTheme::borderStrong},
    };
    for (const auto& r : roles) {
        for (const QPalette::ColorGroup g :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // Disabled differs from the other groups in these three text roles alone. Highlighted
            // and tool tip text keep the full colour there.
            const bool faint = g == QPalette::Disabled &&
                               (r.role == QPalette::Text || r.role == QPalette::WindowText ||
                                r.role == QPalette::ButtonText);
            EXPECT_EQ(faint ? ui.textFaint : ui.*r.color, p.color(g, r.role)) << r.role << " " << g;
        }
    }
    // Loading also applies the theme to the whole application: its palette, and Fusion as the
    // widget style.
    tm->load_settings();
    EXPECT_EQ(tm->chrome, QApplication::palette().color(QPalette::Window));
    EXPECT_EQ(QStringLiteral("fusion"), QApplication::style()->name().toLower());
}

TEST_F(ThemeManagerTest, SlateDarkStyleSheet) {
    // Compared to the letter, so a change to a rule or its order has to be made here too. Alphas
    // are printed from the fraction: by way of eight bits 0.07 would become 18/255 and print as
    // 0.071. The disabled rules stand last because of two rules of equal weight the later wins,
    // which keeps a disabled tab faint even when selected.
    EXPECT_EQ(QStringLiteral(
                  "QMenu { background:rgba(35,39,47,1.000); color:rgba(203,209,218,1.000); "
                  "border:1px solid rgba(255,255,255,0.070); }"
                  "QMenu::item:selected { background:rgba(76,141,255,0.160); }"
                  "QMenuBar { background:rgba(22,24,29,1.000); color:rgba(203,209,218,1.000); }"
                  "QMenuBar::item:selected { background:rgba(76,141,255,0.160); }"
                  "QToolBar { background:rgba(22,24,29,1.000); border:0; }"
                  "QStatusBar { background:rgba(22,24,29,1.000); color:rgba(136,143,155,1.000); }"
                  "QLineEdit { background:rgba(27,30,36,1.000); color:rgba(203,209,218,1.000); "
                  "border:1px solid rgba(255,255,255,0.070); border-radius:6px; }"
                  "QLineEdit:focus { border:1px solid rgba(76,141,255,1.000); }"
                  "QScrollBar::handle { background:rgba(255,255,255,0.130); border-radius:6px; }"
                  "QTabBar::tab { background:rgba(22,24,29,1.000); color:rgba(136,143,155,1.000); "
                  "padding:4px 10px; }"
                  "QTabBar::tab:selected { background:rgba(35,39,47,1.000); "
                  "color:rgba(203,209,218,1.000); }"
                  "QMenu::item:disabled { color:rgba(89,96,103,1.000); }"
                  "QMenuBar::item:disabled { color:rgba(89,96,103,1.000); }"
                  "QLineEdit:disabled { color:rgba(89,96,103,1.000); }"
                  "QTabBar::tab:disabled { color:rgba(89,96,103,1.000); }"),
              build_style_sheet(builtin_ui_theme(false)));
}

TEST_F(ThemeManagerTest, StyleSheetGoesToParentlessWindowsOnly) {
    QWidget plain;
    QWidget own;
    own.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
    QWidget host;
    auto* moving = new QWidget;  // a window first, re-parented later
    // Shown before loading, so that these are open windows the first apply has to find.
    moving->show();
    plain.show();
    own.show();
    tm->load_settings();
    const QString sheet = tm->application_style_sheet();
    EXPECT_EQ(sheet, plain.styleSheet());
    EXPECT_EQ(QStringLiteral("QWidget { color: red; }"), own.styleSheet());
    EXPECT_EQ(sheet, moving->styleSheet());

    // A dialog made later is styled when it is first polished.
    QDialog dialog;
    EXPECT_TRUE(dialog.styleSheet().isEmpty());
    // Sends the polish event without showing the dialog; the manager hooks in there through its
    // event filter.
    dialog.ensurePolished();
    EXPECT_EQ(sheet, dialog.styleSheet());

    // After an entered window sets its own sheet, or is re-parented, the next apply leaves it.
    plain.setStyleSheet(QStringLiteral("QWidget { color: blue; }"));
    // `moving` is now a child and no longer a window. The next apply takes its copy of the sheet
    // away, and from here on `host` deletes it.
    moving->setParent(&host);
    tm->set_kind(1);
    const QString light_sheet = tm->application_style_sheet();
    // Makes sure that the two kinds give different sheets; otherwise the checks below could not
    // tell an updated window from an old one.
    EXPECT_NE(sheet, light_sheet);
    EXPECT_EQ(QStringLiteral("QWidget { color: blue; }"), plain.styleSheet());
    EXPECT_EQ(QStringLiteral("QWidget { color: red; }"), own.styleSheet());
    EXPECT_TRUE(moving->styleSheet().isEmpty());
    EXPECT_EQ(light_sheet, dialog.styleSheet());
    EXPECT_EQ(light_sheet, host.styleSheet()) << "host had no sheet: it is entered too";

    // Nor does a later apply pick the window up again once it is back to an empty sheet.
    plain.setStyleSheet(QString());
    // An empty sheet is what counts: `plain` has given up its own, so this apply gives it the dark
    // one again.
    tm->set_kind(0);
    EXPECT_EQ(tm->application_style_sheet(), plain.styleSheet()) << "empty sheets are entered";
}

}  // namespace
