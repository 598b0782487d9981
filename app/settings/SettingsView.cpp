/*
 * Puts the settings screen together and routes its input. Clicks on rail entries and on marker
 * buttons arrive in one event filter, which reads a dynamic property of the clicked widget to
 * choose the action. page_ names the shown category and has to be set before the rail and the page
 * are built, since both are built from it. A page build first makes a fresh column_, lets the
 * builder of that category append its rows there, and then swaps the result into the scroll area.
 * Values pass straight between the controls and SettingsStore, which is flushed when the screen
 * hides or before a restart or update is requested. A theme change repeats the whole cycle: old
 * page out, style sheets, rail, new page.
 */
#include "app/settings/SettingsView.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPromise>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

#include "app/editor/ThemeWhenShown.h"
#include "app/frame/AppConstants.h"
#include "app/frame/HelpContext.h"
#include "app/frame/Icons.h"
#include "app/frame/Packaging.h"
#include "app/frame/SectionLabel.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchRuleFiles.h"
#include "app/search/SearchRulesBlocks.h"
#include "app/services/DocumentCache.h"
#include "app/settings/Stepper.h"
#include "app/settings/ToggleSwitch.h"
#include "app/settings/defender/DefenderService.h"
#include "app/settings/updates/ReleaseManifest.h"
#include "app/settings/updates/UpdateService.h"

namespace qel_app {

namespace {

// The id ties several places together: the rail entry's catId property, the branches in
// build_pages and the key lists in settings_keys_of_page all use the same string. The title is
// kept as untranslated source text and is translated when a widget is made, so the table can stay
// constexpr.
struct Category {
    const char* id;
    const char* title;
    const char* icon;
};

// The rail, in order; "updates" only where the program may update itself.
constexpr std::array<Category, 8> kCategories{{
    {"appearance", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Appearance"),
     "<path d='M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8z'/><path d='M12 2v2 M12 20v2 M4 12H2 M22 12h-2 "
     "M5 5l1.5 1.5 M17.5 17.5L19 19 M19 5l-1.5 1.5 M6.5 17.5L5 19'/>"},
    {"fonts", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Fonts"),
     "<path d='M3 18l4-11 4 11 M4.3 14.5h5.4 M14 11.5a3 3 0 1 1 5 2.2V18 M19 14.7c-1 .8-2.2 "
     "1.3-3.4 1.3-1.1 0-1.6-.6-1.6-1.4 0-1 .9-1.5 2.4-1.6l2.6-.2'/>"},
    {"editor", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Editor"),
     "<path d='M4 6h16'/><path d='M4 12h16'/><path d='M4 18h10'/>"},
    {"indent", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Indentation"),
     "<path d='M4 6h16'/><path d='M4 12h10'/><path d='M4 18h13'/>"},
    {"files", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Files"),
     "<path d='M4 3.5h8l2 2.5h6v14H4z M4 8.5h16'/>"},
    {"search", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Search"),
     "<path d='M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z'/><path d='M20 20l-4-4'/>"},
    {"reading", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Reading and documents"),
     "<path d='M5 4h9a3 3 0 0 1 3 3v13a2.5 2.5 0 0 0-2.5-2.5H5z'/><path d='M5 4v13.5'/>"
     "<path d='M17 7v13'/>"},
    {"updates", QT_TRANSLATE_NOOP("qel_app::SettingsView", "Updates"),
     "<path d='M20 12a8 8 0 1 1-2.3-5.6'/><path d='M20 4v4h-4'/>"},
}};

const QString kResetIcon = QStringLiteral(
    "<path d='M4 12l5-5'/><path d='M4 12l5 5'/><path d='M4 12h11a4.5 4.5 0 0 1 0 9h-2.5'/>");

// The result points into the static table, so it stays valid for the life of the program. An id
// that is not in the table gives null, which build_pages turns into an empty title and
// on_marker_release into no page switch.
const Category* find_category(const QString& id) {
    for (const Category& category : kCategories)
        if (id == QLatin1String(category.id)) return &category;
    return nullptr;
}

// An unknown id also yields true here, so this does not test whether a category exists. The click
// handler therefore asks find_category as well.
bool category_offered(const QString& id) {
    return id != QLatin1String("updates") || self_update_allowed();
}

// Corner radius of a part, somewhat tighter than the theme's own and held at zero: with a theme
// radius of 6, corner(2) gives 4, and with a radius of 1 it gives 0 instead of -1.
int corner(int less) { return std::max(ThemeManager::instance().radius - less, 0); }

QPixmap rail_icon(const QString& path, const QColor& color) {
    // The picture's resolution follows the primary screen's pixel ratio.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // There may be no primary screen, and then the picture is keyed as for a ratio of 1.
    const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    // Whatever changes the picture belongs in the key: the colour with its alpha as hex digits,
    // the pixel ratio and the path itself. With one left out, an icon of another colour or
    // resolution would be returned.
    const QString key = QStringLiteral("qel-settings-rail:%1:%2:%3")
                            .arg(QString::number(color.rgba(), 16), QString::number(ratio), path);
    QPixmap pixmap;
    // The cache may drop an entry at any time, so a miss is normal and renders the icon again. The
    // local pixmap is returned either way, whether or not the cache keeps it.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = make_svg_icon(path, color, 16).pixmap(16, 16, QIcon::Normal, QIcon::Off);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

// One category entry of the rail; its clicks reach the view's event filter.
class RailItem : public QWidget {
  public:
    // The selected state is fixed here and has no setter, so moving the selection means making the
    // items again through build_rail.
    RailItem(const QString& icon_path, const QString& title, bool selected, QWidget* parent)
        : QWidget(parent), icon_path_(icon_path), title_(title), selected_(selected) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeManager& theme = ThemeManager::instance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int w = width();
        const int h = height();
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.accentDim);
            const qreal r = corner(2);
            p.drawRoundedRect(rect(), r, r);
            p.setBrush(theme.accent);
            // The marker of the selected entry is a bar 2 pixels wide at the left edge, kept 6
            // pixels off the top and the bottom: an item 32 high gets a bar 20 high.
            p.drawRoundedRect(QRectF(0, 6, 2, h - 12), 1, 1);
        }
        // Rendering the SVG is most of a paint, and every page switch makes new items: the
        // pictures are shared while their colour holds.
        const QColor color = selected_ ? theme.accent : theme.textFaint;
        // The theme is read at each paint, so the colour may differ from the one the held picture
        // was made in. Comparing it fetches a new picture just then and leaves ordinary repaints
        // without even a cache lookup.
        if (icon_.isNull() || color != icon_color_) {
            icon_ = rail_icon(icon_path_, color);
            icon_color_ = color;
        }
        p.drawPixmap(QRect(10, (h - 16) / 2, 16, 16), icon_);
        p.setPen(selected_ ? theme.text : theme.textDim);
        QFont font = p.font();
        font.setPixelSize(12);
        font.setWeight(selected_ ? QFont::Medium : QFont::Normal);
        p.setFont(font);
        // The text begins at 35, which is the icon's left edge at 10, its width of 16 and a gap of
        // 9. Taking 43 off the width leaves 8 pixels free on the right, so an item 236 wide has
        // 193 for its title.
        p.drawText(QRect(35, 0, w - 43, h), Qt::AlignLeft | Qt::AlignVCenter, title_);
    }

