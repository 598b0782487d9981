// How the help window's article view presents a page once Qt's Markdown import has filled the
// document: headings, paragraphs, code and tables restyled, the page margins, the article header
// (breadcrumb, chips, date, lead paragraph) and the jump to a heading with a short-lived mark.
#include "app/settings/help/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpCatalog.h"

namespace qel_app::help {

namespace {

// Qt leaves the values from UserObject and UserProperty upwards to applications. The object type
// links a chip's character to its handler, and the two properties carry its texts.
constexpr int kChipObjectType = QTextFormat::UserObject + 1;
constexpr int kChipLabel = QTextFormat::UserProperty + 1;
constexpr int kChipValue = QTextFormat::UserProperty + 2;

struct HeadingStyle {
    int size_adjustment;
    int top;
    int bottom;
};

// Indexed by level minus one, with levels outside 1 to 6 clamped to the nearest. Level 2 gives a
// size step of 1, 26 above and 6 below.
HeadingStyle heading_style(int level) {
    static constexpr HeadingStyle kStyles[] = {{3, 8, 12}, {1, 26, 6}, {0, 18, 4},
                                               {0, 14, 4}, {0, 14, 4}, {0, 14, 4}};
    return kStyles[std::clamp(level, 1, 6) - 1];
}

bool is_code_block(const QTextBlockFormat& format) {
    return format.hasProperty(QTextFormat::BlockCodeFence) ||
           format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// Links keep their colour: the foreground of the format is left off their fragments.
void merge_block_char_format(const QTextBlock& block, const QTextCharFormat& format) {
    struct Span {
        int start;
        int end;
        bool link;
    };
    // The spans are collected before anything is changed, because merging a format can split or
    // join fragments and upset the running iterator.
    QList<Span> spans;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        spans.append({fragment.position(), fragment.position() + fragment.length(),
                      fragment.charFormat().isAnchor()});
    }
    QTextCursor cursor(block);
    for (const Span& span : spans) {
        QTextCharFormat part = format;
        // A merge changes only the properties it carries, so without the foreground the link's own
        // colour survives.
        if (span.link) part.clearProperty(QTextFormat::ForegroundBrush);
        cursor.setPosition(span.start);
        cursor.setPosition(span.end, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(part);
    }
    // Moving without KeepAnchor drops the last selection. The block's own character format is set
    // as well, so that it agrees with the fragments.
    cursor.setPosition(block.position());
    cursor.mergeBlockCharFormat(format);
}

// Code takes the view's families at the text's size; the colour is invalid inside a code block,
// whose block already carries the background.
void restyle_code_fragments(const QTextBlock& block, const QStringList& families,
                            const QColor& color) {
    struct Span {
        int start;
        int end;
        QTextCharFormat format;
    };
    QList<Span> spans;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // Fixed pitch is what tells code from ordinary text here, for inline code as well as code
        // blocks.
        if (!fragment.isValid() || !fragment.charFormat().fontFixedPitch()) continue;
        // Starts from a full copy, so bold, links and a heading's size step are kept.
        QTextCharFormat format = fragment.charFormat();
        format.clearProperty(QTextFormat::FontPointSize);
        format.setFontFamilies(families);
        if (color.isValid()) format.setBackground(color);
        spans.append({fragment.position(), fragment.position() + fragment.length(), format});
    }
    QTextCursor cursor(block);
    for (const Span& span : spans) {
        cursor.setPosition(span.start);
        cursor.setPosition(span.end, QTextCursor::KeepAnchor);
        // Replaces the format where the function above merges: a merge could not take away the
        // point size cleared in the copy.
        cursor.setCharFormat(span.format);
    }
}

// The chips of an article header: a pill with an optional faint label and the value.
class ChipObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    explicit ChipObject(QObject* parent) : QObject(parent) {}

    // Adds 8 of padding on both sides of the text and a gap of 6 after the pill. A value 40 wide
    // gives 62; a label 30 wide adds itself and a space of 5, giving 97. drawObject() relies on
    // the same numbers, so the two must change together.
    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        const QFontMetricsF metrics(chip_font(document));
        const QString label = format.stringProperty(kChipLabel);
        qreal width = metrics.horizontalAdvance(format.stringProperty(kChipValue));
        if (!label.isEmpty()) width += metrics.horizontalAdvance(label) + 5;
        return {width + 16 + 6, metrics.height() + 6};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        const ThemeManager& theme = ThemeManager::instance();
        // The half pixel puts the one-pixel outline on whole pixels, and the other 6 on the right
        // leave the gap to the next chip unpainted.
        const QRectF r = rect.adjusted(0.5, 0.5, -6.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(theme.border);
        painter->setBrush(theme.chrome2);
        painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QFont font = chip_font(document);
        painter->setFont(font);
        QRectF text = r.adjusted(8, 0, -8, 0);
        const QString label = format.stringProperty(kChipLabel);
        if (!label.isEmpty()) {
            painter->setPen(theme.textFaint);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
            // Moves the value past the label by the same space of 5 that intrinsicSize() reserved.
            text.setLeft(text.left() + QFontMetricsF(font).horizontalAdvance(label) + 5);
        }
        painter->setPen(theme.textDim);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          format.stringProperty(kChipValue));
        painter->restore();
    }
};

}  // namespace

