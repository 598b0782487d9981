// Real windows in the four built-in schemes, grabbed as a user would see them; the pictures are
// kept under the build tree (app-output/theme-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/TempSettings.h"

using namespace qel_app;

namespace {

// A row of file names with their badges, painted from the theme at paint time.
class BadgeRow : public QWidget {
  public:
    BadgeRow(const ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        setMinimumHeight(24);
    }
    static QStringList extensions() {
        return {"cpp", "h", "md", "json", "csv", "pdf", "epub", "txt", "qelproject"};
    }
    // Cells are 70 wide from x = 8, so csv, at index 4, starts at 288 and the text of the ninth
    // cell ends at 568 + 15 + 55 = 638, inside the 680 wide window.
    int badge_x(int i) const { return 8 + i * 70; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(theme_.text);
        const QStringList exts = extensions();
        for (int i = 0; i < exts.size(); ++i) {
            paint_file_badge(&p, badge_x(i), height() / 2, exts[i], theme_.is_light, theme_);
            // Set again after the badge, so that the file name does not depend on the pen the
            // badge painting leaves behind.
            p.setPen(theme_.text);
            p.drawText(QRect(badge_x(i) + 15, 0, 55, height()), Qt::AlignVCenter,
                       QStringLiteral("file.") + exts[i].left(4));
        }
    }

  private:
    // A reference, so that a repaint after a switch shows the new colours; the manager has to
    // outlive this widget.
    const ThemeManager& theme_;
};

// A main window with the parts whose colours are sampled. The theme is kept by reference in the
// badge row and in the icon slot, so it must be declared before the window and outlive it.
struct Window {
    explicit Window(const ThemeManager& theme) {
        main.setWindowTitle(QStringLiteral("Qel"));
        for (const char* menu : {"File", "Edit", "View", "Help"}) main.menuBar()->addMenu(menu);
        tools = main.addToolBar(QStringLiteral("Find"));
        for (int i = 0; i < 4; ++i) actions.append(tools->addAction(QString()));
        // Icons carry the theme colour, so their owner rebuilds them on every change.
        const auto rebuild = [this, &theme] {
            for (int i = 0; i < actions.size(); ++i) {
                actions[i]->setIcon(bar_icon(i, theme.text, 16));
            }
        };
        rebuild();
        // `main` is the context object, so the connection ends with it. The slot captures `this`,
        // so a Window has to stay where it was made.
        QObject::connect(&theme, &ThemeManager::themeChanged, &main, rebuild);
        // Made without a parent: the layout and setCentralWidget hand these widgets to `main`,
        // which deletes them.
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        tabs = new QTabBar;
        for (const char* t : {"main.cpp", "notes.md", "data.csv"}) tabs->addTab(t);
        tabs->setDrawBase(false);
        edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("Find"));
        badges = new BadgeRow(theme, central);
        layout->addWidget(tabs, 0, Qt::AlignLeft);
        layout->addWidget(edit);
        layout->addWidget(badges);
        // Takes up the spare height, so that the badge row is not stretched.
        layout->addStretch();
        main.setCentralWidget(central);
        main.statusBar()->showMessage(QStringLiteral("Ln 1, Col 1"));
        main.resize(680, 260);
        main.show();
        // The line edit can get focus only in the active window, and the focused border is one of
        // the samples.
        QApplication::setActiveWindow(&main);
        main.activateWindow();
        edit->setFocus();
    }
    // The colour at a point of a child, in the grabbed picture.
    QColor at(const QImage& image, QWidget* w, QPoint p) const {
        // Widget positions are logical while the image counts device pixels: at a ratio of 2 the
        // point (10, 4) is read at (20, 8).
        return image.pixelColor(w->mapTo(&main, p) * image.devicePixelRatio());
    }

    // Owns the widgets that the pointers below refer to.
    QMainWindow main;
    QToolBar* tools = nullptr;
    QList<QAction*> actions;
    QTabBar* tabs = nullptr;
    QLineEdit* edit = nullptr;
    BadgeRow* badges = nullptr;
};

QString rgb(const QColor& c) {
    return c.name(QColor::HexRgb);
}

