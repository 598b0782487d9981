/*
 * Checks how rich_block_kind sorts a text block by its heading level, font and left margin, and
 * how is_monospace_block judges a block without text. The test inserts one block per case through
 * a cursor, then walks the document in the same order and compares.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "common/RichBlocks.h"

namespace qel_app {
namespace {

// The first match decides: heading 2 with margin 20 and a monospace font gives 1, the same without
// the heading gives 3, and margin 20 in a proportional font gives 2.
TEST(RichBlocks, KindByHeadingThenMonospaceThenMargin) {
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(mono).fixedPitch()) GTEST_SKIP() << "no fixed-pitch font installed";
    QFont sans("DejaVu Sans");
    ASSERT_FALSE(QFontInfo(sans).fixedPitch());
    const struct {
        int heading;
        double margin;
        bool monospace;  // the non-blank fragment; a blank one in the other font is ignored
        int kind;
    } cases[] = {
        {0, 0, false, 0}, {2, 20, true, 1}, {0, 20, true, 3}, {0, 20, false, 2}, {0, 0, true, 3}};
    QTextDocument document;
    QTextCursor cursor(&document);
    for (const auto& c : cases) {
        QTextBlockFormat block;
        block.setHeadingLevel(c.heading);
        block.setLeftMargin(c.margin);
        cursor.insertBlock(block);
        QTextCharFormat text;
        text.setFont(c.monospace ? mono : sans);
        QTextCharFormat blank;
        blank.setFont(c.monospace ? sans : mono);
        cursor.insertText("   ", blank);
        cursor.insertText("code()", text);
    }
    // A new QTextDocument already holds one empty block, and insertBlock adds after it, so the
    // first case is in the second block.
    QTextBlock block = document.begin().next();
    for (const auto& c : cases) {
        EXPECT_EQ(rich_block_kind(block), c.kind) << c.heading << " " << c.margin;
        block = block.next();
    }
    // A block without text asks its own character format.
    QTextCharFormat own;
    own.setFont(mono);
    cursor.insertBlock(QTextBlockFormat(), own);
    EXPECT_TRUE(is_monospace_block(document.lastBlock()));
}

}  // namespace
}  // namespace qel_app
