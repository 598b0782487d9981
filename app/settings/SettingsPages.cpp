// The bodies of the settings screen's eight pages; the frame around them is SettingsView.cpp.

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <string>

#include "app/editor/EditorWidget.h"
#include "app/frame/AppConstants.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/Icons.h"
#include "app/frame/InterfaceLanguage.h"
#include "app/frame/SectionLabel.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchRulesBlocks.h"
#include "app/services/FileTableStorage.h"
#include "app/settings/Picker.h"
#include "app/settings/Segmented.h"
#include "app/settings/SettingsView.h"
#include "app/settings/Slider.h"
#include "app/settings/Stepper.h"
#include "app/settings/SwatchRow.h"
#include "app/settings/ToggleSwitch.h"
#include "app/settings/defender/DefenderService.h"
#include "app/settings/updates/UpdateService.h"

namespace qel_app {

namespace {

QVariant stored(const char* key) { return SettingsStore::instance().value(QLatin1String(key)); }
// Change handlers call this directly, so a choice is written as soon as it is made; there is no
// apply step on these pages. A handler that also redraws a preview must store first, because the
// preview functions read the values back from the store.
void store(const char* key, const QVariant& value) {
    SettingsStore::instance().set_value(QLatin1String(key), value);
}

// Index 0, or anything but 1 and 2, gives "en". The order has to match the language segments on
// the appearance page, since the same index both selects a segment and is turned into the stored
// code.
QString language_code(int index) {
    return index == 1 ? QStringLiteral("ru") : index == 2 ? QStringLiteral("es") : QStringLiteral("en");
}

// The items go in before the index because set_current ignores an index outside the current list;
// on a new control, with no items yet, it would be dropped and segment 0 would stay selected. The
// setters emit nothing, so callers may connect `changed` afterwards without a stray write.
Segmented* segmented(const QStringList& items, int current) {
    auto* control = new Segmented;
    control->set_items(items);
    control->set_current(current);
    return control;
}

// The colours are written into the string as they are now, so a label keeps them until its style
// sheet is set again. The corner radius is one pixel less than the theme's but not below zero: 6
// gives 5, and 0 stays 0 instead of becoming an invalid -1px.
QString preview_style() {
    const ThemeManager& theme = ThemeManager::instance();
    return QStringLiteral("background:%1; border:1px solid %2; border-radius:%3px; padding:10px;")
        .arg(theme.bg.name(), css_rgba(theme.border),
             QString::number(std::max(theme.radius - 1, 0)));
}

// The format is fixed to rich text so that Qt doesn't have to guess from the content whether it is
// markup. Callers must therefore pass text that is already escaped.
QLabel* preview_label(const QString& html) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("settingsPreview"));
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setStyleSheet(preview_style());
    return label;
}

// Escaped also for the apostrophes that delimit the style attribute it goes into.
QString attribute_text(const QString& text) {
    // toHtmlEscaped handles <, >, & and the double quote but leaves the apostrophe. It must run
    // first: done the other way round, the & of &#39; would itself be escaped and the entity would
    // show as text. A'B becomes A&#39;B.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

}  // namespace

// Tells font values that the font database can't be expected to list: a comma-separated fallback
// list or a generic CSS family. "Menlo, monospace" passes by its comma, " Serif " after trimming
// and lowering, "ui-monospace" by its prefix; a plain family name and an empty string give false.
bool font_family_class(const QString& family) {
    if (family.contains(QLatin1Char(','))) return true;
    const QString name = family.trimmed().toLower();
    return name == QLatin1String("monospace") || name == QLatin1String("serif") ||
           name == QLatin1String("sans-serif") || name == QLatin1String("system-ui") ||
           name.startsWith(QLatin1String("ui-"));
}

// Presets come first in their given order, then the other installed families sorted by name. With
// presets B, monospace, X and installed c, A, B the result is B, monospace, A, c: X is dropped
// because it is neither installed nor a generic family.
QStringList SettingsView::font_family_choices(const QStringList& presets, bool monospace_only) {
    QStringList installed;
    // The pitch filter works on the installed list, so it also decides about presets: with
    // monospace_only set, a preset naming a single proportional family is dropped even when that
    // family is installed.
    for (const QString& family : QFontDatabase::families())
        if (!monospace_only || QFontDatabase::isFixedPitch(family)) installed << family;
    QStringList result;
    // The lookup is exact and case-sensitive, so a preset has to be spelled as the font database
    // spells it, or it is left out here and the family turns up in the sorted part instead.
    for (const QString& preset : presets)
        if (font_family_class(preset) || installed.contains(preset)) result << preset;
    QStringList rest;
    // Checking both lists keeps a family from appearing twice, whether it was already taken as a
    // preset or is reported more than once by the database.
    for (const QString& family : std::as_const(installed))
        if (!result.contains(family) && !rest.contains(family)) rest << family;
    // Only the remainder is sorted, before it is joined on; sorting the joined list would lose the
    // order of the presets.
    rest.sort(Qt::CaseInsensitive);
    return result + rest;
}

