// The settings screen over hand-written INI files: the frame (rail, page switches, Escape, the
// column width, theme rebuilds), every page's stored value to control and control to key, the
// reset of a page, the search page's caches, rule blocks and scanner check, and the update rows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/frame/FontManager.h"
#include "app/frame/Packaging.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchRuleFiles.h"
#include "app/services/DocumentCache.h"
#include "app/services/FileTableStorage.h"
#include "app/settings/Picker.h"
#include "app/settings/Segmented.h"
#include "app/settings/SettingsView.h"
#include "app/settings/Slider.h"
#include "app/settings/Stepper.h"
#include "app/settings/SwatchRow.h"
#include "app/settings/ToggleSwitch.h"
#include "app/settings/defender/DefenderService.h"
#include "app/settings/updates/UpdateService.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {
namespace {

// The INI as Python's configparser reads it, keys as "section/key" with Qt's "\" turned into "/".
QMap<QString, QString> ini_keys(const QString& path) {
    // Running a separate parser gives the tests a view of the file that does not pass through the
    // store under test.
    QProcess python;
    // With -c the path arrives as argv[1]. Switching interpolation off keeps a "%" in a value as
    // it is, and optionxform = str keeps the case of keys, which configparser would otherwise
    // lower. A file that does not exist is skipped by read(), so the result is then an empty map.
    python.start("python3",
                 {"-c",
                  "import configparser, json, sys\n"
                  "c = configparser.ConfigParser(interpolation=None)\n"
                  "c.optionxform = str\n"
                  "c.read(sys.argv[1], encoding='utf-8')\n"
                  "print(json.dumps({s + '/' + k.replace('\\\\', '/'): v for s in c.sections() "
                  "for k, v in c[s].items()}))",
                  path});
    // These are EXPECT checks because ASSERT needs a function returning void. If the process
    // fails, the JSON does not parse and an empty map comes back beside the recorded failure.
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(0, python.exitCode()) << python.readAllStandardError().toStdString();
    QMap<QString, QString> out;
    const QJsonObject object = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // configparser hands out strings, so numbers and switches arrive as text and the tests compare
    // with "12" or "false".
    for (auto it = object.begin(); it != object.end(); ++it) out[it.key()] = it.value().toString();
    return out;
}

// A home of its own: settings, caches and data folders of one test.
class SettingsViewTest : public ::testing::Test {
  protected:
    // The old HOME is saved in the initialiser list, before the body replaces it; home_ is
    // declared earlier and so already exists.
    SettingsViewTest() : old_home_(qgetenv("HOME")) { qputenv("HOME", home_.path().toUtf8()); }
    ~SettingsViewTest() override {
        // The view goes first, while HOME still points to the test's folder and before the theme
        // changes back, so it neither rebuilds for that change nor closes against the real home.
        view_.reset();
        test::restore_default_theme();
        qputenv("HOME", old_home_);
    }

    SettingsView& open(const QByteArray& ini = {}) {
        // The file is written before the view is built, so the first page already shows the stored
        // values. An empty ini leaves the file alone.
        if (!ini.isEmpty()) settings_.write_ini(ini);
        view_ = std::make_unique<SettingsView>();
        view_->resize(1000, 700);
        return *view_;
    }
    SettingsView& view() { return *view_; }

    QWidget* rail_item(const QString& id) {
        // Entries are known by their dynamic "catId" property. They are searched for on each call
        // since a page switch rebuilds the rail, so a pointer kept from before a click must not be
        // reused. An unknown id gives null.
        for (QWidget* item : view().rail()->findChildren<QWidget*>())
            if (item->property("catId").toString() == id) return item;
        return nullptr;
    }
    void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
        // On null this records a fatal failure but returns from click() alone; the calling test
        // goes on.
        ASSERT_NE(nullptr, widget);
        QTest::mouseClick(widget, button, {}, widget->rect().center());
    }
    // Pages are switched by a real click on the rail, so each use also exercises the path a user
    // takes.
    void go(const QString& id) { click(rail_item(id)); }
    QWidget* marker(const char* property) {
        // isVisibleTo() asks whether the widget would show if the view did, so this also works in
        // tests that never call show(). A widget without the property yields an invalid variant,
        // which reads as false.
        for (QWidget* w : view().findChildren<QWidget*>())
            if (w->property(property).toBool() && w->isVisibleTo(&view())) return w;
        return nullptr;
    }
    // The control of the row with that title on the shown page.
    template <class T>
    T* control(const QString& title) {
        // The first label found in a row is taken as its title. The search ends at the first row
        // with that title, so null means either no such row or a row without a T.
        for (QWidget* row : view().column()->findChildren<QWidget*>("settingsRow")) {
            auto* label = row->findChild<QLabel*>();
            if (label != nullptr && label->text() == title) return row->findChild<T*>();
        }
        return nullptr;
    }
    QString title_of_row_with(QObject* control_widget) {
        // The reverse of control(): it finds the row around a known widget and gives its title, or
        // an empty string when no row holds it.
        for (QWidget* row : view().column()->findChildren<QWidget*>("settingsRow"))
            if (row->isAncestorOf(qobject_cast<QWidget*>(control_widget)))
                return row->findChild<QLabel*>()->text();
        return {};
    }

    // Declared first, so it is destroyed last: the settings file outlives the view that writes to
    // it.
    test::TempSettings settings_;
    // The folder HOME points to during the test; it is removed together with its contents when the
    // fixture ends.
    QTemporaryDir home_;
    // HOME as it was before the test, put back by the destructor.
    QByteArray old_home_;
    // Empty until open() is called, so view() must not be used before that.
    std::unique_ptr<SettingsView> view_;
};

// Records the addresses the screen hands to the system.
class SettingsViewUrlRecorder : public QObject {
    Q_OBJECT

  public:
    // Addresses in the order of arrival, repeats included, so a comparison with a list of one also
    // proves there was one call.
    QList<QUrl> opened;

