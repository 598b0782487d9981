/*
 * Holds the current look and applies it to a running widget application. A change runs in a fixed
 * order: select() settles theme, scheme and kind, load_ui_theme() fills this object's own UiTheme
 * part from them, and apply() hands on the palette, style sheets and syntax colours before
 * themeChanged() goes out. A stored theme that is not registered yet is kept as pending, and
 * register_themes() takes it up if it arrives. Windows shown later get their sheet through the
 * event filter.
 */
#include "app/frame/ThemeManager.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

#include "app/frame/Icons.h"
#include "app/frame/TokenTheme.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app {

namespace {

// The direction key holds the theme id and the mode key the scheme id, for plug-in themes as well
// as built-in ones.
const QString kDirectionKey = QStringLiteral("appearance/direction");
const QString kModeKey = QStringLiteral("appearance/mode");
const QString kSlate = QStringLiteral("slate");
const QString kGraphite = QStringLiteral("graphite");
const QString kLight = QStringLiteral("light");
const QString kDark = QStringLiteral("dark");

const ThemeScheme* scheme_of(const ThemeDocument& doc, const QString& id) {
    for (const ThemeScheme& s : doc.schemes) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

const ThemeScheme* first_of_kind(const ThemeDocument& doc, bool is_light) {
    for (const ThemeScheme& s : doc.schemes) {
        if (s.is_light == is_light) return &s;
    }
    return nullptr;
}

// Built-in ids are refused so that a plug-in cannot shadow them in find_theme(), and empty scheme
// lists because select() falls back on the first scheme. An empty syntax theme is fine: apply()
// then loads a bundled one.
bool acceptable(const ThemeDocument& doc, const QList<ThemeDocument>& registered) {
    if (is_builtin_theme(doc.id) || doc.schemes.isEmpty()) return false;
    for (const ThemeDocument& other : registered) {
        if (other.id == doc.id) return false;
    }
    for (const ThemeScheme& s : doc.schemes) {
        if (!s.ui.syn.isEmpty() && !validate_token_theme(s.ui.syn)) return false;
    }
    return true;
}

}  // namespace

ThemeManager& ThemeManager::instance() {
    static ThemeManager manager;
    return manager;
}

ThemeManager::ThemeManager() : UiTheme(builtin_ui_theme(false)) {}

// The static manager can outlive the application object, so the filter is removed only while there
// still is one.
ThemeManager::~ThemeManager() {
    if (filter_installed_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// Null for a built-in id, which the callers take as "built-in or unknown". The pointer goes into
// registered_themes_ and is dead once register_themes() clears that list.
const ThemeDocument* ThemeManager::find_theme(const QString& id) const {
    for (const ThemeDocument& doc : registered_themes_) {
        if (doc.id == id) return &doc;
    }
    return nullptr;
}

// Sets only the four selection fields; the look follows with load_ui_theme(). In a plug-in theme
// an unknown scheme id falls back to the first scheme of the hinted kind, then to the first scheme
// of all. An unknown theme id ends up as slate.
void ThemeManager::select(const QString& theme, const QString& scheme, bool kind_hint) {
    if (const ThemeDocument* doc = find_theme(theme)) {
        const ThemeScheme* chosen = scheme_of(*doc, scheme);
        if (chosen == nullptr) chosen = first_of_kind(*doc, kind_hint);
        if (chosen == nullptr) chosen = &doc->schemes.first();
        theme_id = doc->id;
        base_graphite = doc->base_graphite;
        scheme_id = chosen->id;
        is_light = chosen->is_light;
        return;
    }
    // Callers pass theme_id and scheme_id themselves by reference, so both arguments are read here
    // before either member is overwritten below.
    base_graphite = theme == kGraphite;
    is_light = scheme == kLight ? true : scheme == kDark ? false : kind_hint;
    theme_id = base_graphite ? kGraphite : kSlate;
    scheme_id = is_light ? kLight : kDark;
}

void ThemeManager::load_ui_theme() {
    UiTheme& current = *this;
    // The built-in look is loaded for a plug-in theme too, because its metrics are carried over
    // into the plug-in's colours before those replace it.
    current = load_builtin_ui_theme(base_graphite, is_light);
    if (const ThemeDocument* doc = find_theme(theme_id)) {
        if (const ThemeScheme* scheme = scheme_of(*doc, scheme_id)) {
            // A copy, so that the registered scheme keeps its own values and can be selected
            // again.
            UiTheme ui = scheme->ui;
            current.copy_metrics(ui);
            current = std::move(ui);
        }
    }
}

// Does nothing, and emits nothing, without a QApplication, for example under a plain
// QCoreApplication.
void ThemeManager::apply() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    if (!fusion_applied_) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
        // Set even when Fusion could not be created, so the style is tried once and not on each
        // theme change.
        fusion_applied_ = true;
    }
    QApplication::setPalette(make_ui_palette(*this));
    apply_style_sheets();
    // A syntax theme that is empty or does not parse leaves tokens unset, and the bundled file for
    // the current kind is loaded instead.
    std::optional<TokenTheme> tokens;
    if (!syn.isEmpty()) tokens = parse_token_theme(syn, nullptr);
    if (tokens) {
        install_token_theme(*std::move(tokens));
    } else {
        load_token_theme(
            is_light ? QStringLiteral(":/themes/light.json") : QStringLiteral(":/themes/dark.json"),
            nullptr);
    }
    // Comes last, so that listeners already find the new palette, sheets and syntax colours in
    // place.
    emit themeChanged();
}

// Gives the sheet to each parentless window instead of the whole application. The previous sheet
// is remembered because a window still wearing it counts as ours and may be restyled.
void ThemeManager::apply_style_sheets() {
    const QString previous = style_sheet_;
    style_sheet_ = build_style_sheet(*this);
    if (!filter_installed_) {
        QCoreApplication::instance()->installEventFilter(this);
        filter_installed_ = true;
    }
    // Picks up windows that were polished before the filter was installed; duplicates this adds to
    // the list are dropped by the kept check below.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->parentWidget() == nullptr && w->styleSheet().isEmpty()) styled_windows_.append(w);
    }
    QList<QPointer<QWidget>> kept;
    // Restyling polishes windows, and the event filter then appends to the list: walk a copy.
    const QList<QPointer<QWidget>> windows = styled_windows_;
    for (const QPointer<QWidget>& w : windows) {
        if (w.isNull() || kept.contains(w)) continue;
        // A sheet that is neither empty nor ours was set by the widget itself: leave it alone.
        const QString own = w->styleSheet();
        const bool ours = own.isEmpty() || own == previous || own == style_sheet_;
        // A window that has since been given a parent takes the sheet from there, so its own copy
        // is cleared and it leaves the list.
        if (w->parentWidget() != nullptr) {
            if (ours) w->setStyleSheet(QString());
            continue;
        }
        if (!ours) continue;
        if (own != style_sheet_) w->setStyleSheet(style_sheet_);
        kept.append(w);
    }
    // Entries past the copied length were appended by the event filter during the loop. With 3
    // windows copied and 4 in the list now, index 3 is the one to carry over.
    for (qsizetype i = windows.size(); i < styled_windows_.size(); ++i) {
        const QPointer<QWidget>& w = styled_windows_.at(i);
        if (!w.isNull() && !kept.contains(w)) kept.append(w);
    }
    styled_windows_ = std::move(kept);
}