// Builds the sample from the stored family, size and line height rather than from arguments, so a
// control has to store its new value before asking for the text. The text colour comes from the
// theme at the moment of the call.
QString SettingsView::font_preview_html() {
    static const QStringList lines{QStringLiteral("template <class T>"),
                                   QStringLiteral("NodePtr balance(NodePtr n) {"),
                                   QStringLiteral("  if (prio(n->l) > prio(n)) rotate_r(n);"),
                                   QStringLiteral("  return n;  // treap heap-property")};
    // Points, as the editor applies the size.
    QString html = QStringLiteral("<div style='font-family:%1; font-size:%2pt; line-height:%3; "
                                  "color:%4; white-space:pre;'>")
                       .arg(attribute_text(stored("settings/font/editorFamily").toString()))
                       .arg(stored("settings/font/editorSize").toInt())
                       .arg(stored("settings/font/editorLineHeight").toDouble(), 0, 'g', -1)
                       .arg(ThemeManager::instance().text.name());
    // The sample is code full of < and >, so each line is escaped; otherwise "<class T>" would be
    // parsed as a tag and vanish. Leading spaces survive because the enclosing div uses
    // white-space:pre.
    for (const QString& line : lines) html += line.toHtmlEscaped() + QStringLiteral("<br/>");
    return html + QStringLiteral("</div>");
}

// Draws a small nested sample with visible indent marks, from the stored type and width. Like the
// font preview, it needs the new value stored before the call.
QString SettingsView::indent_preview_html() {
    const QString type = stored("settings/indent/type").toString();
    const int width = stored("settings/indent/width").toInt();
    // One unit is the mark for a single level. Tabs use one arrow whatever the width; any other
    // type counts as spaces and uses `width` middle dots, so width 4 at level 2 gives 8 dots. A
    // width of zero or less gives an empty unit, and the sample is drawn without indentation.
    const QString unit = type == QLatin1String("tabs")
                             ? QStringLiteral("\u2192")
                             : (width > 0 ? QString(width, QChar(0x00B7)) : QString());
    // Each entry is an indent level and the text after it. The text is read as Latin-1, so keep it
    // to plain ASCII.
    static const std::pair<int, const char*> lines[] = {
        {0, "void reindex(Snapshot s) {"}, {1, "for (auto& p : s.pieces) {"}, {2, "if (p.dirty)"},
        {3, "rebuild(p);"},                {1, "}"},                          {0, "}"}};
    QString html = QStringLiteral("<div style='font-family:monospace; font-size:13px; color:%1; "
                                  "white-space:pre;'>")
                       .arg(ThemeManager::instance().text.name());
    // repeated(0) is empty, so the outermost lines start at the margin. The level, not the text,
    // carries the indentation, which is why the strings have no leading spaces.
    for (const auto& [level, text] : lines)
        html += unit.repeated(level).toHtmlEscaped() + QString::fromLatin1(text).toHtmlEscaped() +
                QStringLiteral("<br/>");
    return html + QStringLiteral("</div>");
}