  public slots:
    // QDesktopServices calls this by the name given to setUrlHandler(), so it has to stay a slot
    // named "open" that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// Turns any kind of control into one string, so a table can hold the expectation for all of them.
// "?" marks a widget of no known kind, which lets a caller pass over labels and containers. An
// index outside the items gives an empty string, because value() does not fail on it.
QString shown(QWidget* w) {
    if (auto* s = qobject_cast<Segmented*>(w)) return s->items().value(s->current());
    if (auto* p = qobject_cast<Picker*>(w)) return p->value();
    if (auto* s = qobject_cast<Stepper*>(w)) return QString::number(s->value());
    if (auto* s = qobject_cast<SwatchRow*>(w)) return s->colors().value(s->current());
    if (auto* t = qobject_cast<ToggleSwitch*>(w)) return t->isChecked() ? "on" : "off";
    return "?";
}

TEST_F(SettingsViewTest, RailPagesEscapeAndKeys) {
    open();
    EXPECT_EQ("appearance", view().page());
    // The ids are collected in child order, so the comparison below checks the order of the
    // entries as well as their presence.
    QStringList ids;
    for (QWidget* item : view().rail()->findChildren<QWidget*>())
        if (item->property("catId").isValid()) ids << item->property("catId").toString();
    EXPECT_EQ(QStringList({"appearance", "fonts", "editor", "indent", "files", "search", "reading",
                           "updates"}),
              ids);
    // The class name comes from the meta object; without Q_OBJECT in the view it would be that of
    // its base class.
    EXPECT_EQ("qel_app::SettingsView", QString(view().metaObject()->className()));

    // The entry already shown rebuilds nothing.
    QWidget* content = view().scroll()->widget();
    go("appearance");
    // The same content pointer after the click shows that the page was not built again.
    EXPECT_EQ(content, view().scroll()->widget());
    go("editor");
    EXPECT_EQ("editor", view().page());
    EXPECT_NE(content, view().scroll()->widget());

    // An unaccepted key press travels on to the parent widget. Giving the view a parent that
    // counts key presses shows whether Escape was used up by the view.
    QWidget parent;
    view().setParent(&parent);
    int parent_keys = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) ++*n;
            // Returning false lets the event go on, so counting does not change what the parent
            // receives.
            return false;
        }
    } counter(&parent_keys);
    parent.installEventFilter(&counter);
    QSignalSpy close(&view(), &SettingsView::closeRequested);
    QSignalSpy restart(&view(), &SettingsView::restartRequested);
    QSignalSpy caches(&view(), &SettingsView::clearProjectCachesRequested);
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_EQ(1, close.count());
    // Counts cannot be negative, so a sum of zero means that neither signal was sent.
    EXPECT_EQ(0, restart.count() + caches.count());
    EXPECT_EQ(0, parent_keys);
    // The view belongs to view_. Left as a child, it would be deleted by the local parent at the
    // end of the test and then again by the fixture.
    view().setParent(nullptr);

    // The keys of the pages and the four that belong to none make the store's whole table.
    QStringList keys{"settings/editor/ligatures", "settings/editor/wrapIndent",
                     "settings/lsp/enabled", "settings/lsp/clangdPath"};
    // Duplicates are kept on purpose: a key claimed by two pages would appear twice and break the
    // comparison with the store's table.
    for (const QString& id : ids) keys += settings_keys_of_page(id);
    keys.sort();
    QStringList defaults = SettingsStore::defaults().keys();
    defaults.sort();
    // Four keys are listed by hand, so the eight pages together account for 51.
    EXPECT_EQ(55, keys.size());
    EXPECT_EQ(defaults, keys);
    // An id that names no page gives an empty list.
    EXPECT_TRUE(settings_keys_of_page("other").isEmpty());
}

TEST_F(SettingsViewTest, ColumnFollowsTheViewport) {
    open();
    QWidget* viewport = view().scroll()->viewport();
    // The view is not shown, and Qt puts off resize events for hidden widgets. Sending the event
    // by hand makes the column take its new width before it is read.
    const auto resize_to = [&](int width) {
        const QSize old = viewport->size();
        viewport->resize(width, 500);
        QResizeEvent event(viewport->size(), old);
        QCoreApplication::sendEvent(viewport, &event);
        return view().column()->width();
    };
    // The expected widths follow the viewport less 56, held between 320 and 720: 1000 leaves 944,
    // cut to 720; 400 leaves 344; 300 leaves 244, raised to 320.
    EXPECT_EQ(720, resize_to(1000));
    EXPECT_EQ(344, resize_to(400));
    EXPECT_EQ(320, resize_to(300));
    EXPECT_EQ(320, resize_to(56));  // nothing left to fit: the last width stays
    // Moves the column off the 320 minimum first. At 20 the room is negative and 344 stays, which
    // proves that the last width is kept rather than the minimum applied.
    EXPECT_EQ(344, resize_to(400));
    EXPECT_EQ(344, resize_to(20));
}

TEST_F(SettingsViewTest, ThemeChangesWhileHiddenRebuildOnceWhenShown) {
    open();
    int contents = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // QScrollArea makes its content a child of the viewport, so each new page adds one
            // child and the count equals the number of rebuilds.
            if (e->type() == QEvent::ChildAdded) ++*n;
            return false;
        }
    } counter(&contents);
    // Installed after open(), so the page built there is not counted.
    view().scroll()->viewport()->installEventFilter(&counter);
    test::use_theme("slate", "light");
    test::use_theme("graphite", "light");
    // Gives a queued rebuild its chance to run; a count of zero after it means the rebuild is held
    // back until the view shows.
    QApplication::processEvents();
    EXPECT_EQ(0, contents);
    view().show();
    QApplication::processEvents();
    // Two theme changes while hidden lead to one rebuild, not two.
    EXPECT_EQ(1, contents);
    // Shown: each change rebuilds at once, in the new theme's row height.
    test::use_theme("graphite", "dark");
    // Read with no event processing in between, so the rebuild must have happened inside the theme
    // change.
    EXPECT_EQ(2, contents);
    EXPECT_EQ(29, rail_item("fonts")->height());
}

