/*
 * Draws the tab's status line as a row of segments and reports clicks on the encoding. The setters
 * store values and call changed(), which asks for a new layout and a repaint. The segment list is
 * rebuilt from those values whenever the size, the drawing or a hit test needs it, so the three
 * work from the same order and widths. Positions come from layout_segments(), and the painting
 * offsets have to agree with the widths in segment_width().
 */
#include "app/editor/EditorStatusBar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/editor/PlainToolTip.h"
#include "app/frame/AppConstants.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

EditorStatusBar::EditorStatusBar(QWidget* parent) : QWidget(parent) {
    // A theme supplies the bar's height as well as its colours, so the layout is refreshed along
    // with the picture.
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
}

EditorStatusBar::~EditorStatusBar() = default;

void EditorStatusBar::changed() {
    updateGeometry();
    update();
}

void EditorStatusBar::set_file_kind(const QString& text) {
    file_kind_ = text;
    changed();
}

void EditorStatusBar::set_eol(const QString& text) {
    eol_ = text;
    changed();
}

void EditorStatusBar::set_encoding(const QString& text) {
    encoding_ = text;
    changed();
}

void EditorStatusBar::set_encoding_clickable(bool clickable) {
    // Needs no repaint: the flag affects clicks and the tooltip, not the drawing.
    encoding_clickable_ = clickable;
}

void EditorStatusBar::set_mode(bool shown, const QString& text) {
    mode_shown_ = shown;
    mode_text_ = text;
    changed();
}

void EditorStatusBar::set_cursor_position(int line, int column) {
    line_ = line;
    column_ = column;
    has_cursor_ = true;
    changed();
}

void EditorStatusBar::set_word_count(int words) {
    words_ = words;
    has_words_ = true;
    changed();
}

void EditorStatusBar::set_page(int page, int count) {
    page_ = page;
    page_count_ = count;
    has_page_ = true;
    changed();
}

void EditorStatusBar::set_image_size(QSize source, QSize decoded) {
    source_size_ = source;
    decoded_size_ = decoded;
    has_image_size_ = true;
    changed();
}

void EditorStatusBar::set_branch(const QString& branch) {
    // An empty name means no branch, so no segment with a bare icon is drawn.
    if (branch.isEmpty()) {
        branch_.reset();
    } else {
        branch_ = branch;
    }
    changed();
}

void EditorStatusBar::set_read_only(bool read_only, const QString& reason) {
    read_only_ = read_only;
    read_only_tip_ = reason;
    // The widget's tooltip holds the reason just while the bar is read-only; event() shows it.
    setToolTip(read_only && !reason.isEmpty() ? reason : QString());
    changed();
}

void EditorStatusBar::clear_cursor_position() {
    // The old line and column stay stored but hidden until the next set_cursor_position().
    has_cursor_ = false;
    changed();
}

void EditorStatusBar::clear_word_count() {
    has_words_ = false;
    changed();
}

void EditorStatusBar::clear_page() {
    has_page_ = false;
    changed();
}

void EditorStatusBar::clear_image_size() {
    has_image_size_ = false;
    changed();
}

void EditorStatusBar::clear_branch() {
    branch_.reset();
    changed();
}

void EditorStatusBar::clear() {
    file_kind_.clear();
    eol_.clear();
    encoding_.clear();
    mode_text_.clear();
    read_only_tip_.clear();
    mode_shown_ = read_only_ = has_cursor_ = has_words_ = has_page_ = has_image_size_ = false;
    branch_.reset();
    encoding_clickable_ = false;
    setToolTip(QString());
    changed();
}

// The order of the appends is the order on screen, from left to right.
QList<StatusSegment> EditorStatusBar::segments() const {
    const ThemeManager& theme = ThemeManager::instance();
    QList<StatusSegment> out;
    const auto plain = [&](const QString& text, const QColor& color) {
        StatusSegment s;
        s.text = text;
        s.color = color;
        return s;
    };
    if (read_only_) {
        StatusSegment s = plain(tr("read-only"), theme.warn);
        s.lock = true;
        out.append(s);
    }
    if (mode_shown_) {
        StatusSegment s =
            plain(mode_text_.isEmpty() ? QStringLiteral("LargeText") : mode_text_, theme.warn);
        // The warning colour at 10 percent opacity lies behind text of the same colour at full
        // strength.
        s.background = theme.warn;
        s.background.setAlphaF(0.1);
        s.dot = theme.warn;
        out.append(s);
    }
    if (branch_) {
        StatusSegment s = plain(*branch_, theme.text);
        s.icon = kStatusBranchIcon;
        out.append(s);
    }
    if (has_cursor_) out.append(plain(tr("Ln %1, Col %2").arg(line_).arg(column_), theme.textDim));
    if (has_words_) out.append(plain(tr("%1 words").arg(words_), theme.textDim));
    if (has_page_) out.append(plain(tr("Page %1 / %2").arg(page_).arg(page_count_), theme.textDim));
    if (has_image_size_) {
        // An image decoded at another size shows both sizes, such as 4000 × 3000 → 2000 × 1500;
        // equal sizes are shown once.
        const QString text =
            source_size_ == decoded_size_
                ? QStringLiteral("%1 × %2").arg(source_size_.width()).arg(source_size_.height())
                : QStringLiteral("%1 × %2 → %3 × %4")
                      .arg(source_size_.width())
                      .arg(source_size_.height())
                      .arg(decoded_size_.width())
                      .arg(decoded_size_.height());
        out.append(plain(text, theme.textDim));
    }
    if (!encoding_.isEmpty()) {
        StatusSegment s = plain(encoding_, theme.textDim);
        // Marks the segment that encoding_rect() looks for. Whether it reacts to the mouse is
        // decided by encoding_clickable_.
        s.clickable = true;
        out.append(s);
    }
    if (!eol_.isEmpty()) out.append(plain(eol_, theme.textDim));
    if (!file_kind_.isEmpty()) {
        StatusSegment s = plain(file_kind_, theme.accent);
        s.dot = theme.accent;
        out.append(s);
    }
    return out;
}

