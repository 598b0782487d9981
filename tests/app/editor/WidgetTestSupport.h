#pragma once

// Shared pieces of the editor-area tests: the process-wide theme switched per test inside a
// private settings folder, colour comparisons for grabs, and where pictures are kept.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdlib>

#include "app/editor/DocumentTab.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app::test {

// A tab that defines only what every tab must, each doing nothing.
class BlankTab : public DocumentTab {
  public:
    bool is_dirty() override { return false; }
    bool is_untitled() override { return true; }
    std::wstring path() override { return {}; }
    bool save() override { return false; }
    bool save_as(const std::wstring&) override { return false; }
    void undo() override {}
    void redo() override {}
    void cut() override {}
    void copy() override {}
    void paste() override {}
    void select_all() override {}
};

// Switches the process-wide theme; settings go to the caller's TempSettings folder.
inline ThemeManager& use_theme(const QString& theme, const QString& scheme) {
    ThemeManager& manager = ThemeManager::instance();
    manager.set_theme(theme);
    manager.set_scheme(scheme);
    EXPECT_EQ(theme, manager.theme_id);
    EXPECT_EQ(scheme, manager.scheme_id);
    return manager;
}

// Tests leave the process-wide theme as the program starts it, so that its window styling
// matches what later tests of other areas expect.
inline void restore_default_theme() {
    use_theme(QStringLiteral("slate"), QStringLiteral("dark"));
}

// `over` painted with the given opacity on `under`.
inline QColor blend(const QColor& under, const QColor& over, double alpha) {
    const auto mix = [alpha](int a, int b) { return int(a + (b - a) * alpha + 0.5); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A grab with logical coordinates: pixel(x, y) reads the device pixel under that point.
struct Grab {
    QImage image;
    qreal ratio = 1;

    explicit Grab(QWidget* widget) {
        const QPixmap pixmap = widget->grab();
        image = pixmap.toImage();
        ratio = pixmap.devicePixelRatio();
    }
    QColor pixel(double x, double y) const {
        return image.pixelColor(int(x * ratio), int(y * ratio));
    }
    void save(const QString& name) const {
        QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));
        const QString suffix = ratio > 1 ? QStringLiteral("-dpr%1").arg(ratio) : QString();
        EXPECT_TRUE(image.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/%1%2.png").arg(name, suffix)));
    }
};

}  // namespace qel_app::test

inline void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name(QColor::HexArgb).toStdString();
}