// Only has an effect on an object replacement character in a document where install_chip_object()
// has registered the handler; ChipObject reads both texts back from the format.
QTextCharFormat make_chip_format(const QString& label, const QString& value) {
    QTextCharFormat format;
    format.setObjectType(kChipObjectType);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(kChipLabel, label);
    format.setProperty(kChipValue, value);
    return format;
}

QFont chip_font(const QTextDocument* document) {
    QFont font = document->defaultFont();
    // A font set in pixels reports a point size of -1, so it is scaled by pixels: 14 becomes 11. A
    // font of 10 points becomes 8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.8);
    else
        font.setPixelSize(static_cast<int>(std::lround(font.pixelSize() * 0.8)));
    return font;
}

// Spacing and outer border are set to zero, so the only lines are the bottom borders of the cells
// and the only space around text is their padding. The table takes the full width of the text
// column.
void style_table(QTextTable* table, const UiTheme& colors) {
    QTextTableFormat format = table->format();
    format.setBorderCollapse(true);
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setTopMargin(12);
    format.setBottomMargin(12);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    table->setFormat(format);

    QTextCharFormat header;
    header.setForeground(colors.textDim);
    header.setFontWeight(600);
    for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(row, column);
            // A table position without a cell gives an invalid one, which has no format to change.
            if (!cell.isValid()) continue;
            QTextTableCellFormat cell_format = cell.format().toTableCellFormat();
            cell_format.setTopPadding(7);
            cell_format.setBottomPadding(7);
            cell_format.setLeftPadding(10);
            cell_format.setRightPadding(10);
            cell_format.setBottomBorder(1);
            cell_format.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            cell_format.setBottomBorderBrush(row == 0 ? colors.borderStrong : colors.border);
            if (row == 0) cell_format.setBackground(colors.chrome2);
            cell.setFormat(cell_format);
            if (row == 0) {
                QTextCursor cursor = cell.firstCursorPosition();
                // Selects the whole content of the cell, and the merge then keeps code and other
                // formatting of the header text, changing just colour and weight.
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(header);
            }
        }
    }
}

// One handler serves all documents, but each document has a layout of its own, so this must be
// called for each one that shows chips. Without it the layout can neither measure nor paint them.
void HelpWindow::install_chip_object(QTextDocument* document) {
    if (chip_object_ == nullptr) chip_object_ = new ChipObject(this);
    document->documentLayout()->registerHandler(kChipObjectType, chip_object_);
}

// Each block falls into one group, tested in the order heading, code, table text, other text. The
// block format starts as a copy, so the heading level, list and code marks it carries survive
// being set back.
void HelpWindow::style_document(QTextDocument* document, const QStringList& families) {
    const ThemeManager& theme = ThemeManager::instance();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        const bool heading = format.headingLevel() >= 1;
        const bool code = !heading && is_code_block(format);
        QTextCursor cursor(block);
        if (heading) {
            const HeadingStyle style = heading_style(format.headingLevel());
            QTextCharFormat chars;
            chars.setProperty(QTextFormat::FontSizeAdjustment, style.size_adjustment);
            chars.setFontWeight(600);
            merge_block_char_format(block, chars);
            format.setTopMargin(style.top);
            format.setBottomMargin(style.bottom);
        } else if (code) {
            // Code gets the background on the whole block, so its fragments are later given an
            // invalid colour and no second background.
            format.setBackground(theme.chrome2);
        } else if (cursor.currentTable() != nullptr) {
            // Table text gets no margins, as the cell padding already provides the space.
            format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        } else {
            format.setLineHeight(162, QTextBlockFormat::ProportionalHeight);
            // List items stand closer together than paragraphs, with 4 above and below in place of
            // 10.
            const int margin = block.textList() != nullptr ? 4 : 10;
            format.setTopMargin(margin);
            format.setBottomMargin(margin);
        }
        cursor.setBlockFormat(format);
        // Runs after the heading step, so code inside a heading is read with its new size step and
        // weight and keeps them.
        restyle_code_fragments(block, families, code ? QColor() : theme.chrome2);
    }
    // Tables are child frames of the root, so they are reached here and not through the blocks.
    // Only direct children are visited.
    for (QTextFrame* frame : document->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) style_table(table, theme);
}