TEST(ThemeLooks, FourSchemesOnARealWindow) {
    // Comes before the manager, so that load_settings finds an empty folder and starts from
    // slate/dark whatever the user has stored.
    test::TempSettings settings;
    FontManager::register_fonts();
    ThemeManager theme;
    theme.load_settings();
    Window w(theme);  // made after the first apply: styled when first polished
    // Focus arrives through the event loop; grabbed sooner, the picture could still show the plain
    // border.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.edit->hasFocus(); }, 5000));
    QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));

    // From row to row just the base or the kind changes, so one of the two setters makes the
    // switch and the other finds its value already set.
    const struct {
        int base;
        int kind;
        const char* name;
    } schemes[] = {{0, 0, "slate-dark"},
                   {0, 1, "slate-light"},
                   {1, 1, "graphite-light"},
                   {1, 0, "graphite-dark"}};
    for (const auto& s : schemes) {
        theme.set_builtin_theme(s.base);
        theme.set_kind(s.kind);
        // Stops here if the switch failed; otherwise the samples would compare against the colours
        // of the wrong scheme under this name.
        ASSERT_EQ(s.base == 1, theme.base_graphite);
        ASSERT_EQ(s.kind == 1, theme.is_light);
        // Lets pending layout and style events run, so that the grab shows the new scheme.
        QApplication::processEvents();
        const QImage image = w.main.grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/theme-%1.png").arg(s.name)));

        QMenuBar* menu = w.main.menuBar();
        QStatusBar* status = w.main.statusBar();
        // Tab 0 is the current one, tab 2 is not.
        const QRect selected = w.tabs->tabRect(0), other = w.tabs->tabRect(2);
        // The points keep clear of text and icons: near the right edge of the bars, three pixels
        // inside a tab's corner, and the top pixel row of the line edit for its border.
        const struct {
            const char* region;
            QColor got;
            QColor want;
        } samples[] = {
            {"menu bar", w.at(image, menu, {menu->width() - 6, menu->height() / 2}), theme.chrome},
            {"tool bar", w.at(image, w.tools, {w.tools->width() - 6, w.tools->height() / 2}),
             theme.chrome},
            {"status bar", w.at(image, status, {status->width() / 2, status->height() / 2}),
             theme.chrome},
            {"window", w.at(image, w.badges, {w.badges->width() - 4, 2}), theme.chrome},
            {"selected tab", w.at(image, w.tabs, selected.topLeft() + QPoint(3, 3)), theme.overlay},
            {"other tab", w.at(image, w.tabs, other.topLeft() + QPoint(3, 3)), theme.chrome},
            {"line edit", w.at(image, w.edit, {w.edit->width() - 12, w.edit->height() / 2}),
             theme.bg},
            {"focused border", w.at(image, w.edit, {w.edit->width() / 2, 0}), theme.accent},
        };
        for (const auto& sample : samples) {
            EXPECT_EQ(rgb(sample.want), rgb(sample.got)) << s.name << ": " << sample.region;
        }
        // The csv badge is drawn in its kind colour somewhere in its cell.
        const QColor csv = file_type_color(QStringLiteral("csv"), theme.is_light, theme);
        bool found = false;
        for (int y = 0; y < w.badges->height() && !found; ++y) {
            // Twelve pixels cover the badge and end before the file name, which starts 15 into the
            // cell. The distance allows for small rounding in the painted colour, and one close
            // pixel is enough.
            for (int x = 0; x < 12 && !found; ++x) {
                const QColor c = w.at(image, w.badges, {w.badges->badge_x(4) + x, y});
                found = std::abs(c.red() - csv.red()) + std::abs(c.green() - csv.green()) +
                            std::abs(c.blue() - csv.blue()) <
                        12;
            }
        }
        EXPECT_TRUE(found) << s.name << ": csv badge";
    }
}

// The pixel of a rectangle that stands farthest from the colour at its left edge: the core of
// the text drawn there.
QColor ink(const QImage& image, const QRect& r) {
    // Taken one pixel in from the left at half height, where no text is expected; if there were
    // any, the search would measure from the wrong ground.
    const QColor ground = image.pixelColor(r.left() + 1, r.center().y());
    QColor best = ground;
    int best_distance = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                          std::abs(c.blue() - ground.blue());
            // Glyph edges are blended with the ground and so lie nearer to it. In slate dark, text
            // (203,209,218) on (35,39,47) is 168 + 170 + 171 = 509 away, a half covered pixel
            // about half that. A rectangle of one colour gives the ground itself.
            if (d > best_distance) best = c, best_distance = d;
        }
    }
    return best;
}

// Thin strokes may not reach the full text colour, so each channel may be off by 12.
bool near_theme_looks(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

TEST(ThemeLooks, DisabledMenuEntriesAreDrawnFaint) {
    test::TempSettings settings;
    FontManager::register_fonts();
    ThemeManager theme;
    theme.load_settings();
    QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));
    const struct {
        int base;
        int kind;
        const char* name;
    } schemes[] = {{0, 0, "slate-dark"},
                   {0, 1, "slate-light"},
                   {1, 1, "graphite-light"},
                   {1, 0, "graphite-dark"}};
    for (const auto& s : schemes) {
        theme.set_builtin_theme(s.base);
        theme.set_kind(s.kind);
        QMenu menu;  // parentless, so styled by the theme when first polished
        // Both entries carry the same text, so any difference in ink comes from the disabled
        // state.
        QAction* enabled = menu.addAction(QStringLiteral("Export to PDF\u2026"));
        QAction* disabled = menu.addAction(QStringLiteral("Export to PDF\u2026"));
        disabled->setEnabled(false);
        menu.popup(QPoint(40, 40));
        // popup() returns at once; the menu has to be on screen before it is grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QImage image = menu.grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/menu-%1.png").arg(s.name)));
        const qreal ratio = image.devicePixelRatio();
        // Gives the entry's rectangle in image pixels, since ink() reads the image directly.
        const auto row = [&](QAction* a) {
            const QRect r = menu.actionGeometry(a);
            return QRect(r.topLeft() * ratio, r.size() * ratio);
        };
        const QColor on = ink(image, row(enabled)), off = ink(image, row(disabled));
        EXPECT_TRUE(near_theme_looks(theme.text, on))
            << s.name << ": enabled " << rgb(on).toStdString();
        EXPECT_TRUE(near_theme_looks(theme.textFaint, off))
            << s.name << ": disabled " << rgb(off).toStdString() << ", faint "
            << rgb(theme.textFaint).toStdString();
        menu.close();
    }
}

}  // namespace