// Styles parentless windows as they are polished, which happens before they are first shown. The
// event is only observed and goes on to the widget. Once the sheet is set, the emptiness check
// keeps a later polish from adding the window again.
bool ThemeManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish && !style_sheet_.isEmpty()) {
        QWidget* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w->isWindow() && w->parentWidget() == nullptr &&
            w->styleSheet().isEmpty()) {
            styled_windows_.append(w);
            w->setStyleSheet(style_sheet_);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ThemeManager::load_settings() {
    QSettings settings;
    const QString theme = settings.value(kDirectionKey, kSlate).toString();
    const QString scheme = settings.value(kModeKey, kDark).toString();
    select(theme, scheme, false);
    pending_theme_id.clear();
    pending_scheme_id.clear();
    // select() fell back to slate because the stored theme is not registered. With "ocean" stored,
    // theme_id is now "slate" and "ocean" waits as pending; nothing is saved here, so the settings
    // keep "ocean".
    if (theme != theme_id) {
        pending_theme_id = theme;
        pending_scheme_id = scheme;
    }
    load_ui_theme();
    apply();
}

void ThemeManager::save_settings() const {
    QSettings settings;
    settings.setValue(kDirectionKey, theme_id);
    settings.setValue(kModeKey, scheme_id);
}

// The path of an explicit choice: it cancels a pending one and overwrites the stored one. The
// current kind is the hint, so going from slate light to a plug-in theme without a "light" scheme
// lands on its first light scheme, if it has one.
void ThemeManager::switch_to(const QString& theme, const QString& scheme) {
    select(theme, scheme, is_light);
    pending_theme_id.clear();
    pending_scheme_id.clear();
    load_ui_theme();
    apply();
    save_settings();
}

void ThemeManager::set_theme(const QString& id) {
    if (id == theme_id || (!is_builtin_theme(id) && find_theme(id) == nullptr)) return;
    switch_to(id, scheme_id);
}

void ThemeManager::set_scheme(const QString& id) {
    if (id == scheme_id) return;
    // An id the current theme does not have is ignored here; passed on, select() would replace it
    // with some other scheme.
    if (const ThemeDocument* doc = find_theme(theme_id)) {
        if (scheme_of(*doc, id) == nullptr) return;
    } else if (id != kLight && id != kDark) {
        return;
    }
    switch_to(theme_id, id);
}

void ThemeManager::set_builtin_theme(int index) {
    const QString id = index == 1 ? kGraphite : kSlate;
    if (id == theme_id) return;
    set_theme(id);
}

// 1 means light and any other number dark. A plug-in theme without a scheme of that kind stays as
// it is.
void ThemeManager::set_kind(int kind) {
    const bool light = kind == 1;
    if (light == is_light) return;
    if (const ThemeDocument* doc = find_theme(theme_id)) {
        if (const ThemeScheme* scheme = first_of_kind(*doc, light)) set_scheme(scheme->id);
        return;
    }
    set_scheme(scheme_kind_name(kind));
}

// Replaces the whole list of plug-in themes, then settles the selection against the new one.
// Whether the current theme is a plug-in must be asked first, as clearing the list loses the
// answer.
void ThemeManager::register_themes(QList<ThemeDocument> documents) {
    const bool was_registered = find_theme(theme_id) != nullptr;
    registered_themes_.clear();
    for (ThemeDocument& doc : documents) {
        // Checked against the themes taken so far, so the first of two documents with the same id
        // wins.
        if (!acceptable(doc, registered_themes_)) {
            qWarning(
                "theme '%s' skipped: its id is reserved or already taken, it has no schemes, "
                "or its syntax theme does not define all 16 classes",
                qUtf8Printable(doc.id));
            continue;
        }
        registered_themes_.append(std::move(doc));
    }
    // Taken out and cleared in one step: a pending choice is tried against this one registration
    // and then dropped, while the settings still hold it.
    const QString pending_theme = std::exchange(pending_theme_id, QString());
    const QString pending_scheme = std::exchange(pending_scheme_id, QString());

    if (!pending_theme.isEmpty() && find_theme(pending_theme) != nullptr) {
        // The settings already hold this choice.
        select(pending_theme, pending_scheme, is_light);
        load_ui_theme();
        apply();
    } else if (was_registered) {
        const QString old_theme = theme_id, old_scheme = scheme_id;
        const bool old_base = base_graphite, old_light = is_light;
        if (find_theme(theme_id) != nullptr) {
            select(theme_id, scheme_id, is_light);
        } else {
            // The current plug-in theme is gone. The empty scheme id matches neither "light" nor
            // "dark", so the hint decides and a light look stays light.
            select(kSlate, QString(), is_light);
        }
        if (old_theme != theme_id || old_scheme != scheme_id || old_base != base_graphite ||
            old_light != is_light) {
            load_ui_theme();
            apply();
            save_settings();
        }
    }
    // Sent on every call, even when the selection did not change, since the list of themes may
    // have.
    emit themesChanged();
}

// Built-in themes come first, then plug-ins in registration order. The built-in schemes have empty
// names, so a caller has to label them by id or kind.
QList<ThemeInfo> ThemeManager::themes(const QString& language) const {
    const QList<SchemeInfo> builtin_schemes = {{kLight, QString(), 1}, {kDark, QString(), 0}};
    QList<ThemeInfo> list = {
        {kSlate, QStringLiteral("Slate"), QString(), true, builtin_schemes},
        {kGraphite, QStringLiteral("Graphite"), QString(), true, builtin_schemes},
    };
    for (const ThemeDocument& doc : registered_themes_) {
        ThemeInfo info{doc.id, doc.name.in(language), doc.description.in(language), false, {}};
        for (const ThemeScheme& s : doc.schemes) {
            info.schemes.append({s.id, s.name.in(language), s.is_light ? 1 : 0});
        }
        list.append(std::move(info));
    }
    return list;
}

bool is_builtin_theme(const QString& id) {
    return id == kSlate || id == kGraphite;
}

QString scheme_kind_name(int kind) {
    return kind == 1 ? kLight : kDark;
}

QPalette make_ui_palette(const UiTheme& ui) {
    QPalette palette;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, ui.chrome},
        {QPalette::WindowText, ui.text},
        {QPalette::Base, ui.bg},
        {QPalette::AlternateBase, ui.panel},
        {QPalette::Text, ui.text},
        {QPalette::Button, ui.chrome2},
        {QPalette::ButtonText, ui.text},
        {QPalette::BrightText, ui.accentText},
        {QPalette::Highlight, ui.sel},
        {QPalette::HighlightedText, ui.text},
        {QPalette::ToolTipBase, ui.overlay},
        {QPalette::ToolTipText, ui.text},
        {QPalette::PlaceholderText, ui.textFaint},
        {QPalette::Link, ui.accent},
        {QPalette::Mid, ui.border},
        {QPalette::Dark, ui.borderStrong},
    };
    for (const auto& [role, color] : roles) palette.setBrush(QPalette::All, role, QBrush(color));
    // Must follow the loop above, which sets the disabled group too and would overwrite the faint
    // colour.
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setBrush(QPalette::Disabled, role, QBrush(ui.textFaint));
    }
    return palette;
}

