// The committed icon font checked from outside (fontconfig's fc-query) and by eye (a contact
// sheet).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QWidget>

#include "../QtPrinters.h"
#include "IconFontCodePoints.h"
#include "app/frame/FontManager.h"

namespace qel_app {
namespace {

// The path climbs out of the test data folder into the source tree, so the tests read the font
// file itself rather than the copy built into the binary.
const QString kCommittedFont =
    QStringLiteral(QEL_TEST_DATA "/../../app/resources/fonts/QelSymbols.ttf");

// fc-query writes a charset as hex code points and ranges: "20 e603 e605-e606 ...".
QSet<uint> parse_charset(const QString& text) {
    QSet<uint> points;
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList ends = item.split(u'-');
        const uint first = ends.first().toUInt(nullptr, 16);
        const uint last = ends.last().toUInt(nullptr, 16);
        for (uint cp = first; cp <= last; ++cp) points.insert(cp);
    }
    return points;
}

TEST(IconFont, FcQueryReportsTheFamilyAndExactlyTheCodePointsAndSpace) {
    QProcess fc;
    fc.start("fc-query", {"--format=%{family}\\n%{charset}\\n", kCommittedFont});
    ASSERT_TRUE(fc.waitForFinished(30000));
    ASSERT_EQ(0, fc.exitCode()) << fc.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(fc.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(QString("Qel Symbols"), lines.at(0));
    QSet<uint> expected = {0x20};
    for (const char32_t cp : test::kIconCodePoints) expected.insert(uint(cp));
    // That is 35 icons plus the space. A code point listed twice would count only once in the set.
    EXPECT_EQ(36, expected.size());
    const QSet<uint> got = parse_charset(lines.at(1));
    EXPECT_EQ(expected, got) << lines.at(1).toStdString();
}

TEST(IconFont, CompiledInFontIsTheCommittedFile) {
    QFile committed(kCommittedFont);
    QFile resource(":/fonts/QelSymbols.ttf");
    // Both opens must succeed, because two unopened files would each read as empty and compare
    // equal.
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_EQ(committed.readAll(), resource.readAll());
}

// One row per size: the glyphs at 15 px (checked) and larger for the eye.
class ContactSheet : public QWidget {
  public:
    static constexpr int kCell = 20;
    static constexpr int kBigCell = 52;

    ContactSheet() {
        // With 35 glyphs the sheet is 700 px wide, 700 / 52 gives 13 big cells per row, and (35 +
        // 12) / 13 rounds up to 3 rows, so the height is 20 + 3 * 52 = 176.
        const int count = int(test::kIconCodePoints.size());
        const int per_row = kCell * count / kBigCell;
        setFixedSize(kCell * count, kCell + (count + per_row - 1) / per_row * kBigCell);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        QFont font("Qel Symbols");
        font.setPixelSize(15);
        p.setFont(font);
        for (size_t i = 0; i < test::kIconCodePoints.size(); ++i)
            p.drawText(QRect(int(i) * kCell, 0, kCell, kCell), Qt::AlignCenter,
                       QString::fromUcs4(&test::kIconCodePoints[i], 1));
        font.setPixelSize(44);
        p.setFont(font);
        // The fixed width makes this the same count as in the constructor. With 13 per row, glyph
        // 14 goes to column 1 of row 1, at x 52 and y 72.
        const int per_row = width() / kBigCell;
        for (size_t i = 0; i < test::kIconCodePoints.size(); ++i)
            p.drawText(QRect(int(i) % per_row * kBigCell, kCell + int(i) / per_row * kBigCell,
                             kBigCell, kBigCell),
                       Qt::AlignCenter, QString::fromUcs4(&test::kIconCodePoints[i], 1));
    }
};

TEST(IconFont, GlyphsAt15PxAreNonEmptyAndPairwiseDifferent) {
    // The sheet asks for its font by family name, so registration comes before painting; Qt would
    // otherwise substitute another family.
    FontManager::register_fonts();
    ContactSheet sheet;
    const QImage image = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // QImage::save does not create missing folders.
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    const QString png = QStringLiteral(QEL_APP_TEST_OUTPUT "/icon-font-contact-sheet.png");
    EXPECT_TRUE(image.save(png));
    // The 15 px row four times larger, pixel for pixel, to judge legibility.
    const QImage row =
        image.copy(0, 0, image.width(), qRound(ContactSheet::kCell * image.devicePixelRatio()));
    EXPECT_TRUE(row.scaled(row.size() * 4).save(QEL_APP_TEST_OUTPUT "/icon-font-15px-x4.png"));

    // The grab is in device pixels while the cells are laid out in logical ones. At ratio 2 a cell
    // is 40 px wide and glyph 3 starts at x 120.
    const qreal ratio = image.devicePixelRatio();
    std::vector<QImage> cells;
    for (size_t i = 0; i < test::kIconCodePoints.size(); ++i) {
        const int side = qRound(ContactSheet::kCell * ratio);
        const QImage cell = image.copy(qRound(int(i) * ContactSheet::kCell * ratio), 0, side, side);
        int inked = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) inked += qGray(cell.pixel(x, y)) < 160;
        EXPECT_GT(inked, 20) << "glyph " << std::hex << uint(test::kIconCodePoints[i]);
        // Comparing with the earlier cells alone covers each pair once. Two glyphs drawn as the
        // same missing-character box would fail here.
        for (size_t j = 0; j < cells.size(); ++j)
            EXPECT_NE(cells[j], cell) << std::hex << uint(test::kIconCodePoints[j]) << " and "
                                      << uint(test::kIconCodePoints[i]);
        cells.push_back(cell);
    }
}

}  // namespace
}  // namespace qel_app