// Stored value to control, with nothing written back.
TEST_F(SettingsViewTest, StoredValuesShowWithoutWriting) {
    // Fixed before the page is built because the expected accent, #09776a for a stored #0c9c8c, is
    // the one shown in Slate light.
    test::use_theme("slate", "light");
    // Several values are ones the controls do not show as stored: a width of 5 appears as 4, a
    // list length of 50 as 30, an interval of x as Week and an unknown encoding as UTF-8. A font
    // family that is not installed is still shown by its name. The text is kept in a variable for
    // the byte comparison at the end.
    const QByteArray ini =
        "[settings]\n"
        "editor\\whitespace=tabs\n"
        "indent\\width=5\n"
        "file\\eol=CRLF\n"
        "file\\encoding=klingon-8\n"
        "file\\recentFilesMax=50\n"
        "updates\\interval=x\n"
        "appearance\\accent=#0c9c8c\n"
        "reading\\colorPreset=sepia\n"
        "font\\editorLineHeight=2\n"
        "font\\editorFamily=No Such Mono\n";
    open(ini);
    const struct {
        const char* page;
        const char* row;
        const char* shows;
    } cases[] = {
        {"appearance", "Accent color", "#09776a"},
        {"fonts", "Line height", "2"},
        {"fonts", "Font family", "No Such Mono"},
        {"editor", "Show whitespace characters", "Selection only"},
        {"editor", "Line numbers", "on"},
        {"indent", "Indent size", "4"},
        {"files", "Line ending", "LF"},
        {"files", "Encoding for new documents", "UTF-8"},
        {"files", "\"Open Recent\" list length", "30"},
        {"reading", "Preset", "Match theme"},
        {"updates", "Check frequency", "Week"},
    };
    for (const auto& c : cases) {
        // Cases of one page stand together, so the page is left as it is between them.
        if (view().page() != c.page) go(c.page);
        QWidget* row_control = nullptr;
        for (QWidget* row : view().column()->findChildren<QWidget*>("settingsRow")) {
            auto* label = row->findChild<QLabel*>();
            if (label == nullptr || label->text() != c.row) continue;
            // The row also holds labels and plain containers; the first child that shown() can
            // read is the control.
            for (QWidget* w : row->findChildren<QWidget*>())
                if (shown(w) != "?") {
                    row_control = w;
                    break;
                }
            break;
        }
        // Stops the test here, since the next line would otherwise compare against the "?" of a
        // null widget.
        ASSERT_NE(nullptr, row_control) << c.page << " " << c.row;
        EXPECT_EQ(c.shows, shown(row_control)) << c.page << " " << c.row;
    }
    // The stored family not installed comes last.
    go("fonts");
    EXPECT_EQ("No Such Mono", control<Picker>("Font family")->items().last());
    // Compared byte for byte: showing 4 for a stored 5 must not put 4 into the file.
    EXPECT_EQ(ini, settings_.read_ini());
}

// One user change writes exactly its key.
TEST_F(SettingsViewTest, UserChangeWritesOneKey) {
    // The list length starts at 5, so one step of its stepper is expected to store 6.
    open("[settings]\nfile\\recentFilesMax=5\n");
    // Works out where a segment lies: 1 pixel of border, then the text width plus 22 pixels for
    // each segment before it, clicked 4 pixels in. For index 2 that is 1 + (w0 + 22) + (w1 + 22) +
    // 4. It relies on the control drawing in a 12-pixel font with that padding, so a change there
    // must be repeated here.
    const auto segment = [](Segmented* s, int index) {
        int x = 1;
        for (int i = 0; i < index; ++i) {
            QFont font;
            font.setPixelSize(12);
            x += QFontMetrics(font).horizontalAdvance(s->items().at(i)) + 22;
        }
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(x + 4, s->height() / 2));
    };
    const auto pick = [](Picker* p, const QString& item) {
        // The open menu runs its own event loop, and the click does not return until it closes.
        // The choice is therefore queued before the click and fires inside that loop.
        QTimer::singleShot(0, [item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(nullptr, menu);
            for (QAction* action : menu->actions())
                if (action->text() == item) menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::mouseClick(p, Qt::LeftButton);
    };
    const auto plus = [](Stepper* s) {
        // The plus side is at the right edge, so the click lands 3 pixels in from there.
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 3, s->height() / 2));
    };
    view().show();
    const struct {
        const char* page;
        // Looks its control up when it runs, after the loop has switched pages; a pointer taken
        // while the table is built would belong to another page.
        std::function<void(SettingsViewTest&)> act;
        const char* key;
        const char* value;
    } cases[] = {
        {"appearance", [&](SettingsViewTest&) { segment(control<Segmented>("Interface density"), 1); },
         "settings/appearance/density", "dense"},
        {"appearance", [&](SettingsViewTest&) {
             auto* s = control<SwatchRow>("Accent color");
             // Swatches are taken to lie 29 pixels apart, so x = 29 * 2 + 10 = 68 falls on the
             // third.
             QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(29 * 2 + 10, s->height() / 2));
         }, "settings/appearance/accent", "#a07cff"},
        {"fonts", [&](SettingsViewTest&) { plus(control<Stepper>("Size")); },
         "settings/font/editorSize", "12"},
        {"fonts", [&](SettingsViewTest&) { pick(control<Picker>("Line height"), "1.8"); },
         "settings/font/editorLineHeight", "1.8"},
        {"editor", [&](SettingsViewTest&) { click(control<ToggleSwitch>("Line numbers")); },
         "settings/editor/lineNumbers", "false"},
        {"editor", [&](SettingsViewTest&) { segment(control<Segmented>("Show whitespace characters"), 2); },
         "settings/editor/whitespace", "all"},
        {"indent", [&](SettingsViewTest&) { click(control<ToggleSwitch>("Auto-detect from open file")); },
         "settings/indent/autoDetect", "false"},
        {"indent", [&](SettingsViewTest&) { segment(control<Segmented>("Indent size"), 3); },
         "settings/indent/width", "8"},
        {"files", [&](SettingsViewTest&) { pick(control<Picker>("Encoding for new documents"), "Windows-1251"); },
         "settings/file/encoding", "windows-1251"},
        {"files", [&](SettingsViewTest&) { segment(control<Segmented>("Line ending"), 2); },
         "settings/file/eol", "cr"},
        {"files", [&](SettingsViewTest&) { plus(control<Stepper>("\"Open Recent\" list length")); },
         "settings/file/recentFilesMax", "6"},
        {"search", [&](SettingsViewTest&) { click(control<ToggleSwitch>("Whole word")); },
         "settings/search/wholeWord", "true"},
        {"reading", [&](SettingsViewTest&) { segment(control<Segmented>("Preset"), 1); },
         "settings/reading/colorPreset", "paper"},
        {"reading", [&](SettingsViewTest&) {
             auto* s = control<Slider>("Default zoom");
             // x = 7 is the left end of the track, which stands for the smallest zoom, 50.
             QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(7, s->height() / 2));
         }, "settings/reading/zoomPct", "50"},
        {"updates", [&](SettingsViewTest&) { segment(control<Segmented>("Check frequency"), 2); },
         "settings/updates/interval", "month"},
    };
    for (const auto& c : cases) {
        if (view().page() != c.page) go(c.page);
        QApplication::processEvents();
        // Read after the page switch and its pending events, so that anything those write is not
        // blamed on the control.
        const QMap<QString, QString> before = ini_keys(settings_.conf_path());
        c.act(*this);
        // Read straight after the action with no waiting: a single change has to be in the file by
        // the time the click returns.
        QMap<QString, QString> after = ini_keys(settings_.conf_path());
        EXPECT_EQ(c.value, after.value(c.key).toStdString()) << c.key;
        after.remove(c.key);
        // The changed key is taken out of both maps, as it may be new or may have had a value
        // before. Whatever differs after that is a key the control had no business with.
        QMap<QString, QString> rest = before;
        rest.remove(c.key);
        EXPECT_EQ(rest, after) << c.key;
    }
}