// Inserts the breadcrumb before the title and the chips after it, then sets off the lead
// paragraph. It works on the page being prepared when there is one, otherwise on the page shown. A
// page that doesn't begin with a level 1 heading is left as it is. Calling it again on the same
// document does nothing, since the breadcrumb is then the first block.
void HelpWindow::decorate_header(const FrontMatter& front_matter, const QString& section_label) {
    QTextDocument* document = next_page_ != nullptr ? next_page_ : article_view_->document();
    const QTextBlock first = document->begin();
    if (!first.isValid() || first.blockFormat().headingLevel() != 1) return;
    const ThemeManager& theme = ThemeManager::instance();

    QTextCharFormat crumb;
    crumb.setForeground(theme.textFaint);
    crumb.setProperty(QTextFormat::FontSizeAdjustment, -1);

    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // Splitting at the very start pushes the title into the new block, which is why that block
    // gets the heading's formats. The empty block left in front becomes the breadcrumb.
    cursor.insertBlock(first.blockFormat(), first.charFormat());
    cursor.movePosition(QTextCursor::Start);
    // Clears the heading level and margins, so the breadcrumb neither looks like a heading nor is
    // counted by scroll_to_heading().
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(crumb);
    cursor.insertText(tr("Help") + QStringLiteral(" / ") + section_label, crumb);
    const QTextBlock title = document->begin().next();
    // Marks where the article proper begins, after the breadcrumb. "Help / Basics" has 13
    // characters and its block end takes one more, so the title starts at 14.
    text_start_ = title.position();

    // A type other than these three is shown as written in the front matter.
    QString type = front_matter.type;
    if (type == QLatin1String("concept"))
        type = tr("Concept");
    else if (type == QLatin1String("task"))
        type = tr("Task");
    else if (type == QLatin1String("reference"))
        type = tr("Reference");

    // A block's length includes its end mark, so one is taken off to land behind the last
    // character of the title. A new block inserted there follows the title without splitting it.
    cursor.setPosition(title.position() + title.length() - 1);
    QTextBlockFormat chips;
    chips.setLineHeight(162, QTextBlockFormat::ProportionalHeight);
    chips.setBottomMargin(16);
    cursor.insertBlock(chips, QTextCharFormat());
    const QString dot = QStringLiteral(" · ");
    // Each chip is a single character in the text; its visible words exist only in its format.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      make_chip_format(QString(), type));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      make_chip_format(tr("Applies to"), front_matter.applies_to.join(dot)));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      make_chip_format(tr("Modes"), front_matter.modes.join(dot)));
    // Without a valid date the row holds the chips alone.
    if (front_matter.updated.isValid())
        cursor.insertText(tr("updated %1")
                              .arg(front_matter.updated.toString(
                                  tr("yyyy-MM-dd", "the format of an article's update date"))),
                          crumb);

    // The block after the chips counts as a lead only if it is an ordinary paragraph. Headings,
    // list items, code and table text stay unchanged.
    const QTextBlock lead = cursor.block().next();
    if (!lead.isValid() || lead.blockFormat().headingLevel() != 0 || lead.textList() != nullptr ||
        is_code_block(lead.blockFormat()) || QTextCursor(lead).currentTable() != nullptr)
        return;
    QTextCharFormat format;
    format.setForeground(theme.textDim);
    format.setProperty(QTextFormat::FontSizeAdjustment, 1);
    merge_block_char_format(lead, format);
}

void HelpWindow::update_margins() {
    QTextFrame* root =
        (next_page_ != nullptr ? next_page_ : article_view_->document())->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Limits the text column to 740, which is 788 less the left margin of 48. A viewport of 1200
    // gives a right margin of 412; at 836 or less it stays at 48 and the column shrinks instead.
    const qreal right = std::max(article_view_->viewport()->width() - 788, 48);
    // Setting the frame format makes the document lay itself out again, so an unchanged result
    // returns early. The margins are whole numbers, so comparing them exactly works.
    if (format.topMargin() == 30 && format.bottomMargin() == 40 && format.leftMargin() == 48 &&
        format.rightMargin() == right)
        return;
    format.setTopMargin(30);
    format.setBottomMargin(40);
    format.setLeftMargin(48);
    format.setRightMargin(right);
    root->setFrameFormat(format);
}

// The ordinal starts at 0 and counts headings of all levels in document order, the article title
// included. A negative or too large ordinal finds nothing, and then neither the position nor the
// marks change.
void HelpWindow::scroll_to_heading(int ordinal) {
    QTextDocument* document = article_view_->document();
    int number = 0;
    QTextBlock found;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0) continue;
        if (number == ordinal) {
            found = block;
            break;
        }
        ++number;
    }
    if (!found.isValid()) return;
    const QRectF box = document->documentLayout()->blockBoundingRect(found);
    // The block's top is in document coordinates, which the scroll bar uses too. Near the end of a
    // page the bar stops at its maximum, so the heading may stay below the top edge.
    article_view_->verticalScrollBar()->setValue(static_cast<int>(box.top()));

    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(found);
    mark.format.setBackground(ThemeManager::instance().accentDim);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    // Extra selections are painted over the view without changing the document, and setting them
    // replaces those shown before.
    article_view_->setExtraSelections({mark});

    // The window is the timer's context, so nothing runs once it is destroyed. The slug is
    // captured to tell whether the same article is still shown.
    QTimer::singleShot(1500, this, [this, slug = current_.slug] {
        // After a change of article or during a search, the selections may belong to something
        // else, so they are not cleared.
        if (current_.slug == slug && search_term_.isEmpty()) article_view_->setExtraSelections({});
    });
}

}  // namespace qel_app::help

#include "HelpArticleView.moc"
