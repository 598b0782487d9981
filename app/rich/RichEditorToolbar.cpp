// The rich tab's formatting toolbar: what it offers follows the codec's traits, what it shows
// follows the page's cursor, and every change goes through can_edit().
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

#include <cmath>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichGlyphs.h"
#include "app/rich/RichParagraphStyle.h"
#include "app/rich/ZoomControl.h"
#include "common/RichBlocks.h"

namespace qel_app {

namespace {

constexpr int kNormalWeight = 400;
constexpr int kBoldWeight = 700;

// A format without a weight counts as normal. Weights above 400 count as bold in the button state,
// so a 600 from a book shows as bold too.
int weight_of(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : kNormalWeight;
}

QString default_family(const QTextDocument* document) {
    return document->defaultFont().family();
}

QString fixed_family() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace

// Steps relative to the normal text size: level 1 gives 3, level 5 gives -1, and a value that is
// no heading gives 0. The table has six entries, so is_heading_style must accept nothing outside 1
// to 6.
int heading_size_adjustment(int level) {
    static constexpr int kAdjustments[] = {3, 2, 1, 0, -1, 0};
    return is_heading_style(level) ? kAdjustments[level - 1] : 0;
}

// Turns the kind of a block into the value the style box stores with its items. A heading block
// whose level is out of range falls back to body.
int paragraph_style_of(const QTextBlock& block) {
    switch (rich_block_kind(block)) {
        case 1: {
            const int level = block.blockFormat().headingLevel();
            return is_heading_style(level) ? level : kStyleBody;
        }
        case 2:
            return kStyleQuote;
        case 3:
            return kStyleCode;
        default:
            return kStyleBody;
    }
}

// Expects toolbar_ to be set already, because the preview fonts and the style sheet read it. The
// page does not exist yet at this point; the constructor creates it afterwards and then brings the
// buttons in line with it.
void RichEditorWidget::build_toolbar(QWidget* toolbar) {
    toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    toolbar->setFixedHeight(42);
    toolbar->setObjectName(QStringLiteral("docToolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(2);

    // Without a codec all three optional groups are offered. A group that is left out has no
    // buttons, and sync_toolbar passes over their null pointers.
    const richtext::ReadTraits traits =
        codec_ != nullptr ? codec_->read_traits() : richtext::ReadTraits{true, true, true};
    build_paragraph_style(toolbar, bar);
    add_separator(toolbar, bar);
    build_text_toggles(toolbar, bar, traits.underline);
    if (traits.lists) {
        add_separator(toolbar, bar);
        build_list_group(toolbar, bar);
    }
    if (traits.alignment) {
        add_separator(toolbar, bar);
        build_alignment_group(toolbar, bar);
    }
    add_separator(toolbar, bar);
    build_link_image(toolbar, bar);
    bar->addStretch(1);

    zoom_control_ = new ZoomControl(toolbar);
    bar->addWidget(zoom_control_, 0, Qt::AlignVCenter);

    metadata_separator_ = new QFrame(toolbar);
    metadata_separator_->setObjectName(QStringLiteral("docSep"));
    metadata_separator_->setAttribute(Qt::WA_StyledBackground);
    metadata_separator_->setFixedSize(1, 18);
    // Separator and toggle stay hidden until update_metadata_toggle finds metadata in the
    // document.
    metadata_separator_->hide();
    bar->addWidget(metadata_separator_, 0, Qt::AlignVCenter);

    metadata_toggle_ = new QToolButton(toolbar);
    metadata_toggle_->setObjectName(QStringLiteral("descToggle"));
    metadata_toggle_->setProperty("svgIcon", QStringLiteral(":/wysiwyg/code.svg"));
    metadata_toggle_->setFixedSize(26, 26);
    metadata_toggle_->setIconSize(QSize(18, 18));
    metadata_toggle_->setToolTip(tr("Edit metadata (description)"));
    metadata_toggle_->setAutoRaise(true);
    metadata_toggle_->setCheckable(true);
    metadata_toggle_->hide();
    bar->addWidget(metadata_toggle_, 0, Qt::AlignVCenter);
    connect(metadata_toggle_, &QToolButton::clicked, this, [this] { toggle_metadata_view(); });
    // The toggle joins the icon list but not controls_. Otherwise update_controls_enabled would
    // switch it off in the metadata view and leave no way back by mouse.
    icon_buttons_.push_back(metadata_toggle_);

    // The buttons have been made without icons; this draws them once the list is complete.
    refresh_icons();
    apply_toolbar_style();
    // Icons are pixmaps painted in theme colours and the style sheet has the colours written into
    // it, so neither follows a new theme by itself.
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        refresh_icons();
        apply_toolbar_style();
    });
}

void RichEditorWidget::build_paragraph_style(QWidget* toolbar, QHBoxLayout* layout) {
    style_combo_ = new QComboBox(toolbar);
    style_combo_->setObjectName(QStringLiteral("docHeading"));
    style_combo_->setToolTip(tr("Paragraph style"));
    style_combo_->setMinimumWidth(130);
    style_combo_->setFixedHeight(28);
    add_style_item(kStyleBody, tr("Body"), QStringLiteral("body"));
    const QString headings[] = {tr("Heading 1"), tr("Heading 2"), tr("Heading 3"),
                                tr("Heading 4"), tr("Heading 5"), tr("Heading 6")};
    for (int level = 1; level <= 6; ++level)
        add_style_item(level, headings[level - 1], QStringLiteral("h%1").arg(level));
    const richtext::WriteTraits writes =
        codec_ != nullptr ? codec_->write_traits() : richtext::WriteTraits{};
    // Quote and code are offered when the codec can write them, so a style that would be lost on
    // saving is not on the list.
    if (writes.quote) add_style_item(kStyleQuote, tr("Quote"), QStringLiteral("quote"));
    if (writes.code) add_style_item(kStyleCode, tr("Code"), QStringLiteral("code"));
    layout->addWidget(style_combo_, 0, Qt::AlignVCenter);
    controls_.push_back(style_combo_);
    // Qt sends this signal for a choice by the user, not when code sets the index, so showing the
    // cursor's style does not apply it again.
    connect(style_combo_, &QComboBox::activated, this, [this](int index) {
        set_paragraph_style(style_combo_->itemData(index, Qt::UserRole).toInt());
    });
}

// An item carries its style value in UserRole, its preview font in FontRole and a fixed key in the
// role after. Code should compare values, since the label is translated and the index depends on
// which styles were added.
void RichEditorWidget::add_style_item(int value, const QString& label, const QString& key) {
    style_combo_->addItem(label);
    const int index = style_combo_->count() - 1;
    style_combo_->setItemData(index, value, Qt::UserRole);
    style_combo_->setItemData(index, style_preview_font(value), Qt::FontRole);
    style_combo_->setItemData(index, key, Qt::UserRole + 1);
}

QFont RichEditorWidget::style_preview_font(int value) const {
    // The combo's own font before a preview font was set on it: the one it inherits.
    QFont font = toolbar_->font();
    if (is_heading_style(value) || value == kStyleQuote) {
        // The hint has to come before defaultFamily(), which answers with the family that fits the
        // hint.
        font.setStyleHint(QFont::Serif);
        font.setFamily(font.defaultFamily());
        if (value == kStyleQuote)
            font.setItalic(true);
        else
            font.setWeight(QFont::Weight(600));
    } else if (value == kStyleCode) {
        // The system's fixed font brings its own size, so the size of the inherited font is put
        // back. A font measured in pixels reports no positive point size, and then the fixed font
        // keeps its own.
        const QFont base = font;
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF());
    }
    return font;
}

void RichEditorWidget::build_text_toggles(QWidget* toolbar, QHBoxLayout* layout, bool underline) {
    // Wraps a small function that gets the format at the cursor and an empty one to fill in. As
    // the new format holds just the property that was switched, merging it leaves the others
    // alone.
    auto toggle = [this](auto change) {
        return [this, change] {
            if (!can_edit()) return;
            QTextCharFormat format;
            change(page_->currentCharFormat(), format);
            merge_page_format(format);
            sync_toolbar();
        };
    };
    bold_ = make_tool_button(
        toolbar, layout, 0, tr("Bold"), true,
        toggle([](const QTextCharFormat& now, QTextCharFormat& f) {
            // The new state follows from the format at the cursor and then goes to the whole
            // selection, so a half-bold selection ends up uniform. A weight of 700 becomes 400,
            // and 300 becomes 700.
            f.setFontWeight(weight_of(now) <= kNormalWeight ? kBoldWeight : kNormalWeight);
        }));
    bold_->setProperty("role", QStringLiteral("bold"));
    italic_ = make_tool_button(toolbar, layout, 1, tr("Italic"), true,
                               toggle([](const QTextCharFormat& now, QTextCharFormat& f) {
                                   f.setFontItalic(!now.fontItalic());
                               }));
    italic_->setProperty("role", QStringLiteral("italic"));
    // A codec that does not read underline gets no button for it, and underline_ is left unset.
    if (underline) {
        underline_ = make_tool_button(
            toolbar, layout, 2, tr("Underline"), true,
            toggle([](const QTextCharFormat& now, QTextCharFormat& f) {
                f.setUnderlineStyle(now.fontUnderline() ? QTextCharFormat::NoUnderline
                                                        : QTextCharFormat::SingleUnderline);
            }));
        underline_->setProperty("role", QStringLiteral("underline"));
    }
    strike_ = make_tool_button(toolbar, layout, 3, tr("Strikethrough"), true,
                               toggle([](const QTextCharFormat& now, QTextCharFormat& f) {
                                   f.setFontStrikeOut(!now.fontStrikeOut());
                               }));
    strike_->setProperty("role", QStringLiteral("strike"));
    strike_->setObjectName(QStringLiteral("strikeToggle"));
}

// Into the selection and into the format typing continues in.
void RichEditorWidget::merge_page_format(const QTextCharFormat& format) {
    // A merge touches the properties set in the format and no others, so callers fill in just what
    // they mean to change.
    QTextCursor cursor = page_->textCursor();
    cursor.mergeCharFormat(format);
    page_->mergeCurrentCharFormat(format);
}

void RichEditorWidget::build_list_group(QWidget* toolbar, QHBoxLayout* layout) {
    bullet_list_ = make_tool_button(toolbar, layout, 4, tr("Bullet list"), true,
                                    [this] { toggle_list(false); });
    bullet_list_->setProperty("role", QStringLiteral("bulletList"));
    numbered_list_ = make_tool_button(toolbar, layout, 5, tr("Numbered list"), true,
                                      [this] { toggle_list(true); });
    numbered_list_->setProperty("role", QStringLiteral("numberedList"));
}

void RichEditorWidget::build_alignment_group(QWidget* toolbar, QHBoxLayout* layout) {
    align_left_ = make_tool_button(toolbar, layout, 6, tr("Align left"), true,
                                   [this] { align_page(Qt::AlignLeft); });
    align_left_->setProperty("role", QStringLiteral("alignLeft"));
    align_center_ = make_tool_button(toolbar, layout, 7, tr("Align centre"), true,
                                     [this] { align_page(Qt::AlignHCenter); });
    align_center_->setProperty("role", QStringLiteral("alignCenter"));
    align_right_ = make_tool_button(toolbar, layout, 8, tr("Align right"), true,
                                    [this] { align_page(Qt::AlignRight); });
    align_right_->setProperty("role", QStringLiteral("alignRight"));
    justify_ = make_tool_button(toolbar, layout, 9, tr("Justify"), true,
                                [this] { align_page(Qt::AlignJustify); });
    justify_->setProperty("role", QStringLiteral("alignJustify"));
}

// Syncs even when nothing was changed, because the clicked button has already flipped itself.
// Clicking "Align centre" in a centred paragraph unchecks the button, and the sync checks it
// again.
void RichEditorWidget::align_page(Qt::Alignment alignment) {
    if (can_edit()) page_->setAlignment(alignment);
    sync_toolbar();
}

void RichEditorWidget::build_link_image(QWidget* toolbar, QHBoxLayout* layout) {
    link_ = make_tool_button(toolbar, layout, 10, tr("Link… · Ctrl+K"), true,
                             [this] { link_action(); });
    link_->setProperty("role", QStringLiteral("link"));
    // These names replace the one given by make_tool_button; apply_toolbar_style must list them,
    // or the buttons lose their look.
    link_->setObjectName(QStringLiteral("linkToggle"));
    image_ =
        make_tool_button(toolbar, layout, 11, tr("Image…"), false, [this] { open_image_dialog(); });
    image_->setProperty("role", QStringLiteral("image"));
    image_->setObjectName(QStringLiteral("imageBtn"));
}

// Creates a button and enters it in two lists: controls_ for switching on and off, icon_buttons_
// for redrawing. The glyph number is kept as a property, from which apply_button_icon draws the
// picture later. The layout places the button, and the parent owns it.
QToolButton* RichEditorWidget::make_tool_button(QWidget* parent, QHBoxLayout* layout, int glyph,
                                                const QString& tooltip, bool checkable,
                                                std::function<void()> action) {
    auto* button = new QToolButton(parent);
    button->setProperty("docGlyph", glyph);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setObjectName(QStringLiteral("docToggle"));
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    layout->addWidget(button, 0, Qt::AlignVCenter);
    controls_.push_back(button);
    icon_buttons_.push_back(button);
    return button;
}

// The line is 1 pixel wide inside a holder with 5 pixels on both sides, so a separator takes 11
// pixels besides the bar's own spacing.
void RichEditorWidget::add_separator(QWidget* parent, QHBoxLayout* layout) {
    auto* holder = new QWidget(parent);
    auto* inner = new QHBoxLayout(holder);
    inner->setContentsMargins(5, 0, 5, 0);
    inner->setSpacing(0);
    auto* line = new QFrame(holder);
    line->setObjectName(QStringLiteral("docSep"));
    line->setAttribute(Qt::WA_StyledBackground);
    line->setFixedSize(1, 18);
    inner->addWidget(line);
    layout->addWidget(holder, 0, Qt::AlignVCenter);
}

// Restyles the one block that holds the cursor, whatever the selection covers. It works on a copy
// of the cursor, so the user's selection stays in place.
void RichEditorWidget::set_paragraph_style(int value) {
    if (!can_edit()) {
        // The box already shows the choice that was refused; this puts back the style the block
        // really has.
        sync_style_combo();
        return;
    }
    QTextCursor cursor = page_->textCursor();
    // Read before the block changes, since it decides below which character properties of the old
    // style must be taken back.
    const int was = paragraph_style_of(cursor.block());
    cursor.beginEditBlock();
    const QTextBlock block = cursor.block();
    cursor.setPosition(block.position());
    // A block's length counts its closing separator, which must stay out of the selection. A block
    // at 10 with length 6 selects 10 to 15, its five characters.
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);

