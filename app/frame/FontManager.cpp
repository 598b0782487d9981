/*
 * Builds the editor, interface and panel fonts from the stored family lists and sizes, and makes
 * the icon font available to them. A list is split into real families, which Qt tries in order,
 * and generic names, which become a style hint. The getters read the store at each call, while the
 * constructor watches for changes, updates the application font where needed and emits
 * fontsChanged(). Registering fonts goes through QFontDatabase, so the application object has to
 * exist first.
 */
#include "app/frame/FontManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <array>
#include <optional>

#include "app/frame/SettingsStore.h"

namespace qel_app {

namespace {

// Has to equal the family name stored inside the font file, because both the check for an
// installed copy and the font lists find it by this name.
const QString kIconFamily = QStringLiteral("Qel Symbols");

// A key missing from this list can still be read, but its change would not reach fontsChanged().
constexpr std::array<const char*, 7> kFontKeys = {
    "settings/font/editorFamily", "settings/font/editorSize", "settings/font/editorLineHeight",
    "settings/font/uiFamily",     "settings/font/uiSize",     "settings/font/panelFamily",
    "settings/font/panelSize",
};

QVariant read(const char* key) {
    return SettingsStore::instance().value(QString::fromLatin1(key));
}

// A hand-edited INI line "family=Menlo, monospace" without quotes reads back as a list.
QString read_family_list(const char* key) {
    const QVariant v = read(key);
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

QString unquoted(QString part) {
    part = part.trimmed();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // Spaces inside the quotes are trimmed as well.
    if (part.size() >= 2 && ((part.startsWith(u'"') && part.endsWith(u'"')) ||
                             (part.startsWith(u'\'') && part.endsWith(u'\''))))
        part = part.mid(1, part.size() - 2).trimmed();
    return part;
}

// Nothing for a family name; the hint for a generic name.
std::optional<QFont::StyleHint> generic_hint(const QString& name) {
    const QString lower = name.toLower();
    if (lower == u"monospace") return QFont::Monospace;
    if (lower == u"serif") return QFont::Serif;
    if (lower == u"sans-serif" || lower == u"system-ui" || lower.startsWith(u"ui-"))
        return QFont::SansSerif;
    return std::nullopt;
}

// The real face the platform gives for its fixed or general font. Qt takes the first listed family
// it finds, so without this a list of uninstalled families would land on the icon font.
QString text_fallback_family(bool monospace) {
    return QFontInfo(QFontDatabase::systemFont(monospace ? QFontDatabase::FixedFont
                                                         : QFontDatabase::GeneralFont))
        .family();
}

}  // namespace

FontManager& FontManager::instance() {
    static FontManager manager;
    return manager;
}

FontManager::FontManager() {
    connect(&SettingsStore::instance(), &SettingsStore::changed, this, [this](const QString& key) {
        if (!is_font_key(key)) return;
        // The application font is set before the signal, so a slot of fontsChanged() already finds
        // the new one.
        if (key == u"settings/font/uiFamily" || key == u"settings/font/uiSize") apply_ui_font();
        emit fontsChanged();
    });
}

FontManager::~FontManager() = default;

bool FontManager::is_font_key(const QString& key) {
    for (const char* k : kFontKeys)
        if (key == QLatin1String(k)) return true;
    return false;
}

QFont FontManager::resolve_family(const QString& families, int point_size, bool monospace) {
    QStringList names;
    std::optional<QFont::StyleHint> hint;
    // For "'Fira Code', monospace" the loop leaves the name Fira Code and a monospace hint. If
    // several generic names are listed, the last one decides.
    for (const QString& raw : families.split(u',', Qt::SkipEmptyParts)) {
        const QString part = unquoted(raw);
        if (part.isEmpty()) continue;
        if (const auto generic = generic_hint(part)) {
            hint = generic;
        } else {
            names.append(part);
        }
    }
    QFont font;
    // A fixed-pitch request of generic names only still needs a family: Qt keeps the default
    // (proportional) family over the fixed-pitch flag.
    if (!names.isEmpty() || monospace) {
        const QString fallback = text_fallback_family(monospace);
        // The system family is added only when the list does not name it already, and the icon
        // font is kept out of this place so that it stays last.
        if (!fallback.isEmpty() && fallback != kIconFamily && !names.contains(fallback))
            names.append(fallback);
        // Placed at the end so that text uses a real text face, while icon characters missing from
        // the families before it can still be found here.
        names.append(kIconFamily);
        font.setFamilies(names);
    }
    if (monospace) {
        font.setFixedPitch(true);
        // A generic name in the list overrides the monospace hint, but the fixed-pitch flag stays
        // set.
        font.setStyleHint(hint.value_or(QFont::Monospace), QFont::PreferDefault);
    } else if (hint) {
        font.setStyleHint(*hint, QFont::PreferDefault);
    }
    // A missing or unreadable size reads as 0 and leaves the default size in place.
    if (point_size > 0) font.setPointSize(point_size);
    return font;
}

QFont FontManager::editor_font() const {
    return resolve_family(read_family_list("settings/font/editorFamily"),
                          read("settings/font/editorSize").toInt(), true);
}

double FontManager::editor_line_height() const {
    return read("settings/font/editorLineHeight").toDouble();
}

QFont FontManager::ui_font() const {
    return resolve_family(read_family_list("settings/font/uiFamily"),
                          read("settings/font/uiSize").toInt(), false);
}

QFont FontManager::panel_font() const {
    return resolve_family(read_family_list("settings/font/panelFamily"),
                          read("settings/font/panelSize").toInt(), false);
}

void FontManager::apply_ui_font() const {
    QApplication::setFont(ui_font());
}

QString FontManager::icon_family() {
    // The static runs the registration at the first call only, and a copy already known to the
    // font database is not loaded again. The name is returned whatever the outcome.
    static const bool registered = [] {
        if (QFontDatabase::families().contains(kIconFamily, Qt::CaseInsensitive)) return true;
        QFile file(QStringLiteral(":/fonts/QelSymbols.ttf"));
        return file.open(QIODevice::ReadOnly) &&
               QFontDatabase::addApplicationFontFromData(file.readAll()) >= 0;
    }();
    (void)registered;
    return kIconFamily;
}

void FontManager::register_fonts() {
    // Called for its side effect, and ahead of the early returns below so that the icon font is
    // registered on every system.
    icon_family();
    // The per-user font folder of other systems; unset here, where fontconfig already offers the
    // user's own fonts.
    const QString local = QString::fromLocal8Bit(qgetenv("LOCALAPPDATA"));
    if (local.isEmpty()) return;
    const QDir folder(local + QStringLiteral("/Microsoft/Windows/Fonts"));
    if (!folder.exists()) return;
    // Only files directly in the folder are taken, and they are left unsorted because the order of
    // registration does not matter here.
    const QFileInfoList files =
        folder.entryInfoList({"*.ttf", "*.otf", "*.ttc"}, QDir::Files, QDir::NoSort);
    for (const QFileInfo& info : files) QFontDatabase::addApplicationFont(info.absoluteFilePath());
}

}  // namespace qel_app
