/*
 * Reads UI theme JSON into a UiTheme, either from bytes or from the built-in resource of a base
 * theme. parse_ui_theme picks the light or dark block, hands it to parse_ui_colors and then adds
 * the metrics from the document root. parse_ui_colors can also be called alone for a block that
 * carries no metrics. load_builtin_ui_theme sits on top and always yields a usable theme, falling
 * back to the compiled-in colours.
 */
#include "app/frame/UiThemeDocument.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "app/frame/ColorValue.h"

namespace qel_app {

namespace {

const QString kDefaultResourceDir = QStringLiteral(":/themes");

// The directory shared by ui_theme_resource_path and set_ui_theme_resource_dir, starting as the
// default one.
QString& resource_dir() {
    static QString dir = kDefaultResourceDir;
    return dir;
}

// Returns false in every case, so a caller can report and leave in one statement. The error
// pointer may be null.
bool fail(QString* error, const char* message) {
    if (error) *error = QString::fromLatin1(message);
    return false;
}

// The slot is written even when the text does not parse, so after a failure the theme being filled
// must be discarded.
bool valid_optional(const QJsonValue& value, QColor& slot) {
    if (!value.isString()) return false;
    slot = parse_color_value(value.toString());
    return slot.isValid();
}

// A missing member is fine and leaves its slot invalid for fill_derived_colors, but one that is
// present with a bad colour fails the whole block.
bool read_optional_colors(const QJsonObject& block, UiTheme& ui) {
    if (block.contains(QStringLiteral("rainbow"))) {
        // A value that is not an array turns into an empty one and fails the size check, so a
        // rainbow is either seven colours or an error.
        const QJsonArray rainbow = block.value(QStringLiteral("rainbow")).toArray();
        if (rainbow.size() != UiTheme::kRainbowSize) return false;
        for (int i = 0; i < UiTheme::kRainbowSize; ++i) {
            if (!valid_optional(rainbow.at(i), ui.rainbow[static_cast<size_t>(i)])) return false;
        }
    }
    if (block.contains(QStringLiteral("fileDots"))) {
        const QJsonObject dots = block.value(QStringLiteral("fileDots")).toObject();
        const auto& keys = file_dot_keys();
        for (size_t i = 0; i < keys.size(); ++i) {
            const QString key = QString::fromLatin1(keys[i]);
            // Dots may be given one by one. Those left out stay invalid, as no default is filled
            // in for them later.
            if (dots.contains(key) && !valid_optional(dots.value(key), ui.fileDots[i]))
                return false;
        }
    }
    for (const ColorKey& k : optional_color_keys()) {
        const QString key = QString::fromLatin1(k.key);
        if (block.contains(key) && !valid_optional(block.value(key), *ui.color_slot(k.slot))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Expects a block with its aliases already resolved. On failure ui may be partly overwritten, so
// callers drop it.
bool parse_ui_colors(const QJsonObject& block, bool is_light, UiTheme& ui, QString* error) {
    bool all_valid = true;
    for (const ColorKey& k : required_color_keys()) {
        QColor& slot = *ui.color_slot(k.slot);
        slot = parse_color_value(block.value(QString::fromLatin1(k.key)).toString());
        all_valid = all_valid && slot.isValid();
    }
    if (!all_valid) return fail(error, "ui-theme JSON has a missing or malformed color");
    if (!read_optional_colors(block, ui)) {
        return fail(error, "ui-theme JSON has a malformed optional color");
    }
    if (block.contains(QStringLiteral("syn"))) {
        const QJsonValue syn = block.value(QStringLiteral("syn"));
        if (!syn.isObject()) return fail(error, "ui-theme JSON: syn must be an object");
        // Kept as compact JSON text; the class keys and colours inside are not checked at this
        // point.
        ui.syn = QJsonDocument(syn.toObject()).toJson(QJsonDocument::Compact);
    }
    // Comes last so that the document's optional colours win and the copied defaults see the final
    // required ones.
    ui.fill_derived_colors(is_light);
    return true;
}

std::optional<UiTheme> parse_ui_theme(const QByteArray& bytes, bool is_light, QString* error) {
    QJsonParseError parse_error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !json.isObject()) {
        if (error) {
            *error = QStringLiteral("ui-theme JSON parse error: %1").arg(parse_error.errorString());
        }
        return std::nullopt;
    }
    const QJsonObject root = json.object();
    // One document holds both kinds, and only the requested block is read. A missing block, one
    // that is not an object and an empty one all end up empty here.
    const QJsonObject block =
        root.value(is_light ? QStringLiteral("light") : QStringLiteral("dark")).toObject();
    if (block.isEmpty()) {
        fail(error, "ui-theme JSON missing dark/light color block");
        return std::nullopt;
    }
    UiTheme ui;
    if (!parse_ui_colors(block, is_light, ui, error)) return std::nullopt;

    // A default-constructed theme supplies the fallbacks, so they are stated only in the struct.
    // toInt also falls back for values that are not whole numbers: "rowH": 24.5 gives 24, the
    // default.
    const UiTheme defaults;
    ui.rowH = root.value(QStringLiteral("rowH")).toInt(defaults.rowH);
    ui.fontSize = root.value(QStringLiteral("fontSize")).toDouble(defaults.fontSize);
    ui.uiFont = root.value(QStringLiteral("uiFont")).toInt(defaults.uiFont);
    ui.tabH = root.value(QStringLiteral("tabH")).toInt(defaults.tabH);
    ui.radius = root.value(QStringLiteral("radius")).toInt(defaults.radius);
    ui.railW = root.value(QStringLiteral("railW")).toInt(defaults.railW);
    ui.railIcon = root.value(QStringLiteral("railIcon")).toInt(defaults.railIcon);
    ui.statusH = root.value(QStringLiteral("statusH")).toInt(defaults.statusH);
    // The strings have no fallback: a member that is missing or not a string leaves them empty.
    ui.density = root.value(QStringLiteral("density")).toString();
    ui.mono = root.value(QStringLiteral("mono")).toString();
    ui.chromeKind = root.value(QStringLiteral("chromeKind")).toString();
    return ui;
}

QString ui_theme_resource_path(bool base_graphite) {
    return resource_dir() +
           (base_graphite ? QStringLiteral("/ui-graphite.json") : QStringLiteral("/ui-slate.json"));
}

// Affects only later loads, since the path is put together on each call. An empty dir goes back to
// the default.
void set_ui_theme_resource_dir(const QString& dir) {
    resource_dir() = dir.isEmpty() ? kDefaultResourceDir : dir;
}

// A missing or unreadable document is logged, not reported to the caller. The fallback is the
// Slate set of the requested kind, even when base_graphite is true.
UiTheme load_builtin_ui_theme(bool base_graphite, bool is_light) {
    const QString path = ui_theme_resource_path(base_graphite);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ui-theme resource missing: %s", qUtf8Printable(path));
        return builtin_ui_theme(is_light);
    }
    QString error;
    std::optional<UiTheme> ui = parse_ui_theme(file.readAll(), is_light, &error);
    if (!ui) {
        qWarning("ui-theme parse failed: %s", qUtf8Printable(error));
        return builtin_ui_theme(is_light);
    }
    return *std::move(ui);
}

}  // namespace qel_app