    QTextBlockFormat block_format;
    // Heading level, margin and line breaking are all set for each style, also to their neutral
    // values. Leaving one out would let it survive, such as the quote margin on a former quote.
    block_format.setHeadingLevel(is_heading_style(value) ? value : 0);
    block_format.setLeftMargin(value == kStyleQuote ? kQuoteMargin : 0.0);
    block_format.setNonBreakableLines(value == kStyleCode);
    cursor.mergeBlockFormat(block_format);

    // Filled just when a heading or code style is entered or left. From body to quote it stays
    // empty, and the characters keep their format.
    QTextCharFormat format;
    if (is_heading_style(value)) {
        format.setProperty(QTextFormat::FontSizeAdjustment, heading_size_adjustment(value));
        format.setFontWeight(kBoldWeight);
    } else if (is_heading_style(was)) {
        // Leaving a heading sets the whole block back to normal weight and size, including words
        // that were made bold by hand.
        format.setProperty(QTextFormat::FontSizeAdjustment, 0);
        format.setFontWeight(kNormalWeight);
    }
    if (value == kStyleCode) {
        format.setFontFamilies(QStringList{fixed_family()});
        format.setFontFixedPitch(true);
    } else if (was == kStyleCode) {
        // Going from code to another style brings back the document's default family. From code to
        // a heading, both this and the heading's size and weight apply.
        format.setFontFamilies(QStringList{default_family(document())});
        format.setFontFixedPitch(false);
    }
    if (!format.properties().isEmpty()) {
        cursor.mergeCharFormat(format);
        // The block's own character format matters for an empty paragraph, which has no characters
        // to carry the style for the text typed next.
        cursor.mergeBlockCharFormat(format);
    }
    cursor.endEditBlock();
    // The style box took the focus when it was used; the user should be able to type on at once.
    page_->setFocus(Qt::OtherFocusReason);
    sync_style_combo();
}