TEST_F(SettingsViewTest, DisablingRulesAndPreviews) {
    open("[settings]\nindent\\autoDetect=true\nindent\\type=tabs\nautosave\\enabled=false\n"
         "updates\\auto=false\nappearance\\language=ru\n");
    // The language chosen differs from the one running: the restart row shows and restarts.
    QWidget* restart_row = nullptr;
    // Searched without the visibility test that marker() applies, so that a hidden row would fail
    // the next check instead of looking absent.
    for (QWidget* w : view().findChildren<QWidget*>())
        if (w->property("uiLanguageRestartRow").toBool()) restart_row = w;
    ASSERT_NE(nullptr, restart_row);
    EXPECT_TRUE(restart_row->isVisibleTo(&view()));
    QSignalSpy restart(&view(), &SettingsView::restartRequested);
    click(marker("isRestartBtn"));
    EXPECT_EQ(1, restart.count());
    {
        // The next start reads the file: what the store holds is in it by the signal.
        SettingsStore& store = SettingsStore::instance();
        // Both times are set to an hour, so no timer can write during the test. A held value found
        // in the file must have been put there by the restart button.
        store.set_timing(3'600'000, 3'600'000);
        // A guard: shared_ptr runs its deleter even for a null pointer, so the normal timing comes
        // back on any way out of the scope. The flush comes first, so nothing stays held from the
        // long timing.
        const std::shared_ptr<void> restore(nullptr, [&store](void*) {
            store.flush();
            store.set_timing(SettingsStore::kHoldMs, SettingsStore::kHoldMs);
        });
        // The first change goes to the file at once and the second is held, so the file says "es"
        // until something flushes it. Ending on "ru" keeps the choice different from the running
        // language.
        store.set_value("settings/appearance/language", "es");
        store.set_value("settings/appearance/language", "ru");
        QString in_file;
        // The file is read inside the signal, since a write made after it would be too late for a
        // program that restarts on it.
        const QMetaObject::Connection read =
            QObject::connect(&view(), &SettingsView::restartRequested, [&] {
                in_file = ini_keys(settings_.conf_path()).value("settings/appearance/language");
            });
        click(marker("isRestartBtn"));
        // The lambda refers to in_file, which is about to go out of scope.
        QObject::disconnect(read);
        EXPECT_EQ("ru", in_file.toStdString());
    }

    go("indent");
    // With detection on, the type and size come from the opened file, so both controls start
    // greyed.
    EXPECT_TRUE(control<Segmented>("Indent type")->is_disabled());
    EXPECT_TRUE(control<Segmented>("Indent size")->is_disabled());
    auto* preview = view().column()->findChild<QLabel*>("settingsPreview");
    ASSERT_NE(nullptr, preview);
    EXPECT_TRUE(preview->text().contains("→→→rebuild(p);")) << preview->text().toStdString();
    click(control<ToggleSwitch>("Auto-detect from open file"));
    EXPECT_FALSE(control<Segmented>("Indent type")->is_disabled());
    // Set in the store directly: the preview text is made from the stored values, without the page
    // being touched.
    SettingsStore::instance().set_value("settings/indent/type", "spaces");
    SettingsStore::instance().set_value("settings/indent/width", 2);
    EXPECT_TRUE(SettingsView::indent_preview_html().contains("····rebuild(p);"));

    go("files");
    // The stepper and its switch share one row and one title; the type asked for tells them apart.
    auto* interval = control<Stepper>("Autosave");
    ASSERT_NE(nullptr, interval);
    EXPECT_TRUE(interval->is_disabled());
    click(control<ToggleSwitch>("Autosave"));
    // The pointer from before the click is used again, so the switch has to enable the stepper in
    // place instead of rebuilding the page.
    EXPECT_FALSE(interval->is_disabled());

    go("updates");
    auto* frequency = control<Segmented>("Check frequency");
    EXPECT_TRUE(frequency->is_disabled());
    click(control<ToggleSwitch>("Automatically check for and download updates"));
    EXPECT_FALSE(frequency->is_disabled());

    // The family goes into the preview's attribute escaped, and sizes are points.
    SettingsStore::instance().set_value("settings/font/editorFamily", "A'B<C");
    const QString html = SettingsView::font_preview_html();
    // A raw apostrophe could end the quoted attribute and a raw "<" could open a tag.
    EXPECT_TRUE(html.contains("font-family:A&#39;B&lt;C;")) << html.toStdString();
    // No size is stored here, so 11 is the default, the same one that a step raises to 12 in
    // UserChangeWritesOneKey.
    EXPECT_TRUE(html.contains("font-size:11pt;"));
}