void SettingsView::build_appearance_page() {
    ThemeManager& themes = ThemeManager::instance();
    add_section(tr("Language"));
    // The names bypass tr so that each language is shown in its own spelling whatever the
    // interface language is. Their order must stay that of language_code.
    auto* language = segmented({QStringLiteral("English"), QStringLiteral("Русский"),
                                QStringLiteral("Español")},
                               ui_language_setting());
    language->setObjectName(QStringLiteral("uiLanguageSeg"));
    add_widget(make_row(tr("Interface language"), tr("Menus, dialogs and messages"), language));
    QWidget* restart_row = make_row(tr("The new language applies after a restart"), QString(),
                                    make_marker_button("isRestartBtn", tr("Restart now")));
    restart_row->setProperty("uiLanguageRestartRow", true);
    // The row shows only while the chosen language differs from the running one. Running in
    // English, a press on the second segment reveals it and going back to the first hides it
    // again.
    restart_row->setVisible(ui_language_setting() != current_ui_language());
    add_widget(restart_row);
    // The choice is stored before the comparison so that the setting read back is the new one.
    // With the row as context object, the connection ends when the row is destroyed.
    connect(language, &Segmented::changed, restart_row, [restart_row](int index) {
        store("settings/appearance/language", language_code(index));
        restart_row->setVisible(ui_language_setting() != current_ui_language());
    });

    add_section(tr("Theme and appearance"));
    // Theme names are requested in the language now running, not the one just chosen, so they
    // match the rest of the screen until the restart.
    const QList<ThemeInfo> list = themes.themes(language_code(current_ui_language()));
    // Points into `list`, so it is valid only within this function and must not be captured by a
    // handler. It stays null when the active theme isn't in the list; the scheme control then gets
    // no segments.
    const ThemeInfo* current = nullptr;
    for (const ThemeInfo& info : list)
        if (info.id == themes.theme_id) {
            current = &info;
            break;
        }
    // Ids and texts are parallel lists: the segment index that comes back from the control is used
    // to look up the id, so both must be filled together and in the same order.
    QStringList scheme_ids;
    QStringList scheme_texts;
    if (current != nullptr)
        for (const SchemeInfo& scheme : current->schemes) {
            scheme_ids << scheme.id;
            scheme_texts << (scheme.id == QLatin1String("light")  ? tr("Light")
                             : scheme.id == QLatin1String("dark") ? tr("Dark")
                                                                  : scheme.name);
        }
    // An unknown scheme gives indexOf -1, which is raised to 0, so the first segment is shown as
    // selected. This changes the display only; nothing is applied until a press.
    auto* scheme = segmented(scheme_texts, int(std::max<qsizetype>(0, scheme_ids.indexOf(themes.scheme_id))));
    // The id list is captured by value because the handler runs long after this function has
    // returned.
    connect(scheme, &Segmented::changed, scheme, [this, scheme_ids](int index) {
        if (index < 0 || index >= scheme_ids.size()) return;
        // The flag is true only while set_scheme runs, so code called from within it can tell that
        // the change began on this page. The guard puts the previous value back on leaving the
        // handler; a reaction queued for later no longer sees the flag.
        const QScopedValueRollback<bool> from_page(theme_from_page_, true);
        ThemeManager::instance().set_scheme(scheme_ids.at(index));
    });
    add_widget(make_row(tr("Theme"), tr("Light or dark"), scheme));

    // Again parallel lists. The picker works with texts, so its answer is turned into a position
    // in theme_texts and that position into an id.
    QStringList theme_ids;
    QStringList theme_texts;
    for (const ThemeInfo& info : list) {
        theme_ids << info.id;
        theme_texts << (info.id == QLatin1String("slate")      ? tr("Slate")
                        : info.id == QLatin1String("graphite") ? tr("Graphite")
                                                               : info.name);
    }
    auto* picker = new Picker;
    picker->setObjectName(QStringLiteral("themeVariantPicker"));
    picker->set_items(theme_texts);
    // When the active theme isn't listed the picker gets an empty value rather than the first
    // theme's name, so it doesn't claim a choice that isn't in force.
    const int at = theme_ids.indexOf(themes.theme_id);
    picker->set_value(at >= 0 ? theme_texts.at(at) : QString());
    // The picker answers with a text; a name shown twice selects its first theme.
    connect(picker, &Picker::changed, picker, [this, theme_ids, theme_texts](const QString& text) {
        const int index = theme_texts.indexOf(text);
        if (index < 0) return;
        const QScopedValueRollback<bool> from_page(theme_from_page_, true);
        ThemeManager::instance().set_theme(theme_ids.at(index));
    });
    add_widget(make_row(tr("Style variant"),
                        tr("Slate — calm and native · Graphite — dense and fast") +
                            theme_list_text(list),
                        picker));

    // Any stored value other than "dense", an empty one included, is shown as comfortable.
    auto* density = segmented({tr("Comfortable"), tr("Dense")},
                              stored("settings/appearance/density").toString() ==
                                      QLatin1String("dense")
                                  ? 1
                                  : 0);
    connect(density, &Segmented::changed, density, [](int index) {
        store("settings/appearance/density",
              index == 1 ? QStringLiteral("dense") : QStringLiteral("comfortable"));
    });
    add_widget(make_row(tr("Interface density"), QString(), density));

    // The palette depends on whether the theme is light or dark, so the swatches fit the theme
    // active at build time. The handler keeps its own copy of that palette, and an index always
    // refers to the colours on display.
    const QStringList colors = themes.is_light ? kLightAccentColors : kDarkAccentColors;
    QString accent = stored("settings/appearance/accent").toString();
    // Maps one stored colour to another just for finding its swatch. The setting itself is left as
    // it is until a swatch is picked.
    if (accent == QLatin1String("#0c9c8c")) accent = QStringLiteral("#09776a");
    auto* swatches = new SwatchRow;
    swatches->set_colors(colors);
    // A colour that isn't in this palette falls back to the first swatch, again for display only.
    swatches->set_current(int(std::max<qsizetype>(0, colors.indexOf(accent))));
    connect(swatches, &SwatchRow::changed, swatches, [colors](int index) {
        if (index >= 0 && index < colors.size()) store("settings/appearance/accent", colors.at(index));
    });
    add_widget(make_row(tr("Accent color"), QString(), swatches));
}