// The same kind of list again takes the paragraph out; another kind, or no list yet, makes a new
// list. A bulleted paragraph with numbered set thus moves straight into a numbered list.
void RichEditorWidget::toggle_list(bool numbered) {
    if (!can_edit()) {
        sync_toolbar();
        return;
    }
    const QTextListFormat::Style wanted =
        numbered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    QTextCursor cursor = page_->textCursor();
    cursor.beginEditBlock();
    const QTextList* list = cursor.currentList();
    if (list != nullptr && list->format().style() == wanted) {
        QTextBlockFormat format = cursor.blockFormat();
        // An object index of -1 unties the block from its list. The format is a copy of the
        // block's own, so alignment and margins carry over.
        format.setObjectIndex(-1);
        format.setIndent(0);
        cursor.setBlockFormat(format);
    } else {
        cursor.createList(wanted);
    }
    cursor.endEditBlock();
    page_->setTextCursor(cursor);
    page_->setFocus(Qt::OtherFocusReason);
    // setTextCursor with an unmoved cursor emits no cursor move.
    sync_toolbar();
}

void RichEditorWidget::sync_style_combo() {
    const int value = paragraph_style_of(page_->textCursor().block());
    // Stays on the first item, body, when no item has the value. That happens for a quote when the
    // codec does not write quotes and the box has no such entry.
    int index = 0;
    for (int i = 0; i < style_combo_->count(); ++i) {
        if (style_combo_->itemData(i, Qt::UserRole).toInt() == value) {
            index = i;
            break;
        }
    }
    const QSignalBlocker block(style_combo_);
    style_combo_->setCurrentIndex(index);
    // The closed box shows its text in the look of the current style, as the items in its list do.
    style_combo_->setFont(style_preview_font(style_combo_->itemData(index, Qt::UserRole).toInt()));
}