TEST_F(SettingsViewTest, ResetTouchesThePagesKeysOnly) {
    // Five keys over four pages: one of appearance, two of files, one of search and one of editor.
    // Each reset below has neighbours that it must leave in place.
    const QByteArray ini = "[settings]\n"
                           "appearance\\density=dense\n"
                           "file\\recentFilesMax=9\n"
                           "file\\eol=cr\n"
                           "search\\regex=true\n"
                           "editor\\caretWidth=3\n";
    open(ini);
    // Differs from Slate dark in both theme and scheme, so the reset has to change both.
    test::use_theme("graphite", "light");
    // The folder must exist beforehand for the later check that a page reset does not remove it.
    QDir().mkpath(doc_cache_dir());

    // A right button, or a release outside the button, does nothing.
    QWidget* reset = marker("isResetButton");
    click(reset, Qt::RightButton);
    QTest::mousePress(reset, Qt::LeftButton, {}, reset->rect().center());
    // Released 20 pixels beyond the right edge, as when a user changes their mind in the middle of
    // a click.
    QTest::mouseRelease(reset, Qt::LeftButton, {}, QPoint(reset->width() + 20, 5));
    const QMap<QString, QString> stored = ini_keys(settings_.conf_path());
    EXPECT_EQ("dense", stored.value("settings/appearance/density"));
    // The five keys of the file are still there and none was added. Keys outside the "settings/"
    // section are left out of the count.
    EXPECT_EQ(5, std::count_if(stored.keyBegin(), stored.keyEnd(),
                               [](const QString& key) { return key.startsWith("settings/"); }));
    EXPECT_EQ("graphite", ThemeManager::instance().theme_id);

    click(reset);  // appearance: its keys and Slate dark
    EXPECT_EQ("slate", ThemeManager::instance().theme_id);
    EXPECT_EQ("dark", ThemeManager::instance().scheme_id);
    QMap<QString, QString> keys = ini_keys(settings_.conf_path());
    EXPECT_FALSE(keys.contains("settings/appearance/density"));
    EXPECT_EQ("9", keys.value("settings/file/recentFilesMax"));

    go("files");
    // Looked up again because the button belongs to the page, and the page is a new one.
    click(marker("isResetButton"));
    keys = ini_keys(settings_.conf_path());
    EXPECT_FALSE(keys.contains("settings/file/recentFilesMax"));
    EXPECT_FALSE(keys.contains("settings/file/eol"));
    EXPECT_EQ("true", keys.value("settings/search/regex"));
    EXPECT_EQ("3", keys.value("settings/editor/caretWidth"));
    EXPECT_TRUE(QDir(doc_cache_dir()).exists());  // no cache cleared
    // The control shows the default again, so the page followed the reset as well as the file.
    EXPECT_EQ("5", shown(control<Stepper>("\"Open Recent\" list length")).toStdString());

    // Clearing the document cache resets no key; the button waits greyed while it runs.
    QSignalSpy caches(&view(), &SettingsView::clearProjectCachesRequested);
    // A value other than the default, so an unwanted reset would be noticed.
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 7);
    QWidget* clear = marker("isClearIndexCacheBtn");
    click(clear);
    EXPECT_FALSE(clear->isEnabled());
    // This click meets a disabled button; the count of one further down shows that it started no
    // second run.
    click(clear);
    // wait() returns true for a signal sent while it runs the event loop, so the clearing has to
    // finish later than the click that starts it.
    ASSERT_TRUE(caches.wait());
    EXPECT_EQ(1, caches.count());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_FALSE(QDir(doc_cache_dir()).exists());
    EXPECT_EQ(7, SettingsStore::instance().value("settings/file/recentFilesMax").toInt());
}

TEST_F(SettingsViewTest, SearchPageRulesAndCaches) {
    SearchRuleFiles& rules = SearchRuleFiles::instance();
    // Removes the rule files and then reloads, because the shared instance would otherwise keep
    // the old rules in memory. It runs at both ends of the test since that instance outlives it.
    const auto clear_rules = [&] {
        for (RuleFile f : {RuleFile::Excludes, RuleFile::Sets}) QFile::remove(rules.path_of(f));
        rules.reload_all();
    };
    clear_rules();
    open("[settings]\nsearch\\regex=true\n");
    view().show();

    // Real table files; du measures them as the row does.
    const QString tables = table_cache_dir();
    ASSERT_TRUE(QDir().mkpath(tables));
    const QString license = "/usr/share/common-licenses/GPL-3";
    ASSERT_TRUE(QFile::exists(license));
    ASSERT_TRUE(QFile::copy(license, tables + "/a.qelftab"));
    ASSERT_TRUE(QFile::copy("/usr/share/common-licenses/Apache-2.0", tables + "/b.qelftab.idx"));
    // This name does not match the table pattern, so the file must be neither counted nor cleared.
    ASSERT_TRUE(QFile::copy(license, tables + "/other.txt"));
    QProcess du;
    // After sh -c the first argument becomes $0, here the folder. -b counts bytes and -c adds a
    // total line, which tail picks out and cut reduces to its number.
    du.start("sh", {"-c", "du -cb \"$0\"/*.qelftab* | tail -1 | cut -f1", tables});
    ASSERT_TRUE(du.waitForFinished(30000));
    const qint64 total = du.readAllStandardOutput().trimmed().toLongLong();
    // Guards the comparison: if du found nothing, the number would read as 0 and prove little.
    ASSERT_GT(total, 40000);
    go("search");
    auto* links = view().column()->findChild<QLabel*>("contentIndexLinks");
    ASSERT_NE(nullptr, links);
    // Builds the row's title with the locale's own formatting, in units of 1024 with two decimals.
    const auto size_row = [](qint64 bytes) {
        return QString("Indexes and file lists take %1")
            .arg(QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat));
    };
    EXPECT_EQ(size_row(total), title_of_row_with(links));
    // The signal is sent directly, which saves finding the pixels of the link within the rich
    // text.
    emit links->linkActivated("clear");
    // The clearing ends by rebuilding the row, so a different label marks its end. The old pointer
    // must not be used after this.
    QTRY_VERIFY(view().column()->findChild<QLabel*>("contentIndexLinks") != links);
    links = view().column()->findChild<QLabel*>("contentIndexLinks");
    EXPECT_EQ(size_row(0), title_of_row_with(links));
    EXPECT_TRUE(QFile::exists(tables + "/other.txt"));

    // The folder is removed first, so the link has to create it again before opening it.
    QDir(tables).removeRecursively();
    SettingsViewUrlRecorder recorder;
    // Sends file addresses to the recorder, so that no file manager opens. The handler is taken
    // away before the recorder goes out of scope.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    emit links->linkActivated("open");
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(QDir(tables).exists());
    EXPECT_EQ(QList<QUrl>{QUrl::fromLocalFile(tables)}, recorder.opened);

    // An unsaved block edit is written before the page goes; a reset drops one and the files.
    auto* excludes = view().column()->findChild<QPlainTextEdit*>("searchExcludes");
    ASSERT_NE(nullptr, excludes);
    excludes->moveCursor(QTextCursor::End);
    excludes->insertPlainText("\nbuild-out/\n");
    go("reading");
    // The edit must have reached both the rules in memory and the file on disk.
    EXPECT_TRUE(rules.excludes().contains("build-out/"));
    EXPECT_TRUE(QFile::exists(rules.path_of(RuleFile::Excludes)));
    go("search");
    // Stores an empty list of sets, so that the reset has both rule files to deal with.
    ASSERT_TRUE(rules.set_file_sets({}));
    excludes = view().column()->findChild<QPlainTextEdit*>("searchExcludes");
    excludes->moveCursor(QTextCursor::End);
    excludes->insertPlainText("\ndropped/\n");
    click(marker("isResetButton"));
    EXPECT_FALSE(QFile::exists(rules.path_of(RuleFile::Excludes)));
    EXPECT_FALSE(QFile::exists(rules.path_of(RuleFile::Sets)));
    EXPECT_FALSE(rules.excludes().contains("dropped/"));
    EXPECT_FALSE(ini_keys(settings_.conf_path()).contains("settings/search/regex"));
    // Leaving a page saves unsaved edits, so this switch would bring the file back if the reset
    // had kept the dropped text.
    go("reading");
    EXPECT_FALSE(QFile::exists(rules.path_of(RuleFile::Excludes)));
    clear_rules();
}