  private:
    QString icon_path_;
    QString title_;
    bool selected_;
    QPixmap icon_;
    QColor icon_color_;
};

// A row's title or hint. A label lays its text out three to five times for its size hints, and
// every page build makes all its labels anew: the hints are shared by the labels of equal text
// and looks.
class RowLabel : public QLabel {
  public:
    RowLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

    QSize sizeHint() const override {
        // The tags -1 and -2 mark the two size hints. They cannot be mistaken for a width, because
        // heightForWidth hands negative widths to QLabel without caching them.
        return cached(-1, [this] { return QLabel::sizeHint(); });
    }
    QSize minimumSizeHint() const override {
        return cached(-2, [this] { return QLabel::minimumSizeHint(); });
    }
    int heightForWidth(int width) const override {
        if (width < 0) return QLabel::heightForWidth(width);
        // The height travels in a QSize whose width is a dummy 0, so that one cache function
        // serves hints and heights alike.
        return cached(width, [this, width] { return QSize(0, QLabel::heightForWidth(width)); })
            .height();
    }

  private:
    // Holds what the measured size depends on. A label property that affects the layout and is
    // missing here would let one label receive the size of another, so a new one has to be added
    // to the key and to operator==.
    struct Key {
        int what;
        QFont font;
        int flags;
        int margin;
        int indent;
        QMargins margins;
        int maximum_width;
        int dpi;
        QString text;
        bool operator==(const Key& o) const {
            return what == o.what && flags == o.flags && margin == o.margin && indent == o.indent &&
                   margins == o.margins && maximum_width == o.maximum_width && dpi == o.dpi &&
                   text == o.text && font == o.font;
        }
        // Hashing a part of the fields is enough: equal keys still hash equally, and keys that
        // differ just in margins, indent or dpi share a hash and are told apart by operator==.
        friend size_t qHash(const Key& k, size_t seed) {
            return qHashMulti(seed, k.what, k.text, k.font, k.flags, k.maximum_width);
        }
    };