void SettingsView::build_fonts_page() {
    add_section(tr("Editor · code"));
    QStringList editor_items = font_family_choices(kEditorFontFamilies, true);
    const QString editor_family = stored("settings/font/editorFamily").toString();
    // The stored family may be missing from the choices, for instance when it isn't installed or
    // isn't fixed-pitch. Adding it at the end lets the picker show the value in use instead of a
    // different one.
    if (!editor_items.contains(editor_family)) editor_items << editor_family;
    auto* family = new Picker;
    family->set_items(editor_items);
    family->set_value(editor_family);
    add_widget(make_row(tr("Font family"), QString(), family));

    auto* size = new Stepper;
    size->set_range(4, 24, 1, tr("pt"));
    size->set_value(stored("settings/font/editorSize").toInt());
    add_widget(make_row(tr("Size"), QString(), size));

    QStringList heights = kEditorLineHeights;
    // The number has to become exactly the text of a list entry to be found: 1.50 gives "1.5" and
    // 2.0 gives "2". An entry written with trailing zeros would not match, and the value would be
    // added a second time in its short form.
    const QString height_text =
        QString::number(stored("settings/font/editorLineHeight").toDouble(), 'g', 3);
    if (!heights.contains(height_text)) heights << height_text;
    auto* height = new Picker;
    height->set_items(heights);
    height->set_value(height_text);
    add_widget(make_row(tr("Line height"), QString(), height));

    add_spacing(12);
    QLabel* preview = preview_label(font_preview_html());
    // The sample doesn't wrap, so its width hint grows with the font size. Ignoring that hint
    // keeps a large font from widening the page, while the height may still grow to fit all lines.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    add_widget(preview);
    // The three handlers below follow one pattern: store, then rebuild the whole sample from the
    // store. The preview is their context object, so none of them can run once it is gone.
    connect(family, &Picker::changed, preview, [preview](const QString& text) {
        store("settings/font/editorFamily", text);
        preview->setText(font_preview_html());
    });
    connect(size, &Stepper::changed, preview, [preview](int value) {
        store("settings/font/editorSize", value);
        preview->setText(font_preview_html());
    });
    connect(height, &Picker::changed, preview, [preview](const QString& text) {
        store("settings/font/editorLineHeight", text.toDouble());
        preview->setText(font_preview_html());
    });

    const QStringList ui_choices = font_family_choices(kUiFontFamilies, false);
    // The choices are computed once and shared by both groups, since listing the installed
    // families is the costly part. Capturing them by reference works because the lambda is called
    // only before this function returns.
    const auto add_family_rows = [this, &ui_choices](const char* family_key, const char* size_key) {
        QStringList items = ui_choices;
        const QString current = stored(family_key).toString();
        if (!items.contains(current)) items << current;
        auto* picker = new Picker;
        picker->set_items(items);
        picker->set_value(current);
        // The handler keeps the bare key pointer and uses it long after this call, so the keys
        // passed in must be string literals or otherwise live as long as the program.
        connect(picker, &Picker::changed, picker,
                [family_key](const QString& text) { store(family_key, text); });
        add_widget(make_row(tr("Font family"), QString(), picker));
        auto* stepper = new Stepper;
        stepper->set_range(4, 24, 1, tr("pt"));
        stepper->set_value(stored(size_key).toInt());
        connect(stepper, &Stepper::changed, stepper,
                [size_key](int value) { store(size_key, value); });
        add_widget(make_row(tr("Size"), QString(), stepper));
    };
    add_section(tr("Interface · menus, tabs, status bar"));
    add_family_rows("settings/font/uiFamily", "settings/font/uiSize");
    add_section(tr("Side panels · tree, Source Control"));
    add_family_rows("settings/font/panelFamily", "settings/font/panelSize");
}

