/*
 * Classifies a text block by its block format and by the fonts of its fragments; the heading test
 * comes first, so a heading set in a fixed-pitch font still gives 1, not 3.
 */
#include "common/RichBlocks.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QTextFormat>

namespace qel_app {

int rich_block_kind(const QTextBlock& block) {
    const QTextBlockFormat format = block.blockFormat();
    if (format.intProperty(QTextFormat::HeadingLevel) > 0) return 1;
    if (is_monospace_block(block)) return 3;
    if (format.doubleProperty(QTextFormat::BlockLeftMargin) > 0) return 2;
    return 0;
}

bool is_monospace_block(const QTextBlock& block) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    bool any = false;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid() || fragment.text().trimmed().isEmpty()) continue;
        any = true;
        // QFontInfo describes the font the system matched, not the one requested, so the answer
        // can change with the installed fonts.
        if (!QFontInfo(fragment.charFormat().font()).fixedPitch()) return false;
    }
    if (any) return true;
    return QFontInfo(block.charFormat().font()).fixedPitch();
}

}  // namespace qel_app