    template <class Measure>
    QSize cached(int what, Measure measure) const {
        ensurePolished();  // the font comes from the style sheet
        // A static inside a template exists once per instantiation, and each caller passes its own
        // lambda type, so the two hints and the heights have separate tables, each with its own
        // size limit. No lock is needed because widgets are used on the GUI thread.
        static QHash<Key, QSize> hints;
        // The key is built after polishing, otherwise it would carry the font from before the
        // style sheet. The flags pack word wrap into bit 0, the text format from bit 1 and the
        // alignment from bit 4: a wrapped plain-text hint aligned left and centred vertically
        // gives 1 | 0 | 0x810 = 0x811, an unwrapped title with automatic format 0 | 4 | 0x810 =
        // 0x814.
        const Key key{what,
                      font(),
                      int(wordWrap()) | int(textFormat()) << 1 | int(alignment()) << 4,
                      margin(),
                      indent(),
                      contentsMargins(),
                      maximumWidth(),
                      logicalDpiY(),
                      text()};
        const auto found = hints.constFind(key);
        if (found != hints.constEnd()) return found.value();
        // The table is emptied as a whole instead of dropping single entries, and this happens on
        // a miss, after the lookup has finished. Labels still in use simply measure again when
        // next asked.
        if (hints.size() > 4096) hints.clear();  // widths of many window sizes
        const QSize size = measure();
        hints.insert(key, size);
        return size;
    }
};

// Takes every item out of a layout; widgets go later, after the events that may still name them.
void empty_layout(QLayout* layout) {
    // takeAt hands over the layout item, which must be deleted here, but deleting it leaves its
    // widget alive. The widget leaves the tree at once, so searches among the children no longer
    // find it, and dies later from the event loop. That delay matters when a rail click rebuilds
    // the rail: the clicked item is then still inside its own event delivery.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

}  // namespace