void SettingsView::build_editor_page() {
    add_section(tr("Display"));
    add_widget(make_row(tr("Line numbers"), QString(), toggle_for_key("settings/editor/lineNumbers")));
    add_widget(make_row(tr("Current line highlight"), QString(),
                        toggle_for_key("settings/editor/currentLine")));
    add_widget(
        make_row(tr("Wrap long lines"), tr("Word wrap"), toggle_for_key("settings/editor/wordWrap")));
    const std::string whitespace = stored("settings/editor/whitespace").toString().toStdString();
    // parse_whitespace supplies the segment index directly, so its results must keep the order
    // none, selection, all. The handler below maps the same indexes back to the stored words.
    auto* spaces = segmented({tr("None"), tr("Selection only"), tr("All")},
                             EditorSettings::parse_whitespace(whitespace));
    connect(spaces, &Segmented::changed, spaces, [](int index) {
        store("settings/editor/whitespace", index == 0   ? QStringLiteral("none")
                                            : index == 2 ? QStringLiteral("all")
                                                         : QStringLiteral("selection"));
    });
    add_widget(make_row(tr("Show whitespace characters"), QString(), spaces));
    add_widget(make_row(tr("Line ending markers"), tr("CR, LF and CRLF are drawn as different arrows"),
                        toggle_for_key("settings/editor/eolMarkers")));
    add_widget(make_row(tr("Code folding markers"), QString(),
                        toggle_for_key("settings/editor/foldMarkers")));
    add_widget(make_row(tr("Column grid for wide characters"),
                        tr("CJK characters and emoji occupy a whole number of columns"),
                        toggle_for_key("settings/editor/cellGrid")));
    stepper_row("settings/editor/caretWidth", 1, 4, 1, tr("px"), tr("Caret width"), QString());
}

void SettingsView::build_indent_page() {
    add_section(tr("Indentation"));
    const bool detect = stored("settings/indent/autoDetect").toBool();
    const std::string type_text = stored("settings/indent/type").toString().toStdString();
    auto* type = segmented({tr("Tabs"), tr("Spaces")},
                           EditorSettings::parse_indent_uses_spaces(type_text) ? 1 : 0);
    // With detection on, type and width are faded and ignore presses but still show the stored
    // values, which are kept for when it is switched off again.
    type->set_disabled(detect);
    add_widget(make_row(tr("Indent type"), QString(), type));
    const QStringList widths{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                             QStringLiteral("8")};
    const int at = widths.indexOf(QString::number(stored("settings/indent/width").toInt()));
    // A width that isn't offered selects index 2, the "4" segment. A stored 6, for example, is
    // shown as 4, and the setting stays 6 until a segment is pressed.
    auto* width = segmented(widths, at >= 0 ? at : 2);
    width->set_disabled(detect);
    add_widget(make_row(tr("Indent size"), tr("Tab width in columns"), width));
    // Built by hand instead of through toggle_for_key because its handler also has to enable or
    // disable the two controls above.
    auto* auto_detect = new ToggleSwitch;
    auto_detect->setChecked(detect);
    add_widget(make_row(tr("Auto-detect from open file"), tr("Guess type and width from content"),
                        auto_detect));
    add_widget(make_row(tr("Auto-indent new line"), QString(),
                        toggle_for_key("settings/indent/autoIndent")));
    add_spacing(12);
    QLabel* preview = preview_label(indent_preview_html());
    add_widget(preview);

    connect(type, &Segmented::changed, preview, [preview](int index) {
        store("settings/indent/type", index == 0 ? QStringLiteral("tabs") : QStringLiteral("spaces"));
        preview->setText(indent_preview_html());
    });
    // The index is a position, not a width: segment 3 stores 8. The list is captured so that
    // labels and stored numbers come from one source.
    connect(width, &Segmented::changed, preview, [preview, widths](int index) {
        if (index < 0 || index >= widths.size()) return;
        store("settings/indent/width", widths.at(index).toInt());
        preview->setText(indent_preview_html());
    });
    connect(auto_detect, &ToggleSwitch::toggled, type, [type, width](bool checked) {
        store("settings/indent/autoDetect", checked);
        type->set_disabled(checked);
        width->set_disabled(checked);
    });
}