// Reads the state back from the page, so it can be called at any time and as often as needed.
// Changes that do not move the cursor send no cursor signal, hence the direct calls after edits.
void RichEditorWidget::sync_toolbar() {
    // The format that typing would continue in, which may differ from the text beside the cursor
    // after a button was pressed without a selection.
    const QTextCharFormat format = page_->currentCharFormat();
    const QTextCursor cursor = page_->textCursor();
    const QTextList* list = cursor.currentList();
    const QTextListFormat::Style style =
        list != nullptr ? list->format().style() : QTextListFormat::ListStyleUndefined;
    const Qt::Alignment alignment = cursor.blockFormat().alignment();
    const bool centred = alignment.testFlag(Qt::AlignHCenter);
    const bool right = alignment.testFlag(Qt::AlignRight);
    const bool justified = alignment.testFlag(Qt::AlignJustify);
    const std::pair<QToolButton*, bool> states[] = {
        {bold_, weight_of(format) > kNormalWeight},
        {italic_, format.fontItalic()},
        {underline_, format.fontUnderline()},
        {strike_, format.fontStrikeOut()},
        {link_, format.isAnchor()},
        {bullet_list_, style == QTextListFormat::ListDisc},
        {numbered_list_, style == QTextListFormat::ListDecimal},
        {align_left_, !centred && !right && !justified},
        {align_center_, centred},
        {align_right_, right},
        {justify_, justified},
    };
    // Only a button whose state changed needs its glyph in the other colour.
    for (const auto& [button, checked] : states) {
        if (button == nullptr || button->isChecked() == checked) continue;
        // Keeps the toggled signal quiet while the button merely follows the cursor.
        const QSignalBlocker block(button);
        button->setChecked(checked);
        apply_button_icon(button);
    }
}

