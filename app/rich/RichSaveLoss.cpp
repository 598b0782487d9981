/*
 * Decides whether a save would drop formatting, and words the message for it. rich_writer_traits
 * condenses what a format's writer declares into a few flags, and rich_save_loses_formatting walks
 * the document's blocks and fragments against them, stopping at the first loss. Without a writer,
 * nearly any formatting counts as lost.
 */
#include "app/rich/RichSaveLoss.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include "app/editing/RichExport.h"
#include "common/RichBlocks.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

RichWriterTraits rich_writer_traits(editor::PluginManager& plugins, const QString& suffix) {
    RichWriterTraits traits;
    const auto* writer = plugins.rich_writer_for(suffix.toLower().toStdString());
    // The defaults go back with found false and an empty scheme, which the check below reads as a
    // format that keeps no formatting.
    if (writer == nullptr || writer->info == nullptr) return traits;
    traits.found = true;
    traits.features = writer->info->rich_features;
    traits.block_styles = writer->info->rich_block_styles;
    const char* scheme = writer->info->rich_image_scheme;
    traits.image_scheme = scheme != nullptr && *scheme != '\0' ? scheme : "img";
    return traits;
}

bool rich_save_loses_formatting(QTextDocument* document, const RichWriterTraits& traits) {
    if (document == nullptr) return false;
    const bool none = !traits.found;
    // Zero features means no limits declared, so nothing is lost. With 5 (bits 0 and 2) underline
    // and lists are kept and alignment is lost. The block styles have no such exception: 0 there
    // means both quote and code are lost.
    const uint32_t f = traits.features;
    const bool lose_underline = none || (f != 0 && (f & 1u) == 0);
    const bool lose_alignment = none || (f != 0 && (f & 2u) == 0);
    const bool lose_lists = none || (f != 0 && (f & 4u) == 0);
    const bool lose_quote = none || (traits.block_styles & 1u) == 0;
    const bool lose_code = none || (traits.block_styles & 2u) == 0;
    bool images = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (lose_lists && block.textList() != nullptr) return true;
        const Qt::Alignment align = block.blockFormat().alignment();
        if (lose_alignment && (align & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)))
            return true;
        // Headings, bold, italic, strikeout and links are tested only when no writer was found; a
        // writer that exists has no flag for them.
        if (none && block.blockFormat().headingLevel() > 0) return true;
        const int kind = rich_block_kind(block);  // 2 quote, 3 code
        if ((kind == 2 && lose_quote) || (kind == 3 && lose_code)) return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                if (none) return true;
                // Only noted here, as whether images survive is settled for the whole document
                // after the loop.
                images = true;
                continue;
            }
            // An underlined link is no loss, since the underline is part of a link's look.
            if (lose_underline && format.fontUnderline() && !format.isAnchor()) return true;
            if (none && (format.fontWeight() > 400 || format.fontItalic() ||
                         format.fontStrikeOut() || format.isAnchor()))
                return true;
        }
    }
    if (!images || traits.image_scheme.empty()) return false;
    const QString own = document->property(editor::kRichPropImageScheme).toString();
    // Images already under the writer's own scheme need no conversion, which spares collecting
    // them. Otherwise a single unresolved image makes the save lossy.
    if (own.toStdString() == traits.image_scheme) return false;
    return collect_document_images(*document, traits.image_scheme).unresolved > 0;
}

QString dropped_formatting_text(const QString& suffix) {
    if (suffix.compare(QLatin1String("fb2"), Qt::CaseInsensitive) == 0)
        return QCoreApplication::translate(
            "RichWarnings", "Some formatting is not supported by FB2 and was dropped");
    return QCoreApplication::translate(
        "RichWarnings", "Some formatting is not supported by this format and was dropped");
}

}  // namespace qel_app