void SettingsView::build_files_page() {
    add_section(tr("Encoding and format"));
    // Filled in the numeric order of the encodings, so a position in this list is also the
    // TextEncoding value; the handler relies on that in its cast. Sorting or filtering the names
    // would store the wrong encoding.
    QStringList names;
    for (uint32_t i = 0; i < editor::encoding::kEncodingCount; ++i)
        names << EditorWidget::encoding_display_name(int(i));
    auto* encoding = new Picker;
    encoding->setObjectName(QStringLiteral("newDocEncodingPicker"));
    encoding->set_items(names);
    encoding->set_value(
        EditorWidget::encoding_display_name(int(EditorSettings::instance().file_encoding())));
    connect(encoding, &Picker::changed, encoding, [names](const QString& text) {
        const int index = names.indexOf(text);
        if (index < 0) return;
        const auto name = editor::encoding::encoding_name(
            static_cast<editor::encoding::TextEncoding>(index));
        // The name from encoding_name is stored, not the display text shown in the picker. The
        // length is passed along so that the conversion doesn't depend on a terminating null.
        store("settings/file/encoding", QString::fromUtf8(name.data(), qsizetype(name.size())));
    });
    add_widget(make_row(tr("Encoding for new documents"), QString(), encoding));

    const QString eol_text = stored("settings/file/eol").toString();
    // Anything but "crlf" and "cr" selects LF. The handler uses the same order: 0 is LF, 1 is
    // CRLF, 2 is CR.
    auto* eol = segmented({QStringLiteral("LF"), QStringLiteral("CRLF"), QStringLiteral("CR")},
                          eol_text == QLatin1String("crlf") ? 1
                          : eol_text == QLatin1String("cr") ? 2
                                                            : 0);
    connect(eol, &Segmented::changed, eol, [](int index) {
        store("settings/file/eol", index == 1   ? QStringLiteral("crlf")
                                   : index == 2 ? QStringLiteral("cr")
                                                : QStringLiteral("lf"));
    });
    add_widget(make_row(tr("Line ending"), tr("EOL"), eol));
    stepper_row("settings/file/bigFileMiB", 1, 512, 1, tr("MiB"), tr("Large file threshold"),
                tr("Above this — LargeText mode (mmap)"));

    add_section(tr("Recent files"));
    stepper_row("settings/file/recentFilesMax", 0, 30, 1, tr("files"),
                tr("\"Open Recent\" list length"),
                tr("How many files to keep in File → Open Recent. 0 disables history."));

    add_section(tr("Session"));
    add_widget(make_row(tr("Restore tabs on startup"),
                        tr("Reopen files that were open at last close. Only the main window "
                           "remembers its session."),
                        toggle_for_key("settings/session/restoreTabs")));
    add_widget(make_row(tr("Keep unsaved changes"),
                        tr("Unsaved changes and Untitled documents come back after any close, "
                           "crash or restart."),
                        toggle_for_key("settings/session/keepUnsaved")));
    // A row takes one control, so the switch and the interval share a container. Its margins are
    // zero so that it lines up with the single controls of the other rows.
    auto* autosave = new QWidget;
    auto* autosave_layout = new QHBoxLayout(autosave);
    autosave_layout->setContentsMargins(0, 0, 0, 0);
    autosave_layout->setSpacing(12);
    auto* autosave_on = new ToggleSwitch(autosave);
    const bool enabled = stored("settings/autosave/enabled").toBool();
    autosave_on->setChecked(enabled);
    auto* interval = new Stepper(autosave);
    interval->set_range(5, 600, 5, tr("s"));
    interval->set_value(stored("settings/autosave/intervalSec").toInt());
    // The starting state is set here by hand, since the toggled handler is connected further down
    // and reacts only to later changes. Switching autosave off greys out the interval but leaves
    // the stored seconds alone.
    interval->set_disabled(!enabled);
    autosave_layout->addWidget(autosave_on);
    autosave_layout->addWidget(interval);
    connect(interval, &Stepper::changed, interval,
            [](int value) { store("settings/autosave/intervalSec", value); });
    connect(autosave_on, &ToggleSwitch::toggled, interval, [interval](bool checked) {
        store("settings/autosave/enabled", checked);
        interval->set_disabled(!checked);
    });
    add_widget(make_row(tr("Autosave"), tr("At a fixed interval"), autosave));

    add_section(tr("File watching"));
    add_widget(make_row(tr("Watch for external file changes"),
                        tr("Offer to reload when a file changes on disk"),
                        toggle_for_key("settings/file/watchExternalChanges")));

    add_section(tr("Performance"));
    add_widget(make_row(tr("Large file index cache"), tr("Speeds up reopening"),
                        toggle_for_key("settings/file/indexCache")));
    stepper_row("settings/file/docCacheLimitMb", 16, 4096, 16, tr("MiB"), tr("Project cache limit"),
                tr("Per project, in its .qel folder"));
    stepper_row("settings/file/freeDocCacheLimitMb", 16, 4096, 16, tr("MiB"),
                tr("Document cache limit"), tr("For files outside any project"));
    stepper_row("settings/file/freeTableCacheLimitMb", 16, 4096, 16, tr("MiB"),
                tr("Search index cache limit"), tr("For folders outside any project"));
    stepper_row("settings/file/docCacheMinLines", 1000, 10000000, 1000, tr("lines"),
                tr("Cache documents longer than"), tr("Shorter documents are not cached"));
    add_widget(make_row(tr("Document cache"), QString(),
                        make_marker_button("isClearIndexCacheBtn", tr("Clear document cache"))));
}