QStringList settings_keys_of_page(const QString& page) {
    // Built once, on the first call. A setting whose key is not listed under its page keeps its
    // value when that section is reset. State kept outside these keys, such as the search rule
    // files and the chosen theme, is reset separately in reset_page.
    static const QHash<QString, QStringList> keys{
        {QStringLiteral("appearance"),
         {"settings/appearance/density", "settings/appearance/accent",
          "settings/appearance/language"}},
        {QStringLiteral("fonts"),
         {"settings/font/editorFamily", "settings/font/editorSize",
          "settings/font/editorLineHeight", "settings/font/uiFamily", "settings/font/uiSize",
          "settings/font/panelFamily", "settings/font/panelSize"}},
        {QStringLiteral("editor"),
         {"settings/editor/lineNumbers", "settings/editor/currentLine", "settings/editor/wordWrap",
          "settings/editor/whitespace", "settings/editor/eolMarkers", "settings/editor/foldMarkers",
          "settings/editor/caretWidth", "settings/editor/cellGrid"}},
        {QStringLiteral("indent"),
         {"settings/indent/autoDetect", "settings/indent/type", "settings/indent/width",
          "settings/indent/autoIndent"}},
        {QStringLiteral("files"),
         {"settings/file/encoding", "settings/file/eol", "settings/file/bigFileMiB",
          "settings/file/recentFilesMax", "settings/session/restoreTabs",
          "settings/session/keepUnsaved", "settings/autosave/enabled",
          "settings/autosave/intervalSec", "settings/file/indexCache",
          "settings/file/watchExternalChanges", "settings/file/docCacheLimitMb",
          "settings/file/freeDocCacheLimitMb", "settings/file/freeTableCacheLimitMb",
          "settings/file/docCacheMinLines"}},
        {QStringLiteral("search"),
         {"settings/search/caseSensitive", "settings/search/wholeWord", "settings/search/regex",
          "settings/search/wrap", "settings/search/highlight", "settings/search/persistHistory",
          "settings/search/autoScope", "settings/search/useGitignore",
          "settings/search/showFragment", "settings/search/autoDefenderExclude"}},
        {QStringLiteral("reading"),
         {"settings/reading/pageWidth", "settings/reading/zoomPct",
          "settings/reading/colorPreset"}},
        {QStringLiteral("updates"), {"settings/updates/auto", "settings/updates/interval"}},
    };
    return keys.value(page);
}

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent), defender_(&defender::DefenderService::instance()) {
    set_help_context(this, help::kSettings);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    rail_ = new QWidget(this);
    rail_->setObjectName(QStringLiteral("settingsRail"));
    rail_->setFixedWidth(236);
    auto* rail_layout = new QVBoxLayout(rail_);
    rail_layout->setContentsMargins(0, 0, 0, 0);
    rail_layout->setSpacing(0);
    layout->addWidget(rail_, 0);

    auto* right = new QWidget(this);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(0);

    auto* toolbar = new QWidget(right);
    toolbar->setObjectName(QStringLiteral("settingsToolbar"));
    toolbar->setFixedHeight(48);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(28, 0, 28, 0);
    bar->setSpacing(12);
    auto* filter = new QLabel(tr("Search settings…"), toolbar);
    filter->setObjectName(QStringLiteral("settingsFilter"));
    filter->setFixedHeight(30);
    filter->setMaximumWidth(360);
    bar->addWidget(filter, 1);
    bar->addStretch(1);
    QWidget* reset = make_marker_button("isResetButton", tr("Reset section"));
    // The cast relies on make_marker_button giving the button a QHBoxLayout. Its label is already
    // in there, so the icon is inserted at index 0 to stand before the text.
    auto* reset_layout = static_cast<QHBoxLayout*>(reset->layout());
    reset_layout->setSpacing(7);
    auto* icon = new QLabel(reset);
    icon->setObjectName(QStringLiteral("settingsResetIcon"));
    icon->setPixmap(make_svg_icon(kResetIcon, ThemeManager::instance().textDim, 14)
                        .pixmap(14, 14, QIcon::Normal, QIcon::Off));
    reset_layout->insertWidget(0, icon);
    bar->addWidget(reset);
    right_layout->addWidget(toolbar, 0);

    scroll_ = new QScrollArea(right);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched and not the view itself, because its width is what the column is
    // fitted to, and it also changes when the vertical scroll bar comes or goes.
    scroll_->viewport()->installEventFilter(this);
    right_layout->addWidget(scroll_, 1);
    layout->addWidget(right, 1);

    theme_when_shown_ = new ThemeWhenShown(this, [this] { rebuild(); });
    // Being queued, this runs from the event loop and not inside the call that changed the theme,
    // and visibility is judged at that later moment. A hidden screen just notes that a rebuild is
    // due; a visible one clears the note, since the rebuild that follows covers it.
    connect(
        &ThemeManager::instance(), &ThemeManager::themesChanged, this,
        [this] {
            if (isVisible()) {
                theme_when_shown_->set_pending(false);
                rebuild();
            } else {
                theme_when_shown_->set_pending(true);
            }
        },
        Qt::QueuedConnection);
    // The view must be able to hold the keyboard focus itself, or Escape would not reach
    // keyPressEvent when no child has it.
    setFocusPolicy(Qt::StrongFocus);

    // These come last because they need the widgets above: apply_theme styles rail_, build_rail
    // fills its layout and build_pages puts its content into scroll_.
    apply_theme();
    build_rail();
    build_pages(page_);
}

SettingsView::~SettingsView() = default;

// The button is a plain widget whose dynamic property says what it does; a new property name needs
// its own branch in on_marker_release. A click on the label inside is not handled by the label and
// propagates to the button, where the filter sees it. The button is returned without a parent, so
// the caller has to place it in a layout that will own it.
QWidget* SettingsView::make_marker_button(const char* property, const QString& text) {
    auto* button = new QWidget;
    button->setObjectName(QStringLiteral("settingsResetBtn"));
    button->setProperty(property, true);
    button->setFixedHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(14, 0, 14, 0);
    auto* label = new QLabel(text, button);
    label->setObjectName(QStringLiteral("settingsResetText"));
    layout->addWidget(label);
    button->installEventFilter(this);
    return button;
}

void SettingsView::apply_theme() {
    const ThemeManager& theme = ThemeManager::instance();
    // The selectors match object names, so renaming a widget silently drops its style. All eight
    // values are substituted in one arg call, which keeps a percent sign inside a value from being
    // taken for a placeholder. QColor::name() writes #rrggbb without alpha, which is why the
    // borders go through css_rgba.
    setStyleSheet(
        QStringLiteral(
            "QWidget#settingsToolbar { background:%1; border-bottom:1px solid %2; }"
            "QLabel#settingsFilter { color:%3; background:%4; border:1px solid %5; "
            "border-radius:%6px; padding:0 10px; font-size:12px; }"
            "QWidget#settingsResetBtn { background:%7; border:1px solid %5; border-radius:%6px; }"
            "QLabel#settingsResetText { color:%8; background:transparent; font-size:12px; }"
            "QScrollArea#settingsScroll { background:%1; border:none; }")
            .arg(theme.bg.name(), css_rgba(theme.border), theme.textFaint.name(),
                 theme.panel.name(), css_rgba(theme.borderStrong), QString::number(corner(2)),
                 theme.elevated.name(), theme.text.name()));
    rail_->setStyleSheet(
        QStringLiteral("QWidget#settingsRail { background:%1; border-right:1px solid %2; }"
                       "QLabel#settingsRailHead { color:%3; background:%1; padding:8px 14px; "
                       "font-size:11px; font-weight:600; letter-spacing:0.6px; }")
            .arg(theme.panel.name(), css_rgba(theme.border), theme.textDim.name()));
    // There is no title during the constructor's call, nor in rebuild, where the page has just
    // been taken out and the next one brings its own styled title.
    if (title_label_ != nullptr)
        title_label_->setStyleSheet(
            QStringLiteral("color:%1; font-size:19px; font-weight:600;").arg(theme.text.name()));
}

