// The settings controls grabbed on a panel in the built-in schemes, checked for the colours that
// carry meaning; the pictures are kept under the build tree (app-output/settings-controls-*.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cmath>

#include "app/settings/Picker.h"
#include "app/settings/Segmented.h"
#include "app/settings/Slider.h"
#include "app/settings/Stepper.h"
#include "app/settings/SwatchRow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

int segment_width(const QString& text) {
    QFont font;
    font.setPixelSize(12);
    return QFontMetrics(font).horizontalAdvance(text) + 22;
}

// Every control once, and the two that can be disabled once more in that state, on a panel
// filled with the theme's `panel` colour, as on the settings pages, so what lies under
// translucent theme colours is known.
struct Sheet {
    Sheet() {
        panel.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(10);
        picker->set_items({"Slate", "Graphite"});
        picker->set_value("A value much too long for the picker's own field");
        bare_picker->set_value("UTF-8");
        segmented->set_items({"System", "Light", "Dark"});
        segmented->set_current(1);
        dim_segmented->set_items({"2", "3", "4", "8"});
        dim_segmented->set_current(2);
        dim_segmented->set_disabled(true);
        slider->set_range(50, 300, "%");
        slider->set_value(175);
        stepper->set_range(5, 600, 5, " s");
        stepper->set_value(30);
        dim_stepper->set_range(1, 8, 1, "");
        dim_stepper->set_value(4);
        dim_stepper->set_disabled(true);
        swatches->set_colors({"#4c8dff", "#0c9c8c", "#8b5cf6", "#e0a030", "#e5484d", "#30a46c"});
        swatches->set_current(1);
        for (QWidget* w :
             std::initializer_list<QWidget*>{picker, bare_picker, segmented, dim_segmented, slider,
                                             stepper, dim_stepper, swatches})
            layout->addWidget(w, 0, Qt::AlignLeft);
        layout->addStretch();
        panel.resize(300, 340);
        panel.show();
    }
    void fill(const QColor& colour) {
        under = colour;
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, under);
        panel.setPalette(palette);
    }
    // The colour that `over` (translucent or not) gives on the panel.
    QColor on_panel(const QColor& over, double opacity = 1.0) const {
        return test::blend(under, QColor(over.red(), over.green(), over.blue()),
                           over.alphaF() * opacity);
    }
    // The colour at a point of one control, in the panel's grab.
    static QColor at(const test::Grab& grab, QWidget* w, QPointF p) {
        const QPointF in_panel = QPointF(w->mapTo(w->window(), QPoint(0, 0))) + p;
        return grab.pixel(in_panel.x(), in_panel.y());
    }
    // Whether some pixel of the rectangle (in the control) is close to the colour.
    static bool shows(const test::Grab& grab, QWidget* w, const QRect& r, const QColor& c,
                      int tolerance) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (test::near(at(grab, w, QPointF(x + 0.5, y + 0.5)), c, tolerance)) return true;
        return false;
    }

    QWidget panel;
    QColor under;
    Picker* picker = new Picker;
    Picker* bare_picker = new Picker;  // without items
    Segmented* segmented = new Segmented;
    Segmented* dim_segmented = new Segmented;
    Slider* slider = new Slider;
    Stepper* stepper = new Stepper;
    Stepper* dim_stepper = new Stepper;
    SwatchRow* swatches = new SwatchRow;
};