// Must be called after a change of metadata_shown_ or of the loading state, since nothing here
// watches them. Zoom and the metadata toggle are not in controls_ and stay as they are.
void RichEditorWidget::update_controls_enabled() {
    const bool enabled = can_edit() && !metadata_shown_;
    for (QWidget* control : controls_) control->setEnabled(enabled);
}

// Knows two kinds of button: one with a glyph number, whose colour depends on being checked, and
// one with the path of an SVG file, which is drawn in the theme's text colour. A button with
// neither keeps its icon.
void RichEditorWidget::apply_button_icon(QAbstractButton* button) {
    const ThemeManager& theme = ThemeManager::instance();
    const QVariant glyph = button->property("docGlyph");
    if (glyph.isValid()) {
        button->setIcon(
            rich_icon(glyph.toInt(), button->isChecked() ? theme.accent : theme.textDim, 16));
        return;
    }
    const QString svg = button->property("svgIcon").toString();
    if (svg.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    // The picture is drawn in device pixels so it stays sharp: at a ratio of 1.5 the 18 units
    // become 27 pixels.
    const int side = int(std::lround(18 * ratio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is used further.
        QPainter painter(&pixmap);
        QSvgRenderer renderer(svg);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // SourceIn keeps the coverage already drawn and replaces its colour, so the SVG's own
        // colours do not matter.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), theme.text);
    }
    // Set after the painting, which counted in raw pixels. It makes the pixmap show at 18 units
    // again.
    pixmap.setDevicePixelRatio(ratio);
    button->setIcon(QIcon(pixmap));
}

void RichEditorWidget::refresh_icons() {
    for (QAbstractButton* button : icon_buttons_) apply_button_icon(button);
}

// Called after the toggle's svgIcon property was changed, because a new property value does not
// redraw the icon.
void RichEditorWidget::apply_toggle_icon() {
    apply_button_icon(metadata_toggle_);
}

void RichEditorWidget::apply_toolbar_style() {
    const ThemeManager& theme = ThemeManager::instance();
    // The selectors go by object name, so a renamed widget loses its rules. The checked rules
    // stand after the hover rules and name the hover case too, so a checked button keeps its
    // colour under the mouse. All six values go into one arg() call, which fills the places in a
    // single pass.
    toolbar_->setStyleSheet(
        QStringLiteral(
            "QWidget#docToolbar { background:%1; border-bottom:1px solid %2; }"
            "QToolButton#docToggle, QToolButton#strikeToggle, QToolButton#linkToggle, "
            "QToolButton#imageBtn { border:none; border-radius:%3px; background:transparent; }"
            "QToolButton#docToggle:hover, QToolButton#strikeToggle:hover, "
            "QToolButton#linkToggle:hover, QToolButton#imageBtn:hover { background:%6; }"
            "QToolButton#docToggle:checked, QToolButton#strikeToggle:checked, "
            "QToolButton#linkToggle:checked, QToolButton#docToggle:checked:hover, "
            "QToolButton#strikeToggle:checked:hover, QToolButton#linkToggle:checked:hover { "
            "background:%4; }"
            "QComboBox#docHeading { border:1px solid %2; border-radius:%3px; padding:0 10px; "
            "color:%5; background:transparent; }"
            "QFrame#docSep { background:%2; }")
            .arg(theme.chrome2.name(), css_rgba(theme.border), QString::number(theme.radius - 1),
                 css_rgba(theme.accentDim), theme.text.name(), css_rgba(theme.hover)));
}

}  // namespace qel_app