void SettingsView::build_rail() {
    auto* layout = static_cast<QVBoxLayout*>(rail_->layout());
    empty_layout(layout);
    auto* head = new QLabel(tr("Settings"), rail_);
    head->setObjectName(QStringLiteral("settingsRailHead"));
    layout->addWidget(head);
    const int height = ThemeManager::instance().base_graphite ? 29 : 32;
    for (const Category& category : kCategories) {
        const QString id = QLatin1String(category.id);
        if (!category_offered(id)) continue;
        // The context string must be the one given to QT_TRANSLATE_NOOP in the table, or the
        // lookup falls back to the source text.
        auto* item = new RailItem(QLatin1String(category.icon), QCoreApplication::translate("qel_app::SettingsView", category.title), id == page_,
                                  rail_);
        item->setCursor(Qt::PointingHandCursor);
        item->setFixedHeight(height);
        item->setProperty("catId", id);
        item->installEventFilter(this);
        layout->addWidget(item);
    }
    layout->addStretch(1);
}

void SettingsView::retire_page(bool at_once) {
    // Edits in the search rule blocks are committed while those widgets still exist; after the
    // deletion there would be nothing left to commit from.
    if (column_ != nullptr)
        if (auto* blocks = column_->findChild<SearchRulesBlocks*>()) blocks->commit_edits();
    // Taking the page out of the scroll area moves it out of the styled tree, which repolishes
    // each of its widgets: only a page whose control is still running waits for a later delete.
    if (at_once) {
        delete scroll_->widget();
    } else if (QWidget* old = scroll_->takeWidget()) {
        old->deleteLater();
    }
    // All three pointed into the page just removed. fit_column_width and apply_theme test for
    // null, so they can run between this and the next build without touching deleted widgets.
    column_ = nullptr;
    content_ = nullptr;
    title_label_ = nullptr;
}

void SettingsView::build_pages(const QString& page) {
    // When rebuild calls this, retire_page has already committed and column_ is null. On a page
    // switch or a reset the old page is still in place and is dealt with here.
    if (column_ != nullptr)
        if (auto* blocks = column_->findChild<SearchRulesBlocks*>()) blocks->commit_edits();

    // Made inside the styled tree, so that putting it into the scroll area reparents nothing
    // across style sheets (a reparent repolishes every widget of the page).
    auto* content = new QWidget(scroll_->viewport());
    // The scroll area fills its content with the window colour, over the sheet's background.
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, ThemeManager::instance().bg);
    content->setPalette(palette);
    const ThemeManager& theme = ThemeManager::instance();
    content->setStyleSheet(
        QStringLiteral("QWidget#settingsRow { border-top:1px solid %1; }"
                       "QLabel#settingsRowTitle { color:%2; font-size:13px; }"
                       "QLabel#settingsRowHint { color:%3; font-size:11px; }")
            .arg(css_rgba(theme.border), theme.text.name(), theme.textDim.name()));
    auto* row = new QHBoxLayout(content);
    // The side margins of 28 add up to the 56 that fit_column_width takes off the viewport's
    // width, so the two have to change together.
    row->setContentsMargins(28, 14, 28, 36);
    row->addStretch(1);
    // From here on column_ means the new page, while the old one stays in the scroll area until
    // the swap below. The page builders depend on this, as add_widget and add_spacing append to
    // column_.
    column_ = new QWidget(content);
    column_->setMaximumWidth(720);
    auto* column_layout = new QVBoxLayout(column_);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    row->addWidget(column_);
    row->addStretch(1);

    const Category* category = find_category(page);
    auto* title = new QLabel(category != nullptr ? QCoreApplication::translate("qel_app::SettingsView", category->title) : QString(), column_);
    title->setStyleSheet(QStringLiteral("color:%1; font-size:19px; font-weight:600;")
                             .arg(ThemeManager::instance().text.name()));
    column_layout->addWidget(title);
    column_layout->addSpacing(14);

    // The old page may still be alive at this point, so these guarded pointers would not have
    // become null by themselves. Cleared now, they stay null unless the new page sets them.
    update_button_.clear();
    update_status_.clear();
    // An id without a branch gets a page with just its title, if it has one. The updates page is
    // checked once more here, so asking for it directly where it is not offered builds no update
    // rows.
    if (page == QLatin1String("appearance")) build_appearance_page();
    else if (page == QLatin1String("fonts")) build_fonts_page();
    else if (page == QLatin1String("editor")) build_editor_page();
    else if (page == QLatin1String("indent")) build_indent_page();
    else if (page == QLatin1String("files")) build_files_page();
    else if (page == QLatin1String("search")) build_search_page();
    else if (page == QLatin1String("reading")) build_reading_page();
    else if (page == QLatin1String("updates") && category_offered(page)) build_updates_page();
    column_layout->addStretch(1);

    // setWidget deletes the old page at once, which nothing of it can notice here: a rail
    // click, the reset button and a posted call run outside the page, and a rebuild, which may
    // not, has taken the page out before.
    if (rebuilding_) {
        if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    } else if (QWidget* old = scroll_->widget()) {
        old->hide();  // its widgets then go without marking their areas for a repaint
    }
    // Sized before it is shown, so that the page is laid out once.
    fit_column_width();
    scroll_->setWidget(content);
    content_ = content;
    title_label_ = title;
}

