#pragma once

// Whether saving a rich document through a format's writer loses something it holds, and the
// message shown after such a save.

#include <QString>

#include <cstdint>
#include <string>

#include "editor/PluginManager.h"

class QTextDocument;

namespace qel_app {

struct RichWriterTraits {
    bool found = false;
    uint32_t features = 0;      // bit 0 underline, bit 1 alignment, bit 2 lists; 0 keeps all
    uint32_t block_styles = 0;  // bit 0 quote, bit 1 code
    std::string image_scheme;   // "img" when the writer names none; empty when not found
};

RichWriterTraits rich_writer_traits(editor::PluginManager& plugins, const QString& suffix);
bool rich_save_loses_formatting(QTextDocument* document, const RichWriterTraits& traits);
QString dropped_formatting_text(const QString& suffix);

}  // namespace qel_app
