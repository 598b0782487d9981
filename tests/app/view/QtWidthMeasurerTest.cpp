/*
 * Checks the widths that QtWidthMeasurer gives against QFontMetricsF, and two font helpers against
 * the fonts themselves. ASCII is answered without the cluster cache, other clusters go through a
 * cache of limited size, and set_font empties that cache and raises the metrics key. The ligature
 * test counts glyphs with glyph_count to see whether shaping joined letters.
 */
#include "app/view/QtWidthMeasurer.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextLine>
#include <string>

#include "ViewFonts.h"
#include "app/view/CellFitCache.h"

namespace qel_app {
namespace {

TEST(QtWidthMeasurer, AsciiTableAndSpace) {
    const QFont font = test::sans_font();
    const QtWidthMeasurer m(font);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(m.metrics_key(), 1u);
    EXPECT_FLOAT_EQ(m.space_advance(), static_cast<float>(metrics.horizontalAdvance(' ')));
    for (const char c : std::string("iW ~\t"))
        EXPECT_FLOAT_EQ(m.measure(std::string_view(&c, 1)),
                        static_cast<float>(metrics.horizontalAdvance(QLatin1Char(c))));
    // Single ASCII characters, the tab among them, leave no entry behind, so they use up none of
    // the cache's limit.
    EXPECT_EQ(m.cache_size(), 0u);
}

TEST(QtWidthMeasurer, ClusterCacheIsBounded) {
    const QFont font = test::sans_font();
    QtWidthMeasurer m(font);
    const QFontMetricsF metrics(font);
    const std::string cluster = "e\xCC\x81";
    const float width = m.measure(cluster);
    EXPECT_FLOAT_EQ(width,
                    static_cast<float>(metrics.horizontalAdvance(QString::fromUtf8("e\u0301"))));
    EXPECT_EQ(m.measure(cluster), width);
    EXPECT_EQ(m.cache_size(), 1u);  // the second call was answered from the cache

    // Fill the cache with distinct CJK ideographs, then measure more past the limit.
    char32_t cp = 0x4E00;
    // The loop ends because each new ideograph adds an entry. The accented e already holds one, so
    // one ideograph fewer than the limit fills the cache.
    while (m.cache_size() < QtWidthMeasurer::kCacheLimit)
        m.measure(QString::fromUcs4(&cp, 1).toStdString()), ++cp;
    // Past the limit the widths must still be right while the size stays where it is.
    for (int i = 0; i < 3; ++i, ++cp) {
        const QString text = QString::fromUcs4(&cp, 1);
        EXPECT_FLOAT_EQ(m.measure(text.toStdString()),
                        static_cast<float>(metrics.horizontalAdvance(text)));
    }
    EXPECT_EQ(m.cache_size(), QtWidthMeasurer::kCacheLimit);
}

TEST(QtWidthMeasurer, SetFontRaisesKeyAndEmptiesCache) {
    QtWidthMeasurer m(test::sans_font());
    m.measure("\xC3\xA9");
    ASSERT_EQ(m.cache_size(), 1u);
    const QFont mono = test::mono_font();
    // Cached widths belong to the old font, so they have to go when the font changes, and the key
    // moves from 1 to 2.
    m.set_font(mono);
    EXPECT_EQ(m.metrics_key(), 2u);
    EXPECT_EQ(m.cache_size(), 0u);
    EXPECT_FLOAT_EQ(m.space_advance(),
                    static_cast<float>(QFontMetricsF(mono).horizontalAdvance(' ')));
}

TEST(FontHelpers, IsMonospace) {
    EXPECT_TRUE(is_monospace(test::mono_font()));
    EXPECT_FALSE(is_monospace(test::sans_font()));
}

// A ligature draws several characters with one glyph, so a count below the number of characters
// shows that shaping joined some.
int glyph_count(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += static_cast<int>(run.glyphIndexes().size());
    return glyphs;
}

TEST(FontHelpers, DisableLigaturesDropsOptionalShaping) {
    const QFont font = test::sans_font();
    QFont plain = font;
    disable_ligatures(plain);
    EXPECT_TRUE(plain.styleStrategy() & QFont::PreferNoShaping);
    // "ffi" in "office" and "fi" in "fig" are ligatures in DejaVu Sans.
    EXPECT_EQ(glyph_count(font, "office fig"), 7);
    // With ligatures, ffi saves two glyphs and fi one, so the ten characters, space included, come
    // to 7. Without them there is a glyph for each character.
    EXPECT_EQ(glyph_count(plain, "office fig"), 10);
    // Kerning goes with them.
    EXPECT_LT(QFontMetricsF(font).horizontalAdvance("AVAV"),
              QFontMetricsF(plain).horizontalAdvance("AVAV"));
}

}  // namespace
}  // namespace qel_app