// Painting is held back from the removal of the old page until the new one is laid out. The local
// struct ends that hold in its destructor, so it is lifted however the function is left.
void SettingsView::rebuild() {
    const bool visible = isVisible();
    // Updates are paused just when they were enabled, so a pause begun by a caller is not ended
    // here.
    const bool paused = visible && updatesEnabled();
    if (paused) setUpdatesEnabled(false);
    struct Resume {
        SettingsView* view;
        bool visible;
        bool paused;
        ~Resume() {
            if (!visible) return;
            // A layout shows a widget added to a visible parent by a queued call: run those now.
            for (QWidget* widget : view->findChildren<QWidget*>())
                QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
            // A null receiver means the pending layout requests of all objects. They run while
            // painting is still off, so the first paint shows the page in its final geometry.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (paused) view->setUpdatesEnabled(true);
        }
    } resume{this, visible, paused};
    // Declared after resume, so it is undone first: the posted events that resume delivers already
    // find rebuilding_ back at its former value.
    const QScopedValueRollback<bool> rebuilding(rebuilding_, true);
    // The old page goes first, so that the new style sheets restyle only what stays.
    retire_page(!theme_from_page_);
    apply_theme();
    build_rail();
    build_pages(page_);
}

void SettingsView::reset_page() {
    if (column_ != nullptr)
        if (auto* blocks = column_->findChild<SearchRulesBlocks*>()) blocks->mark_saved();
    SettingsStore& store = SettingsStore::instance();
    for (const QString& key : settings_keys_of_page(page_)) store.reset(key);
    if (page_ == QLatin1String("search")) {
        SearchRuleFiles& files = SearchRuleFiles::instance();
        // The rules live in files and not in the store, so resetting keys does not touch them. The
        // files go first and the reload follows, so that the page built below shows the state
        // without them.
        files.remove_file(RuleFile::Excludes);
        files.remove_file(RuleFile::Sets);
        files.reload_all();
    }
    if (page_ == QLatin1String("appearance")) {
        // If these calls raise themesChanged, the connected rebuild is queued and runs after this
        // function has returned, not in the middle of the reset.
        ThemeManager::instance().set_builtin_theme(0);
        ThemeManager::instance().set_kind(0);
    }
    build_pages(page_);
}

void SettingsView::fit_column_width() {
    // The column is absent until the first page build and while a page is being replaced, and a
    // viewport without a usable width leaves the column as it is.
    if (column_ == nullptr || scroll_ == nullptr) return;
    const int available = scroll_->viewport()->width() - 56;
    if (available <= 0) return;
    // The width is kept between 320 and 720. A viewport of 700 leaves 644, which is used as it is;
    // one of 900 leaves 844, which is cut to 720; one of 300 leaves 244, which is raised to 320.
    column_->setFixedWidth(std::max(std::min(available, 720), 320));
}

