// The elided label: cut at the right with an ellipsis to its width, whole again when it fits,
// and its size hints that let a layout shrink it to nothing.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "app/settings/ElidedLabel.h"

namespace qel_app {

namespace {

const QString kText = QStringLiteral("Version control through the git command line.");
const QChar kEllipsis(0x2026);

TEST(ElidedLabel, CutWithAnEllipsisWhenNarrowAndWholeAgainWhenWidened) {
    ElidedLabel label(kText);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const int whole = QFontMetrics(label.font()).horizontalAdvance(kText);
    EXPECT_EQ(whole + 2, label.sizeHint().width());
    EXPECT_EQ(0, label.minimumSizeHint().width());
    const struct {
        int width;
        bool cut;
    } cases[] = {
        {whole + 2, false}, {whole / 2, true}, {whole + 100, false}, {40, true}, {whole - 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        label.resize(c.width, 20);
        EXPECT_EQ(kText, label.full_text());
        if (c.cut) {
            ASSERT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
            EXPECT_TRUE(kText.startsWith(label.text().chopped(1)));
            EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), c.width);
        } else {
            EXPECT_EQ(kText, label.text());
        }
    }
}

// A style sheet or the panel font sets the font after the label got its width.
TEST(ElidedLabel, ALargerFontCutsTheTextWithoutAResize) {
    ElidedLabel label(kText);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    label.resize(QFontMetrics(label.font()).horizontalAdvance(kText) + 2, 20);
    ASSERT_EQ(kText, label.text());
    QFont larger = label.font();
    larger.setPixelSize(QFontInfo(label.font()).pixelSize() * 2);
    label.setFont(larger);
    EXPECT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
    label.setStyleSheet(QStringLiteral("font-size:4px;"));
    EXPECT_EQ(kText, label.text());
}

}  // namespace

}  // namespace qel_app