// Scripted scanner: each refresh waits for the test's go-ahead.
class GatedHelper final : public defender::Helper {
  public:
    // Blocks its caller until release() lets it through, so the service must call it away from the
    // test's thread. The call is counted before the wait, which lets call_count() show a run that
    // has begun but not ended.
    defender::ExclusionResult add(const QStringList&) override {
        std::unique_lock lock(mutex);
        ++calls;
        // Waits on a count and not a flag, so a release given before the call is not lost, and
        // each run uses up one.
        gate.wait(lock, [this] { return open > 0; });
        --open;
        return {code, {}};
    }
    int status() override { return defender::Active; }
    void release(int result) {
        {
            std::lock_guard lock(mutex);
            // The result is set under the same lock and before the pass is given, so the run let
            // through sees it.
            code = result;
            ++open;
        }
        // Called after the lock is dropped, so a woken thread does not have to wait for it again.
        gate.notify_all();
    }
    int call_count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::condition_variable gate;
    // Passes given and not yet used.
    int open = 0;
    // Runs begun, including one that is still waiting.
    int calls = 0;
    // The result the next run let through will return; it is overwritten by each release.
    int code = 0;
};

TEST_F(SettingsViewTest, DefenderCheckThroughTheService) {
    auto helper = std::make_shared<GatedHelper>();
    open();
    {
        defender::DefenderService service(helper);
        // The service learns the state in the background, so the test waits for it; the rows on
        // the search page depend on it.
        QTRY_COMPARE(service.state(), int(defender::Active));
        // Set before the page is opened, since the page decides on its Defender rows from this
        // service.
        view().set_defender_service(&service);
        go("search");
        ASSERT_NE(nullptr, control<ToggleSwitch>(
                               "Exclude added folders and projects from Microsoft Defender automatically"));
        const auto status = [&] {
            return view().findChild<QLabel*>("defenderCheckStatus")->text().toStdString();
        };
        EXPECT_EQ("", status());
        // Result 0 reports success and 2 a failed reading, while 1 leaves the status empty.
        const struct {
            int code;
            const char* after;
        } rounds[] = {{0, "Exclusion list updated"}, {2, "Could not read the exclusion list"}, {1, ""}};
        int runs = 0;
        for (const auto& round : rounds) {
            click(marker("isCheckDefenderBtn"));
            EXPECT_EQ("Checking…", status());
            ++runs;
            // Waits until the run is really inside add(), so the second click comes while a check
            // is pending.
            QTRY_COMPARE(helper->call_count(), runs);
            click(marker("isCheckDefenderBtn"));  // pending: ignored
            helper->release(round.code);
            QTRY_COMPARE(status(), std::string(round.after));
            // One more turn of the event loop, so a second run queued by the ignored click could
            // still show in the count.
            QTest::qWait(0);
            EXPECT_EQ(runs, helper->call_count()) << round.code;
        }
        go("editor");
        // The view must let go of the local service before that is destroyed at the end of this
        // block.
        view().set_defender_service(&defender::DefenderService::instance());
        helper->release(0);  // a run left waiting would hold the service's end
        helper->release(0);
    }
    // Where no scanner exists, neither Defender row is offered.
    QTRY_COMPARE(defender::DefenderService::instance().state(), int(defender::Unavailable));
    go("search");
    EXPECT_EQ(nullptr, view().findChild<QLabel*>("defenderCheckStatus"));
    EXPECT_EQ(nullptr, control<ToggleSwitch>(
                           "Exclude added folders and projects from Microsoft Defender automatically"));
}