TEST(SettingsControlsLooks, ThemeColoursInEveryScheme) {
    test::TempSettings settings;
    Sheet sheet;  // made once: every paint reads the theme that is current then
    const struct {
        const char* theme;
        const char* scheme;
    } schemes[] = {
        {"slate", "light"}, {"slate", "dark"}, {"graphite", "dark"}, {"graphite", "light"}};
    for (const auto& s : schemes) {
        const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
        sheet.fill(theme.panel);
        QApplication::processEvents();  // the layout takes the theme's heights
        const std::string name = std::string(s.theme) + "-" + s.scheme;
        const test::Grab grab(&sheet.panel);
        grab.save(QStringLiteral("settings-controls-%1-%2").arg(s.theme, s.scheme));
        const int h = sheet.segmented->height();
        EXPECT_EQ(theme.base_graphite ? 24 : 26, h) << name;

        // Picker: `bg` inside a `borderStrong` frame.
        EXPECT_TRUE(test::near(theme.bg, Sheet::at(grab, sheet.picker, {5.5, 5.5}))) << name;
        // Without items the picker still shows its frame, value and chevron.
        const int ph = sheet.bare_picker->height(), pw = sheet.bare_picker->width();
        EXPECT_TRUE(test::near(theme.bg, Sheet::at(grab, sheet.bare_picker, {5.5, 5.5}))) << name;
        EXPECT_TRUE(Sheet::shows(grab, sheet.bare_picker, QRect(11, 4, 40, ph - 8), theme.text, 60))
            << name;
        EXPECT_TRUE(Sheet::shows(grab, sheet.bare_picker, QRect(pw - 21, (ph - 14) / 2, 14, 14),
                                 theme.textDim, 60))
            << name;
        // Selected segment: `accentDim` behind `accent` text; the others on nothing.
        const double mid = h / 2.0;
        const int selected = 1 + segment_width("System");
        EXPECT_TRUE(test::near(sheet.on_panel(theme.accentDim),
                               Sheet::at(grab, sheet.segmented, {selected + 4.5, mid})))
            << name;
        EXPECT_TRUE(
            Sheet::shows(grab, sheet.segmented, QRect(selected, 4, 30, h - 8), theme.accent, 40))
            << name;
        EXPECT_TRUE(test::near(sheet.under, Sheet::at(grab, sheet.segmented, {4.5, mid}))) << name;
        // Disabled segmented: the same colours at 45 %.
        const int dim_selected = 1 + segment_width("2") + segment_width("3");
        EXPECT_TRUE(test::near(sheet.on_panel(theme.accentDim, 0.45),
                               Sheet::at(grab, sheet.dim_segmented, {dim_selected + 4.5, mid})))
            << name;
        // Slider: `accent` up to the knob, `border` after it, a white knob.
        const QRect track(7, sheet.slider->height() / 2 - 2, sheet.slider->width() - 72, 4);
        const int knob = track.left() + int(std::lround(track.width() * 0.5));
        const double track_mid = track.top() + 2.0;
        EXPECT_TRUE(test::near(theme.accent,
                               Sheet::at(grab, sheet.slider, {track.left() + 12.5, track_mid})))
            << name;
        EXPECT_TRUE(test::near(sheet.on_panel(theme.border),
                               Sheet::at(grab, sheet.slider, {track.right() - 4.5, track_mid})))
            << name;
        EXPECT_TRUE(test::near(QColor("#ffffff"),
                               Sheet::at(grab, sheet.slider, {knob + 0.5, track_mid}), 6))
            << name;
        EXPECT_TRUE(Sheet::shows(
            grab, sheet.slider,
            QRect(sheet.slider->width() - 40, 2, 40, sheet.slider->height() - 4), theme.text, 60))
            << name;
        // Stepper: `bg` in the buttons; disabled, `bg` at 45 % over the panel.
        EXPECT_TRUE(test::near(theme.bg, Sheet::at(grab, sheet.stepper, {12.5, 3.5}))) << name;
        EXPECT_TRUE(test::near(sheet.on_panel(theme.bg, 0.45),
                               Sheet::at(grab, sheet.dim_stepper, {12.5, 3.5})))
            << name;
        // Swatches: the selected one's ring, its `bg` gap, its white check; another disc whole.
        const double mid_y = sheet.swatches->height() / 2;
        const double ring = 30.5, gap = 32.5;  // swatch 1's disc starts at x 33
        EXPECT_TRUE(
            test::near(QColor("#0c9c8c"), Sheet::at(grab, sheet.swatches, {ring, mid_y}), 8))
            << name;
        EXPECT_TRUE(test::near(theme.bg, Sheet::at(grab, sheet.swatches, {gap, mid_y}), 8)) << name;
        EXPECT_TRUE(Sheet::shows(grab, sheet.swatches, QRect(29 + 4 + 4, 6, 12, 16), Qt::white, 60))
            << name;
        EXPECT_TRUE(
            test::near(QColor("#8b5cf6"), Sheet::at(grab, sheet.swatches, {58 + 14.5, mid_y})))
            << name;
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