// All eleven values go in with a single arg() call, so %10 and %11 are read as two-digit places
// and a repeated place gets the same value each time. The argument order is the numbering: a value
// added in the middle shifts every place after it.
QString build_style_sheet(const UiTheme& ui) {
    return QStringLiteral(
               "QMenu { background:%1; color:%2; border:1px solid %3; }"
               "QMenu::item:selected { background:%4; }"
               "QMenuBar { background:%5; color:%2; }"
               "QMenuBar::item:selected { background:%4; }"
               "QToolBar { background:%5; border:0; }"
               "QStatusBar { background:%5; color:%6; }"
               "QLineEdit { background:%7; color:%2; border:1px solid %3; border-radius:%8px; }"
               "QLineEdit:focus { border:1px solid %9; }"
               "QScrollBar::handle { background:%10; border-radius:%8px; }"
               "QTabBar::tab { background:%5; color:%6; padding:4px 10px; }"
               "QTabBar::tab:selected { background:%1; color:%2; }"
               // A colour set on a widget covers every state, the palette's disabled group
               // included, so the disabled states name the faint colour again.
               "QMenu::item:disabled { color:%11; }"
               "QMenuBar::item:disabled { color:%11; }"
               "QLineEdit:disabled { color:%11; }"
               "QTabBar::tab:disabled { color:%11; }")
        .arg(css_rgba(ui.overlay), css_rgba(ui.text), css_rgba(ui.border), css_rgba(ui.accentDim),
             css_rgba(ui.chrome), css_rgba(ui.textDim), css_rgba(ui.bg), QString::number(ui.radius),
             css_rgba(ui.accent), css_rgba(ui.scroll), css_rgba(ui.textFaint));
}

}  // namespace qel_app