void SettingsView::refresh_defender_status(const QString& text) {
    // The label is looked up by name each time because it exists just while a page containing it
    // is shown. If the user has moved on before the answer comes, the text is dropped.
    if (auto* label = findChild<QLabel*>(QStringLiteral("defenderCheckStatus")))
        label->setText(text);
}

// Returns a row without a parent, to be handed to add_widget or another layout, and makes the row
// the owner of the control. The control may be null for a row of text alone.
QWidget* SettingsView::make_row(const QString& title, const QString& hint, QWidget* control) {
    const ThemeManager& theme = ThemeManager::instance();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("settingsRow"));
    const int pad = theme.base_graphite ? 8 : 11;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, pad, 0, pad);
    layout->setSpacing(20);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // Their looks come from the page's one sheet (build_pages): a sheet per widget would be
    // parsed and matched once per row, which costs more than the rest of a page build.
    auto* title_label = new RowLabel(title, row);
    title_label->setObjectName(QStringLiteral("settingsRowTitle"));
    texts->addWidget(title_label);
    if (!hint.isEmpty()) {
        auto* hint_label = new RowLabel(hint, row);
        hint_label->setObjectName(QStringLiteral("settingsRowHint"));
        // Plain text keeps a hint containing angle brackets from being read as markup.
        hint_label->setTextFormat(Qt::PlainText);
        hint_label->setWordWrap(true);
        texts->addWidget(hint_label);
    }
    // The texts take all spare width through the stretch factor, while the control keeps its own
    // width at the right, centred on the row's height.
    layout->addLayout(texts, 1);
    if (control != nullptr) {
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    return row;
}

ToggleSwitch* SettingsView::toggle_for_key(const char* key) {
    auto* toggle = new ToggleSwitch;
    // The state is set before the signal is connected, so building a page does not write the
    // stored value back. The lambda keeps the bare key pointer, so the key must outlive the
    // toggle, as a string literal does. With the toggle itself as context, the connection ends
    // when the page is deleted.
    toggle->setChecked(SettingsStore::instance().value(QLatin1String(key)).toBool());
    connect(toggle, &ToggleSwitch::toggled, toggle, [key](bool checked) {
        SettingsStore::instance().set_value(QLatin1String(key), checked);
    });
    return toggle;
}

void SettingsView::stepper_row(const char* key, int min, int max, int step, const QString& unit,
                               const QString& title, const QString& hint) {
    auto* stepper = new Stepper;
    // The range is set first so that the stored value meets its final limits, and the connection
    // comes last so that neither call writes to the store. As with the toggles, the key pointer
    // has to outlive the control.
    stepper->set_range(min, max, step, unit);
    stepper->set_value(SettingsStore::instance().value(QLatin1String(key)).toInt());
    connect(stepper, &Stepper::changed, stepper, [key](int value) {
        SettingsStore::instance().set_value(QLatin1String(key), value);
    });
    add_widget(make_row(title, hint, stepper));
}

void SettingsView::add_section(const QString& caption) { add_widget(section_label(caption)); }

// Usable from the moment build_pages has made the column; after retire_page column_ is null until
// the next build.
void SettingsView::add_widget(QWidget* widget) { column_->layout()->addWidget(widget); }

void SettingsView::add_spacing(int spacing) {
    static_cast<QVBoxLayout*>(column_->layout())->addSpacing(spacing);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && on_marker_release(widget, static_cast<QMouseEvent*>(event)))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    // The reset button gets this filter before scroll_ is created, so events can arrive while it
    // is still null. The resize is passed on afterwards, as the scroll area needs it too.
    if (event->type() == QEvent::Resize && scroll_ != nullptr && watched == scroll_->viewport())
        fit_column_width();
    return QWidget::eventFilter(watched, event);
}

