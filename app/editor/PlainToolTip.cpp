/*
 * Escapes plain text into rich text; an empty text stays empty, without markup.
 */
#include "app/editor/PlainToolTip.h"

#include <QTextDocument>

namespace qel_app {

QString plain_tool_tip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

}  // namespace qel_app
