#include "app/frame/SettingsStore.h"

#include <QSettings>

namespace qel_app {

namespace {

// Same types compare directly; otherwise the current value is converted to the new value's type
// first. INI settings read back as text, so this is what makes "true" equal bool true.
bool values_equal(const QVariant& current, const QVariant& wanted) {
    const QMetaType a = current.metaType();
    const QMetaType b = wanted.metaType();
    if (a == b || (a.isValid() && b.isValid() && a.id() == b.id())) return current == wanted;
    QVariant converted = current;
    return converted.convert(b) && converted == wanted;
}

}  // namespace

SettingsStore& SettingsStore::instance() {
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() : defaults_(defaults()) {}

SettingsStore::~SettingsStore() = default;

QHash<QString, QVariant> SettingsStore::defaults() {
    const auto text = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
    return {
        {"settings/appearance/density", text("comfortable")},
        {"settings/appearance/accent", text("#4c8dff")},
        {"settings/appearance/language", text("en")},
        {"settings/font/editorFamily", text("Menlo, Consolas, monospace")},
        {"settings/font/editorSize", 11},
        {"settings/font/editorLineHeight", 1.5},
        {"settings/font/uiFamily", text("system-ui")},
        {"settings/font/uiSize", 13},
        {"settings/font/panelFamily", text("system-ui")},
        {"settings/font/panelSize", 12},
        {"settings/editor/lineNumbers", true},
        {"settings/editor/currentLine", true},
        {"settings/editor/wordWrap", false},
        {"settings/editor/whitespace", text("selection")},
        {"settings/editor/wrapIndent", text("none")},
        {"settings/editor/foldMarkers", true},
        {"settings/editor/caretWidth", 2},
        {"settings/editor/eolMarkers", false},
        {"settings/editor/ligatures", true},
        {"settings/editor/cellGrid", true},
        {"settings/indent/autoDetect", true},
        {"settings/indent/type", text("spaces")},
        {"settings/indent/width", 4},
        {"settings/indent/autoIndent", true},
        {"settings/file/encoding", text("utf-8")},
        {"settings/file/eol", text("lf")},
        {"settings/file/bigFileMiB", 16},
        {"settings/session/restoreTabs", true},
        {"settings/session/keepUnsaved", true},
        {"settings/file/recentFilesMax", 5},
        {"settings/file/indexCache", true},
        {"settings/file/docCacheLimitMb", 256},
        {"settings/file/freeDocCacheLimitMb", 256},
        {"settings/file/freeTableCacheLimitMb", 64},
        {"settings/file/docCacheMinLines", 20000},
        {"settings/file/watchExternalChanges", true},
        {"settings/autosave/enabled", false},
        {"settings/autosave/intervalSec", 30},
        {"settings/search/caseSensitive", false},
        {"settings/search/wholeWord", false},
        {"settings/search/regex", false},
        {"settings/search/wrap", true},
        {"settings/search/highlight", true},
        {"settings/search/persistHistory", false},
        {"settings/search/autoScope", false},
        {"settings/search/useGitignore", true},
        {"settings/search/showFragment", false},
        {"settings/search/autoDefenderExclude", false},
        {"settings/reading/pageWidth", 680},
        {"settings/reading/zoomPct", 100},
        {"settings/reading/colorPreset", text("theme")},
        {"settings/lsp/enabled", false},
        {"settings/lsp/clangdPath", text("clangd")},
        {"settings/updates/auto", true},
        {"settings/updates/interval", text("week")},
    };
}

QVariant SettingsStore::value(const QString& key) const {
    return QSettings().value(key, defaults_.value(key));
}

void SettingsStore::set_value(const QString& key, const QVariant& value) {
    {
        QSettings settings;
        if (values_equal(settings.value(key, defaults_.value(key)), value)) return;
        settings.setValue(key, value);
    }
    emit changed(key);
}

void SettingsStore::reset(const QString& key) {
    {
        QSettings settings;
        if (!settings.contains(key)) return;
        settings.remove(key);
    }
    emit changed(key);
}

}  // namespace qel_app