TEST_F(SettingsViewTest, UpdateRowsFollowTheService) {
    using updates::UpdateService;
    // One instance serves the whole program, which is why the test ends by setting it back to
    // Idle.
    UpdateService& service = UpdateService::instance();
    open();
    go("updates");
    QWidget* button = marker("isCheckUpdatesBtn");
    ASSERT_NE(nullptr, button);
    auto* text = button->findChild<QLabel*>("settingsResetText");
    auto* status = view().column()->findChild<QLabel*>("updateStatus");
    const QString never = "never checked";
    // Each row gives a state and what must be seen for it. The status starts with the time of the
    // last check, and details follow after " · ". A newer version that this system cannot run
    // counts as UpToDate with a note, and an error without text reads "check failed".
    const struct {
        UpdateService::State state;
        const char* error;
        const char* required;
        int percent;
        const char* button;
        bool enabled;
        QString status;
    } cases[] = {
        {UpdateService::Idle, "", "", 0, "Check now", true, never},
        {UpdateService::Checking, "", "", 0, "Checking…", false, never},
        {UpdateService::UpToDate, "", "", 0, "Check now", true, never},
        {UpdateService::UpToDate, "", "Windows 11", 0, "Check now", true,
         never + " · version 2.0 requires Windows 11 or later"},
        {UpdateService::Available, "", "", 0, "Update", true, never + " · version 2.0 available"},
        {UpdateService::Downloading, "", "", 42, "Downloading… 42%", false, never},
        {UpdateService::Ready, "", "", 0, "Update", true, never + " · version 2.0 ready to install"},
        {UpdateService::Installing, "", "", 0, "Update", false, never},
        {UpdateService::Error, "", "", 0, "Check now", true, never + " · check failed"},
        {UpdateService::Error, "no network", "", 0, "Check now", true, never + " · no network"},
    };
    for (const auto& c : cases) {
        // The service announces changes of state only: each case starts from another one.
        service.set_state_for_tests(c.state == UpdateService::Idle ? UpdateService::Checking
                                                                   : UpdateService::Idle,
                                    "");
        service.set_state_for_tests(c.state, "2.0", c.error, c.required, 0, c.percent);
        EXPECT_EQ(c.button, text->text().toStdString()) << int(c.state);
        EXPECT_EQ(c.enabled, button->isEnabled()) << int(c.state);
        // The cursor follows the enabled state, so a greyed button does not look clickable.
        EXPECT_EQ(c.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor, button->cursor().shape());
        EXPECT_EQ(c.status, status->text()) << int(c.state);
    }
    // A download's progress renews the text without a change of state.
    service.set_state_for_tests(UpdateService::Downloading, "2.0", {}, {}, 0, 43);
    emit service.progressChanged(43);
    EXPECT_EQ("Downloading… 43%", text->text().toStdString());

    // With an update ready, the button asks the window to install it.
    QSignalSpy update(&view(), &SettingsView::updateRequested);
    click(button);
    EXPECT_EQ(0, update.count());  // greyed while downloading
    service.set_state_for_tests(UpdateService::Ready, "2.0");
    click(button);
    EXPECT_EQ(1, update.count());
    service.set_state_for_tests(UpdateService::Idle, "");
}

// A page switch deletes the old page at once; a theme switched by a control of the page keeps
// that page, whose control is still running, until later.
TEST_F(SettingsViewTest, OldPageGoesAtOnceUnlessItsControlSwitchedTheTheme) {
    open();
    view().show();
    // QPointer turns null when its object is deleted, which lets the test tell deleted at once
    // from deleted later.
    QPointer<QWidget> old = view().scroll()->widget();
    go("fonts");
    EXPECT_TRUE(old.isNull()) << "a rail click deletes the page it leaves";
    go("appearance");

    auto* scheme = control<Segmented>("Theme");
    ASSERT_NE(nullptr, scheme);
    old = view().scroll()->widget();
    QFont font;
    font.setPixelSize(12);
    ASSERT_EQ(QStringList({"Light", "Dark"}), scheme->items());
    // The second segment starts after the 1-pixel border and the first text with its 22 pixels of
    // padding, as worked out in UserChangeWritesOneKey.
    const int dark_x = 1 + QFontMetrics(font).horizontalAdvance(scheme->items().at(0)) + 22;
    // Aims for the scheme not in use, so the click is a real change whichever one the test starts
    // in.
    const bool to_light = !ThemeManager::instance().is_light;
    QTest::mouseClick(scheme, Qt::LeftButton, {},
                      QPoint(to_light ? 5 : dark_x + 4, scheme->height() / 2));
    EXPECT_EQ(to_light, ThemeManager::instance().is_light);
    EXPECT_FALSE(old.isNull()) << "the page of the running control stays until later";
    // The new page is already in place while the old one waits for deletion.
    EXPECT_NE(old.data(), view().scroll()->widget());
    // Deferred deletions are asked for by type, because outside a running event loop they would
    // stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    auto* picker = control<Picker>("Style variant");
    ASSERT_NE(nullptr, picker);
    old = view().scroll()->widget();
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(nullptr, menu);
        for (QAction* action : menu->actions())
            if (action->text() == "Graphite") menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_EQ("graphite", ThemeManager::instance().theme_id);
    // The picker is still handling its click when the theme changes, so deleting its page then
    // would pull the control away from under its own code.
    EXPECT_FALSE(old.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    // A switch from outside the page deletes it at once.
    old = view().scroll()->widget();
    test::use_theme("slate", "dark");
    EXPECT_TRUE(old.isNull());
    // The rebuild returns to the page that was open.
    EXPECT_EQ("appearance", view().page());
}

// A drag writes its first step to the file at once and holds the rest, which closing the screen
// writes.
TEST_F(SettingsViewTest, SliderDragReachesTheFileWhenTheScreenCloses) {
    SettingsStore& store = SettingsStore::instance();
    // An hour of hold, so a timer cannot be what writes the final value.
    store.set_timing(3'600'000, 3'600'000);
    const std::shared_ptr<void> restore(nullptr, [&store](void*) {
        store.flush();
        store.set_timing(SettingsStore::kHoldMs, SettingsStore::kHoldMs);
    });
    open();
    view().show();
    go("reading");
    auto* slider = control<Slider>("Default zoom");
    ASSERT_NE(nullptr, slider);
    const int y = slider->height() / 2;
    // The track is the width less 72 and starts at x = 7, so the drag runs from its left end, 50,
    // to its right end, 300.
    const int span = slider->width() - 72;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(7, y));
    for (int i = 1; i <= 10; ++i) {
        const QPoint at(7 + span * i / 10, y);
        // The move names no button of its own but reports the left one as held, as in a real drag.
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(7 + span, y));
    // The store already has the last value, while the file still has the 50 written by the press.
    EXPECT_EQ(300, store.value("settings/reading/zoomPct").toInt());
    EXPECT_EQ("50",
              ini_keys(settings_.conf_path()).value("settings/reading/zoomPct").toStdString());
    // Hiding is enough to write the held value; the view is not destroyed.
    view().hide();
    EXPECT_EQ("300",
              ini_keys(settings_.conf_path()).value("settings/reading/zoomPct").toStdString());
}