void SettingsView::build_search_page() {
    add_section(tr("Defaults"));
    // Captures `this` only and is used just while the page is built; the lasting connections are
    // those made for each toggle by its key.
    const auto toggle_row = [this](const char* key, const QString& title, const QString& hint) {
        add_widget(make_row(title, hint, toggle_for_key(key)));
    };
    toggle_row("settings/search/caseSensitive", tr("Match case"), QString());
    toggle_row("settings/search/wholeWord", tr("Whole word"), QString());
    toggle_row("settings/search/regex", tr("Regular expressions"), QStringLiteral("RE2"));
    toggle_row("settings/search/autoScope", tr("Automatically switch search scope"), QString());
    toggle_row("settings/search/wrap", tr("Wrap search"), QString());
    toggle_row("settings/search/highlight", tr("Highlight all matches"), QString());
    toggle_row("settings/search/persistHistory", tr("Keep search history between sessions"),
               QString());
    // Where no scanner can exclude folders, neither its option nor its check is offered.
    if (defender_->state() != defender::Unavailable) {
        toggle_row("settings/search/autoDefenderExclude",
                   tr("Exclude added folders and projects from Microsoft Defender automatically"),
                   QString());
        auto* check = new QWidget;
        auto* check_layout = new QHBoxLayout(check);
        check_layout->setContentsMargins(0, 0, 0, 0);
        check_layout->setSpacing(10);
        // Created empty and with an object name, by which it can be found and filled in later.
        auto* status = new QLabel(check);
        status->setObjectName(QStringLiteral("defenderCheckStatus"));
        check_layout->addWidget(status);
        QWidget* button = make_marker_button("isCheckDefenderBtn", tr("Check Exclusions"));
        button->setParent(check);
        check_layout->addWidget(button);
        add_widget(make_row(tr("Microsoft Defender exclusions"), QString(), check));
    }

    add_section(tr("Content index"));
    // The link targets are command words, not addresses; QLabel doesn't open links itself by
    // default and reports them through linkActivated instead. The translated texts are escaped
    // because they are placed inside markup.
    auto* links = new QLabel(QStringLiteral("<a href=\"clear\">%1</a> · <a href=\"open\">%2</a>")
                                 .arg(tr("Clear").toHtmlEscaped(), tr("Open Folder").toHtmlEscaped()));
    links->setObjectName(QStringLiteral("contentIndexLinks"));
    connect(links, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == QLatin1String("open")) {
            const QString folder = table_cache_dir();
            // The folder may not exist before anything has been indexed, and the file manager
            // needs an existing one to open.
            QDir().mkpath(folder);
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            return;
        }
        clear_table_cache();
        // The rebuild waits for the next turn of the event loop because it may replace the very
        // label whose signal is still being delivered. It also measures the cache again, so the
        // size in the row is up to date after clearing.
        QTimer::singleShot(0, this, [this] { build_pages(page_); });
    });
    // Measured once while the page is built. The IEC format counts in steps of 1024, so 1536 bytes
    // read as 1.50 KiB with an English locale.
    const QString size = QLocale().formattedDataSize(table_cache_size(), 2, QLocale::DataSizeIecFormat);
    add_widget(make_row(tr("Indexes and file lists take %1").arg(size), QString(), links));

    auto* blocks = new SearchRulesBlocks(column_);
    connect(blocks, &SearchRulesBlocks::openFileRequested, this, &SettingsView::openFileRequested);
    add_widget(blocks);
    add_spacing(14);
    auto* note = new QLabel(tr("Rules of a single project: the project's … menu → Search Settings…"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:%1; font-size:11px;")
                            .arg(ThemeManager::instance().textDim.name()));
    add_widget(note);
}

void SettingsView::build_reading_page() {
    add_section(tr("Layout"));
    stepper_row("settings/reading/pageWidth", 400, 1000, 10, tr("px"), tr("Page width"), QString());
    auto* zoom = new Slider;
    zoom->set_range(50, 300, QStringLiteral("%"));
    zoom->set_value(stored("settings/reading/zoomPct").toInt());
    connect(zoom, &Slider::changed, zoom, [](int value) { store("settings/reading/zoomPct", value); });
    add_widget(make_row(tr("Default zoom"), QString(), zoom));
    add_section(tr("Reading colors"));
    // Only "paper" selects the second segment; any other stored value is shown as matching the
    // theme.
    auto* preset = segmented({tr("Match theme"), tr("Paper")},
                             stored("settings/reading/colorPreset").toString() ==
                                     QLatin1String("paper")
                                 ? 1
                                 : 0);
    connect(preset, &Segmented::changed, preset, [](int index) {
        store("settings/reading/colorPreset",
              index == 1 ? QStringLiteral("paper") : QStringLiteral("theme"));
    });
    add_widget(make_row(tr("Preset"), QString(), preset));
}

