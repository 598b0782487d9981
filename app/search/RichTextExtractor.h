#pragma once

// Turns the rich-reader plug-ins into the core's text extractor, so find in files and the content
// index search EPUB, FB2, RTF, PDF and the like as plain text. Reads run at background priority
// at the plug-in's gate and start over whenever an interactive call needs the plug-in.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>

#include "editor/PluginManager.h"
#include "editor/TextExtractor.h"

namespace qel_app {

// `plugins` must outlive the extractor; the extractor holds no other state.
editor::TextExtractor make_rich_text_extractor(const editor::PluginManager& plugins);

// The extension without its dot, lower-cased; empty for "name", ".name", "." and "..".
QString lower_extension(const std::filesystem::path& path);

QString html_to_search_text(const QString& html);

// Replaces every match of `pattern` (first capture: the number in `base`) by its code point;
// values outside 1..0x10FFFF vanish.
void decode_numeric_entities(QString& text, const QRegularExpression& pattern, int base);

// "*.ext" for every extension an enabled rich reader claims, first occurrence kept.
QStringList rich_document_patterns(const editor::PluginManager& plugins);

}  // namespace qel_app
