#pragma once

// Shared pieces of the search widgets' tests: the process-wide theme in both kinds inside a
// private settings folder, and grabs kept under the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdlib>

#include "app/frame/FontManager.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app::test {

inline bool near_color(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` with its alpha on an opaque `under`.
inline QColor over(const QColor& under, const QColor& over) {
    const double a = over.alphaF();
    const auto mix = [a](int u, int o) { return int(u + (o - u) * a + 0.5); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

// Grab in logical pixels.
inline QImage grab_image(QWidget* widget) {
    QImage image = widget->grab().toImage();
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

inline void save_grab(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));
    EXPECT_TRUE(image.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/%1.png").arg(name)));
}

// Each test runs in a dark and a light pass of the real theme manager.
class BothKinds : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        static const bool fonts = (FontManager::register_fonts(), true);
        (void)fonts;
        theme().load_settings();
        theme().set_kind(GetParam());
    }
    void TearDown() override { theme().set_kind(0); }
    static ThemeManager& theme() { return ThemeManager::instance(); }
    QString kind_name() const { return GetParam() == 1 ? "light" : "dark"; }

    TempSettings settings_;
};

}  // namespace qel_app::test