int EditorStatusBar::segment_width(const StatusSegment& segment) const {
    // The 18 is a margin of 9 on each side; with a dot the text starts at 20, and 20 + 9 gives 29.
    // A 50 pixel text with a lock needs 50 + 18 + 16 = 84. A change here must be matched in
    // paintEvent(), or the text gets cut off or loses its margin.
    int w = fontMetrics().horizontalAdvance(segment.text) + (segment.dot.isValid() ? 29 : 18);
    if (segment.lock) w += 16;
    if (!segment.icon.isEmpty()) w += 18;
    return w;
}

QList<QRect> EditorStatusBar::layout_segments(const QList<StatusSegment>& segments) const {
    QList<int> widths;
    int total = 0;
    for (const StatusSegment& s : segments) {
        widths.append(segment_width(s));
        total += widths.last();
    }
    QList<QRect> rects;
    // Aligns the row to the right edge. In a bar 500 wide, segments of 100 and 60 start at 340 and
    // 440. When the bar is too narrow, x starts below zero and the leftmost segments are cut off
    // first.
    int x = width() - total;
    for (int w : widths) {
        rects.append(QRect(x, 0, w, height()));
        x += w;
    }
    return rects;
}

QRect EditorStatusBar::encoding_rect() const {
    const QList<StatusSegment> segs = segments();
    const QList<QRect> rects = layout_segments(segs);
    for (int i = 0; i < segs.size(); ++i) {
        if (segs[i].clickable) return rects[i];
    }
    // Without an encoding segment the rectangle is empty, which callers test before using it.
    return {};
}

QSize EditorStatusBar::sizeHint() const {
    int total = 0;
    for (const StatusSegment& s : segments()) total += segment_width(s);
    return {total, ThemeManager::instance().statusH};
}

void EditorStatusBar::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme.chrome);
    p.setPen(QPen(theme.border, 1));
    p.drawLine(QPoint(0, 0), QPoint(width() - 1, 0));
    p.setFont(font());
    const QList<StatusSegment> segs = segments();
    const QList<QRect> rects = layout_segments(segs);
    const int h = height();
    const int mid = h / 2;
    for (int i = 0; i < segs.size(); ++i) {
        const StatusSegment& s = segs[i];
        const QRect& r = rects[i];
        // Pen and brush change within a segment, so they are put back before the next one.
        p.save();
        if (s.background.isValid()) p.fillRect(r, s.background);
        int x = r.left() + 9;
        if (s.dot.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.dot);
            // Centred at 12 with radius 3, the dot covers 9 to 15 and leaves a gap of 5 before the
            // text.
            p.drawEllipse(QPointF(r.left() + 12, mid), 3, 3);
            x = r.left() + 20;
        }
        if (s.lock) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(s.color, 1.2));
            p.drawRect(QRectF(x, mid - 2, 8, 6));
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half circle,
            // the shackle over the lock's body.
            p.drawArc(QRectF(x + 1, mid - 6, 6, 8), 0, 180 * 16);
            x += 16;
        }
        if (!s.icon.isEmpty()) {
            make_svg_icon(s.icon, s.color, 13).paint(&p, QRect(x, (h - 13) / 2, 13, 13));
            // The icon's 13 pixels plus a gap of 5, the same 18 that segment_width() adds.
            x += 18;
        }
        p.setPen(s.color);
        // The width is what remains up to the right margin. In an 84 pixel segment with a lock, x
        // is 25 past its left edge, leaving 84 - 9 - 25 = 50 for the text.
        p.drawText(QRect(x, 0, r.left() + r.width() - 9 - x, h), Qt::AlignLeft | Qt::AlignVCenter,
                   s.text);
        p.restore();
    }
}

void EditorStatusBar::mousePressEvent(QMouseEvent* event) {
    if (encoding_clickable_ && event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        const QRect r = encoding_rect();
        if (!r.isEmpty() && r.contains(pos)) {
            // Sent in screen coordinates, so a receiver can place a popup there without knowing
            // this widget.
            emit encodingClicked(mapToGlobal(pos));
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

bool EditorStatusBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // An empty rectangle switches the encoding hint off when the encoding cannot be clicked.
        const QRect r = encoding_clickable_ ? encoding_rect() : QRect();
        if (!r.isEmpty() && r.contains(help->pos())) {
            // The rectangle passed last makes Qt hide the hint once the mouse leaves the encoding
            // segment.
            QToolTip::showText(help->globalPos(),
                               plain_tool_tip(tr("Encoding: %1. Click to change.").arg(encoding_)),
                               this, r);
            return true;
        }
        // The reason may name a file, so it never renders as markup.
        if (!toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), plain_tool_tip(toolTip()), this);
        } else {
            // With nothing to show, a tooltip left from another spot is removed and the event is
            // marked as ignored.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void EditorStatusBar::changeEvent(QEvent* event) {
    // Segment widths are measured with the widget's font, so a new font changes the size hint too.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace qel_app
