/*
 * Turns a plug-in's record or metadata into the plain values that one panel row shows. The native
 * builder copies each C string into a QString, so the row keeps no pointer into the record, and
 * derives the kind line from the record's lists and capability bits. The web builder reads JSON
 * instead and uses a fixed kind line. Neither touches `sandboxed`, which stays false in what they
 * return.
 */
#include "app/settings/PluginRowInfo.h"

#include <QCoreApplication>
#include <QStringList>

namespace qel_app {

namespace {

QString utf8(const char* text) {
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

QString catalog(const char* text) {
    return text == nullptr ? QString() : QCoreApplication::translate("PluginCatalog", text);
}

// `items` must end with a null pointer, since that alone stops the loop; a null `items` gives an
// empty list.
QStringList list_of(const char* const* items) {
    QStringList list;
    if (items == nullptr) return list;
    for (const char* const* item = items; *item != nullptr; ++item) list << utf8(*item);
    return list;
}

// Extensions first, then what it highlights, then a role; the rich-text, image, language-server
// and project-tool lists are not shown.
QString meta_line(const EditorPluginInfo& info) {
    // The first match wins: "md" and "txt" give ".md .txt", and the highlight list and
    // capabilities are then not looked at.
    const QStringList extensions = list_of(info.supported_extensions);
    if (!extensions.isEmpty()) {
        QString dotted;
        for (const QString& extension : extensions) {
            if (!dotted.isEmpty()) dotted += QLatin1Char(' ');
            dotted += QLatin1Char('.') + extension;
        }
        return dotted;
    }
    const QStringList highlighted = list_of(info.highlight_extensions);
    if (!highlighted.isEmpty())
        return QCoreApplication::translate("PluginRowInfo", "syntax: %1")
            .arg(highlighted.join(QStringLiteral(", ")));
    // Bits are tested in order, so a record with both the VCS and TOOL bits reads "version
    // control".
    if (info.capabilities & EDITOR_CAP_VCS)
        return QCoreApplication::translate("PluginRowInfo", "version control");
    if (info.capabilities & EDITOR_CAP_RENDERER)
        return QCoreApplication::translate("PluginRowInfo", "renderer");
    if (info.capabilities & EDITOR_CAP_TOOL)
        return QCoreApplication::translate("PluginRowInfo", "tool");
    if (info.capabilities & EDITOR_CAP_THEME)
        return QCoreApplication::translate("PluginRowInfo", "theme");
    return QString(QChar(0x2014));
}

}  // namespace

PluginRowInfo native_plugin_row(const EditorPluginInfo* info, bool enabled) {
    PluginRowInfo row;
    row.enabled = enabled;
    if (info != nullptr) {
        row.id = utf8(info->id);
        // Only a null name falls back to the id, which is shown untranslated.
        row.name = info->name == nullptr ? row.id : catalog(info->name);
        row.version = utf8(info->version);
        row.description = catalog(info->description);
        row.meta = meta_line(*info);
    } else {
        row.meta = QString(QChar(0x2014));
    }
    // Its switch would store an empty id and flip every row without one.
    row.core = row.id.isEmpty();
    return row;
}

PluginRowInfo web_plugin_row(const QJsonObject& metadata) {
    PluginRowInfo row;
    row.id = metadata.value(QStringLiteral("id")).toString();
    // The temporary UTF-8 buffer lives until the end of this statement, long enough for the
    // lookup.
    row.name = QCoreApplication::translate(
        "PluginCatalog", metadata.value(QStringLiteral("name")).toString().toUtf8().constData());
    row.version = metadata.value(QStringLiteral("version")).toString();
    row.meta = QCoreApplication::translate("PluginRowInfo", "web preview");
    row.core = true;
    return row;
}

}  // namespace qel_app