// A packaged program updates through its package: seven entries and no update rows.
TEST_F(SettingsViewTest, PackagedProgramHasNoUpdatesPage) {
    // Set before the view is built, because the rail takes its entries from it.
    set_packaged_override(true);
    // Takes the override away on any way out of the test, so later tests get the normal detection
    // back.
    const std::shared_ptr<void> restore(nullptr,
                                        [](void*) { set_packaged_override(std::nullopt); });
    open();
    view().show();
    QStringList ids;
    for (QWidget* item : view().rail()->findChildren<QWidget*>())
        if (item->property("catId").isValid()) ids << item->property("catId").toString();
    EXPECT_EQ(
        QStringList({"appearance", "fonts", "editor", "indent", "files", "search", "reading"}),
        ids);
    // An entry for the page, were there one, selects nothing.
    QWidget stray(view().rail());
    stray.setProperty("catId", "updates");
    // Gives the stray entry the view's own event filter, so the click reaches the view and has to
    // be refused there.
    stray.installEventFilter(&view());
    stray.resize(100, 30);
    stray.show();
    click(&stray);
    EXPECT_EQ("appearance", view().page());
    for (const QString& id : ids) {
        go(id);
        EXPECT_EQ(nullptr, marker("isCheckUpdatesBtn")) << id.toStdString();
        EXPECT_EQ(nullptr, view().findChild<QLabel*>("updateStatus")) << id.toStdString();
    }
}

// The font lists against fontconfig's own.
TEST(SettingsFontChoices, AgreeWithFcList) {
    // Each font's names: Qt names a family by one of them, mostly the first.
    struct Names {
        // The first name on each line, without repeats and sorted without regard to case.
        QStringList first;
        // Every name from every line.
        QStringList any;
    };
    const auto fc_list = [](const QStringList& args) {
        QProcess fc;
        // Prints only the family field, where the names of one font are parted by commas.
        fc.start("fc-list", args);
        EXPECT_TRUE(fc.waitForFinished(30000));
        Names names;
        for (const QString& line : QString::fromUtf8(fc.readAllStandardOutput()).split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            // A line "A,B" adds A to first and both A and B to any.
            names.first << line.section(',', 0, 0).trimmed();
            for (const QString& name : line.split(',')) names.any << name.trimmed();
        }
        names.first.removeDuplicates();
        names.first.sort(Qt::CaseInsensitive);
        return names;
    };
    // Qt tells families of several foundries apart ("Name [foundry]") and adds its own aliases.
    const auto as_fontconfig = [](QStringList families) {
        // Cuts a foundry off the end, so "Fixed [misc]" becomes "Fixed". Two foundries of one
        // family then give the same name, which is why repeats are removed last.
        for (QString& family : families) family.remove(QRegularExpression(" \\[[^]]*\\]$"));
        families.removeAll("Monospace");
        families.removeAll("Serif");
        families.removeAll("Sans Serif");
        // The program's own icon font is registered with Qt, not installed for fontconfig.
        families.removeAll(FontManager::icon_family());
        families.removeDuplicates();
        return families;
    };
    // The two directions differ on purpose. Each first name must be offered, but an offered family
    // may be any of a font's names, since Qt does not always choose the first.
    const auto agree = [](const Names& fc, const QStringList& qt) {
        for (const QString& family : fc.first) EXPECT_TRUE(qt.contains(family)) << family.toStdString();
        for (const QString& family : qt) EXPECT_TRUE(fc.any.contains(family)) << family.toStdString();
    };
    const Names mono = fc_list({":spacing=mono", "family"});
    const Names all = fc_list({":", "family"});
    ASSERT_FALSE(mono.first.isEmpty());
    // One preset of each kind: a comma-separated list, a font that does not exist and one that is
    // installed.
    const QStringList presets{"Menlo, Consolas, monospace", "No Such Font", mono.first.first()};
    QStringList choices = SettingsView::font_family_choices(presets, true);
    // A list is kept although no font has that name. Taking it off leaves real families for the
    // comparison below.
    EXPECT_EQ("Menlo, Consolas, monospace", choices.takeFirst());
    // An installed preset comes ahead of the sorted rest, and one that is not installed is
    // dropped.
    EXPECT_EQ(mono.first.first(), choices.first());
    EXPECT_FALSE(choices.contains("No Such Font"));
    agree(mono, as_fontconfig(choices));
    // With false the choices are not limited to fixed-width fonts, so they are compared with the
    // full list. The generic "system-ui" stays and "Inter", not expected to be installed here, is
    // dropped.
    QStringList any = SettingsView::font_family_choices({"system-ui", "Inter"}, false);
    EXPECT_EQ("system-ui", any.takeFirst());
    EXPECT_FALSE(any.contains("Inter"));
    agree(all, as_fontconfig(any));
    // The rest follows in case-insensitive order.
    QStringList sorted = any;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(sorted, any);

    // Generic names count whatever their case or the spaces around them, and so does any list with
    // a comma. A plain family name does not.
    for (const char* generic : {"monospace", " Serif ", "sans-serif", "system-ui", "ui-rounded", "A, B"})
        EXPECT_TRUE(font_family_class(generic)) << generic;
    EXPECT_FALSE(font_family_class("DejaVu Sans Mono"));
}

}  // namespace
}  // namespace qel_app

#include "SettingsViewTest.moc"
#include "tests/app/QtTryChecks.h"