bool SettingsView::on_marker_release(QWidget* widget, QMouseEvent* event) {
    // A property that was never set reads as false or as an empty string, so a widget without a
    // marker, such as the scroll area's viewport, falls through to the ordinary handling.
    const bool reset = widget->property("isResetButton").toBool();
    const bool clear = widget->property("isClearIndexCacheBtn").toBool();
    const bool defender = widget->property("isCheckDefenderBtn").toBool();
    const bool updates = widget->property("isCheckUpdatesBtn").toBool();
    const bool restart = widget->property("isRestartBtn").toBool();
    const QString category = widget->property("catId").toString();
    if (!reset && !clear && !defender && !updates && !restart && category.isEmpty()) return false;
    // Only a left-button release inside the widget acts: Qt sends the release to the pressed
    // widget wherever the pointer ended, and dragging off a button is how a user takes it back.
    event->accept();
    if (event->button() != Qt::LeftButton || !widget->rect().contains(event->position().toPoint()))
        return true;
    if (reset) {
        reset_page();
    } else if (clear) {
        // An event filter sees mouse events even for a disabled widget, so greying the button does
        // not stop a second click by itself; the state has to be tested here.
        if (widget->isEnabled()) clear_document_cache(widget);
    } else if (defender) {
        // A non-zero id means a check is still running, and further clicks are ignored until its
        // answer sets the id back to 0.
        if (defender_request_ == 0) start_defender_check();
    } else if (updates) {
        if (!widget->isEnabled()) return true;
        // One button serves two stages. With no update known, a click starts a check; once one is
        // available or ready, it asks for the update where the program may update itself and opens
        // the download page elsewhere.
        const auto state = updates::UpdateService::instance().state();
        if (state != updates::UpdateService::Available && state != updates::UpdateService::Ready)
            updates::UpdateService::instance().check(updates::UpdateService::Manual);
        else if (self_update_allowed())
            emit_for_next_start(&SettingsView::updateRequested);
        else
            QDesktopServices::openUrl(updates::download_page_url());
    } else if (restart) {
        emit_for_next_start(&SettingsView::restartRequested);
    } else if (find_category(category) != nullptr && category_offered(category) &&
               category != page_) {
        // page_ changes before the rail is rebuilt, because build_rail compares each id with it to
        // mark the selected entry. Clicking the current category does not get here, so its page
        // keeps its scroll position.
        page_ = category;
        build_rail();
        build_pages(page_);
    }
    return true;
}

// Taking the signal as a member pointer lets restart and update share one order of steps. A
// directly connected receiver runs inside the emit and may already end the program there, so the
// flush cannot come after it.
void SettingsView::emit_for_next_start(void (SettingsView::*signal)()) {
    // The program that starts next reads the file, which must not miss what the store holds.
    SettingsStore::instance().flush();
    emit(this->*signal)();
}

void SettingsView::start_defender_check() {
    // Connected once, on the first check, to the service that defender_ holds at that time; a
    // different service therefore has to be set before then. Connecting on each click would run
    // the handlers several times per answer.
    if (!defender_connected_) {
        defender_connected_ = true;
        connect(defender_, &defender::DefenderService::refreshed, this, [this](int id, bool ok) {
            // Answers to requests made elsewhere carry other ids and are ignored, so they neither
            // end this check nor change its text.
            if (id != defender_request_) return;
            defender_request_ = 0;
            refresh_defender_status(ok ? tr("Exclusion list updated")
                                       : tr("Could not read the exclusion list"));
        });
        connect(defender_, &defender::DefenderService::cancelled, this, [this](int id) {
            if (id != defender_request_) return;
            defender_request_ = 0;
            refresh_defender_status(QString());
        });
    }
    refresh_defender_status(tr("Checking…"));
    // The id is known once refresh() returns, so the handlers above can match just an answer that
    // arrives after that.
    defender_request_ = defender_->refresh();
}

void SettingsView::clear_document_cache(QWidget* button) {
    // Removing a large cache folder takes long: it runs on the pool, the button waits greyed.
    button->setEnabled(false);
    button->setCursor(Qt::ArrowCursor);
    auto* watcher = new QFutureWatcher<void>(this);
    // The page may be switched or rebuilt while the cache is being cleared, which deletes the
    // button; the QPointer then reads null and just the button's part is skipped. The signal is
    // emitted in either case.
    connect(watcher, &QFutureWatcher<void>::finished, this,
            [this, watcher, guarded = QPointer<QWidget>(button)] {
                watcher->deleteLater();
                if (guarded) {
                    guarded->setEnabled(true);
                    guarded->setCursor(Qt::PointingHandCursor);
                }
                emit clearProjectCachesRequested();
            });
    // QPromise can be moved but not copied, while a std::function needs a copyable callable, so
    // the lambda holds it through a shared pointer. That also keeps it alive after this function
    // returns.
    auto promise = std::make_shared<QPromise<void>>();
    watcher->setFuture(promise->future());
    promise->start();
    // The task captures the promise and nothing of the view, so it touches no widget from the
    // pool's thread and can finish even if the view is gone. Its finish() makes the watcher report
    // back on the GUI thread.
    QThreadPool::globalInstance()->start([promise] {
        clear_doc_cache();
        promise->finish();
    });
}

void SettingsView::hideEvent(QHideEvent* event) {
    // The screen closes: what the store still holds goes to the file now.
    SettingsStore::instance().flush();
    QWidget::hideEvent(event);
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // Key events the focused child leaves unhandled propagate up to here. The view merely asks to
    // be closed; hiding it is up to the receiver of the signal.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace qel_app