void SettingsView::build_updates_page() {
    using updates::UpdateService;
    add_section(tr("Version"));
    // Starts without text; refresh_update_section writes the label once the state of the service
    // is known.
    QWidget* button = make_marker_button("isCheckUpdatesBtn", QString());
    add_widget(make_row(tr("Current version"), QCoreApplication::applicationVersion(), button));
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("updateStatus"));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status->setMinimumWidth(240);
    status->setMaximumWidth(340);
    status->setStyleSheet(QStringLiteral("color:%1; font-size:12px;")
                              .arg(ThemeManager::instance().textDim.name()));
    add_widget(make_row(tr("Last checked"), QString(), status));
    // Both members must be set before the refresh below, which returns at once if either is null
    // and would leave the button without a caption.
    update_button_ = button;
    update_status_ = status;
    refresh_update_section();
    UpdateService& service = UpdateService::instance();
    // The service outlives this page, so the button is the context object: when a rebuilt page
    // replaces it, the old connections go with it. With `this` as context, each rebuild would add
    // another pair of handlers.
    connect(&service, &UpdateService::stateChanged, button, [this] { refresh_update_section(); });
    connect(&service, &UpdateService::progressChanged, button, [this] { refresh_update_section(); });

    add_section(tr("Automatic updates"));
    ToggleSwitch* automatic = toggle_for_key("settings/updates/auto");
    add_widget(make_row(tr("Automatically check for and download updates"),
                        tr("Installing always requires confirmation"), automatic));
    const QString interval = stored("settings/updates/interval").toString();
    // An unknown or empty interval is shown as a week, the middle segment.
    auto* frequency = segmented({tr("Day"), tr("Week"), tr("Month")},
                                interval == QLatin1String("day")     ? 0
                                : interval == QLatin1String("month") ? 2
                                                                     : 1);
    frequency->set_disabled(!stored("settings/updates/auto").toBool());
    connect(frequency, &Segmented::changed, frequency, [](int index) {
        store("settings/updates/interval", index == 0   ? QStringLiteral("day")
                                           : index == 1 ? QStringLiteral("week")
                                                        : QStringLiteral("month"));
    });
    // Changes only whether the frequency can be pressed; the chosen interval stays stored while
    // automatic updates are off.
    connect(automatic, &ToggleSwitch::toggled, frequency,
            [frequency](bool checked) { frequency->set_disabled(!checked); });
    add_widget(make_row(tr("Check frequency"), QString(), frequency));
}

// Brings the button and the status line in step with the service. It reads everything afresh and
// keeps nothing between calls, so it can run on any state or progress signal, in any order and
// repeatedly.
void SettingsView::refresh_update_section() {
    using updates::UpdateService;
    if (!update_button_ || !update_status_) return;
    const UpdateService& service = UpdateService::instance();
    const int s = service.state();
    // While a check, download or installation is running, the button is disabled so that a second
    // action can't be started on top of it. The cursor follows, since a pointing hand would
    // suggest that a click does something.
    const bool enabled = s != UpdateService::Checking && s != UpdateService::Downloading &&
                         s != UpdateService::Installing;
    update_button_->setEnabled(enabled);
    update_button_->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QString text;
    // Available, Ready and Installing share one caption; during installation the button is merely
    // disabled as well. The default covers the remaining states, such as up to date or failed,
    // where a new check is the next step.
    switch (s) {
        case UpdateService::Checking: text = tr("Checking…"); break;
        // Only %1 is replaced and the final percent sign stays, so a progress of 42 reads
        // "Downloading… 42%".
        case UpdateService::Downloading: text = tr("Downloading… %1%").arg(service.progress()); break;
        case UpdateService::Available:
        case UpdateService::Ready:
        case UpdateService::Installing: text = tr("Update"); break;
        default: text = tr("Check now"); break;
    }
    // The caption is a child label inside the button, found by its object name. If that name
    // changes, the text silently stops updating.
    if (auto* label = update_button_->findChild<QLabel*>(QStringLiteral("settingsResetText")))
        label->setText(text);

    // Milliseconds since the epoch; zero or less stands for no check so far. Otherwise the time is
    // shown in the short format of the user's locale.
    const qint64 last = UpdateService::last_check_ms();
    QString status = last <= 0 ? tr("never checked")
                               : QLocale().toString(QDateTime::fromMSecsSinceEpoch(last),
                                                    QLocale::ShortFormat);
    // At most one addition follows the time. While checking or downloading, and when up to date
    // with no requirement text, the time stands alone. A failure shows the service's own message,
    // or a general one when that is empty, so the line never ends in a bare separator.
    const QString separator = QStringLiteral(" · ");
    if (s == UpdateService::UpToDate && !service.requirement_text().isEmpty())
        status += separator + tr("version %1 requires %2 or later")
                                  .arg(service.version(), service.requirement_text());
    else if (s == UpdateService::Available)
        status += separator + tr("version %1 available").arg(service.version());
    else if (s == UpdateService::Ready)
        status += separator + tr("version %1 ready to install").arg(service.version());
    else if (s == UpdateService::Error)
        status += separator +
                  (service.error_text().isEmpty() ? tr("check failed") : service.error_text());
    update_status_->setText(status);
}

}  // namespace qel_app
