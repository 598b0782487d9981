#pragma once

// The fonts the view tests pin (fonts-dejavu-core), checked to resolve to those faces.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QString>

namespace qel_app::test {

inline QFont pinned_font(const QString& family, int pixel_size = 14) {
    QFont font(family);
    font.setPixelSize(pixel_size);
    EXPECT_EQ(QFontInfo(font).family().toStdString(), family.toStdString());
    return font;
}

inline QFont mono_font() {
    return pinned_font("DejaVu Sans Mono");
}
inline QFont sans_font() {
    return pinned_font("DejaVu Sans");
}

}  // namespace qel_app::test
