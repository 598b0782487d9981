/*
 * Shows a diff as a top bar, a row of column captions and a scrolling body, which read one model
 * through a pointer to the view's member. set_diff and set_source_dirty change that shared state
 * and then refresh the three children together. Clicks travel the other way: a child calls its
 * callback, the view checks that the source is clean and a path is set, and a signal carries the
 * request out. same_hunk lets a caller compare a shown hunk with a fresh model by index.
 */
#include "app/viewers/DiffView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/frame/FileBadge.h"
#include "app/frame/HelpContext.h"
#include "app/frame/ThemeManager.h"
#include "app/viewers/DiffBody.h"

namespace qel_app {

namespace {

// The lines of hunk i, found by the hunk's ranges as the body finds them.
QList<const DiffLine*> hunk_lines(const DiffModel& model, int i) {
    // The pointers lead into model.lines, so the list is good only while that model stays
    // unchanged.
    QList<const DiffLine*> out;
    const DiffModelHunk& h = model.hunks[i];
    for (const DiffLine& line : model.lines) {
        const bool in_new = line.new_line > 0 && h.new_count > 0 && h.new_start <= line.new_line &&
                            line.new_line < h.new_start + h.new_count;
        // A line without a new number, such as a removed one, is placed by its old number. Lines
        // that have a new number are not tried here, so a context line is judged by the new side
        // alone.
        const bool in_old = line.new_line <= 0 && line.old_line > 0 && h.old_count > 0 &&
                            h.old_start <= line.old_line && line.old_line < h.old_start + h.old_count;
        if (in_new || in_old) out.append(&line);
    }
    return out;
}

}  // namespace

bool same_hunk(const DiffModel& shown, int i, const DiffModel& fresh) {
    // An index outside either model counts as a different hunk, for example when the fresh diff
    // has fewer hunks.
    if (i < 0 || i >= shown.hunks.size() || i >= fresh.hunks.size()) return false;
    const DiffModelHunk& a = shown.hunks[i];
    const DiffModelHunk& b = fresh.hunks[i];
    // The cheap header comparison comes first. Equal ranges alone do not prove equal content,
    // since a line can be edited in place without moving a number.
    if (a.old_start != b.old_start || a.old_count != b.old_count || a.new_start != b.new_start ||
        a.new_count != b.new_count || a.header != b.header)
        return false;
    const QList<const DiffLine*> la = hunk_lines(shown, i);
    const QList<const DiffLine*> lb = hunk_lines(fresh, i);
    if (la.size() != lb.size()) return false;
    // Kind is compared along with text: the same words as an added line and as a context line are
    // different changes.
    for (qsizetype k = 0; k < la.size(); ++k)
        if (la[k]->kind != lb[k]->kind || la[k]->text != lb[k]->text) return false;
    return true;
}

DiffTopBar::DiffTopBar(QWidget* parent, const DiffModel* model) : QWidget(parent), model_(model) {
    setFixedHeight(kHeight);
    // Without tracking, move events would come only while a button is held, and the cursor and
    // tooltip would not follow the pointer.
    setMouseTracking(true);
}

void DiffTopBar::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int m = kHeight / 2;
    painter.fillRect(rect(), theme.bg);
    painter.fillRect(QRect(0, kHeight - 1, w, 1), theme.border);

    paint_file_badge(&painter, 14, m, badge_extension_of(model_->file_name), theme.is_light, theme);

    const QFont name_font = pixel_font(13);
    const QFontMetrics name_metrics(name_font);
    // Half the ascent below the middle puts the text roughly on the centre line: with an ascent of
    // 12 the baseline is 17 - 1 + 6 = 22.
    const int baseline = m - 1 + name_metrics.ascent() / 2;
    painter.setFont(name_font);
    painter.setPen(theme.text);
    // x runs along the bar from here: each piece is drawn at x, then x grows by its measured width
    // and a gap, so the order of these blocks is the order on screen.
    int x = 31;
    painter.drawText(QPoint(x, baseline), model_->file_name);
    x += name_metrics.horizontalAdvance(model_->file_name) + 8;
    painter.setPen(theme.textFaint);
    painter.drawText(QPoint(x, baseline), model_->folder_name);
    x += name_metrics.horizontalAdvance(model_->folder_name) + 12;

    QFont count_font = diff_font(theme);
    count_font.setPixelSize(12);
    const QFontMetrics count_metrics(count_font);
    painter.setFont(count_font);
    const QString added = QStringLiteral("+%1").arg(model_->added);
    const QString removed = QStringLiteral("\u2212%1").arg(model_->removed);
    painter.setPen(theme.add);
    painter.drawText(QPoint(x, baseline), added);
    x += count_metrics.horizontalAdvance(added) + 8;
    painter.setPen(theme.del);
    painter.drawText(QPoint(x, baseline), removed);
    x += count_metrics.horizontalAdvance(removed) + 10;

    const bool staged = model_->axis == 1;
    const QFont pill_font = pixel_font(11);
    const QString pill_text = staged ? tr("HEAD \u2194 Index") : tr("Index \u2194 Working Tree");
    // The extra 16 pixels are 8 on each side of the text, and the corner radius of 9 is half the
    // height of 18, which makes the ends round.
    pill_rect_ = QRect(x, m - 9, QFontMetrics(pill_font).horizontalAdvance(pill_text) + 16, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(staged ? theme.accentDim : theme.diffPillUnstaged);
    painter.drawRoundedRect(pill_rect_, 9, 9);
    painter.setFont(pill_font);
    painter.setPen(staged ? theme.accent : theme.textDim);
    painter.drawText(pill_rect_, Qt::AlignCenter, pill_text);

    // The button's place is decided while painting and read by the mouse handlers, so hit tests
    // follow the last paint. It is anchored to the right edge, independent of x.
    if (model_->added != 0 || model_->removed != 0) {
        file_button_ = QRect(w - 42, m - 11, 28, 22);
        paint_diff_button(&painter, file_button_, staged ? DiffIcon::Unstage : DiffIcon::Stage,
                          source_dirty ? DiffButtonState::Disabled : DiffButtonState::Normal, false, theme);
    } else {
        // An empty rectangle contains no point, so with no changes there is neither a tooltip nor
        // a click.
        file_button_ = QRect();
    }
}

void DiffTopBar::mouseMoveEvent(QMouseEvent* event) {
    const bool over = !source_dirty && file_button_.contains(event->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (over)
        QToolTip::showText(event->globalPosition().toPoint(),
                           model_->axis == 1 ? tr("Unstage File") : tr("Stage File"), this);
    else
        QToolTip::hideText();
}

void DiffTopBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || source_dirty) return;
    // Calling an empty std::function throws, so the callback is tested before use.
    if (file_button_.contains(event->position().toPoint()) && on_file_action) on_file_action();
}

DiffColumnsHeader::DiffColumnsHeader(QWidget* parent, const DiffModel* model) : QWidget(parent), model_(model) {
    setFixedHeight(kHeight);
}

void DiffColumnsHeader::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), theme.chrome2);
    painter.fillRect(QRect(0, h - 1, w, 1), theme.border);
    painter.fillRect(QRect(w / 2, 0, 1, h), theme.border);

    const bool staged = model_->axis == 1;
    // The two columns depend on the axis: staged compares HEAD with the index, unstaged compares
    // the index with the working tree. The index is therefore on the right in one case and on the
    // left in the other.
    const QString captions[2] = {staged ? tr("HEAD") : tr("Index"), staged ? tr("Index") : tr("Working Tree")};
    const QString marks[2] = {staged ? model_->base_label : tr("staged"),
                              staged ? tr("staged") : tr("\u25CF unstaged")};
    const QFont caption_font = pixel_font(12);
    QFont mark_font = diff_font(theme);
    mark_font.setPixelSize(11);
    const QIcon history = diff_icon(DiffIcon::History, theme.textFaint, 14);
    for (int side = 0; side < 2; ++side) {
        // The right half takes the odd pixel: a width of 801 gives 400 on the left and 401 on the
        // right.
        const int x0 = side == 0 ? 0 : w / 2;
        const int x1 = side == 0 ? w / 2 : w;
        history.paint(&painter, QRect(x0 + 14, h / 2 - 7, 14, 14));
        painter.setFont(caption_font);
        painter.setPen(theme.textDim);
        painter.drawText(QPoint(x0 + 36, h / 2 + QFontMetrics(caption_font).ascent() / 2 - 1), captions[side]);
        // The base label is empty when the model was built without a diff record, and then the
        // HEAD column has no mark.
        if (!marks[side].isEmpty()) {
            painter.setFont(mark_font);
            painter.setPen(theme.textFaint);
            painter.drawText(QRect(x0, 0, x1 - x0 - 14, h), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                             marks[side]);
        }
    }
}

DiffView::DiffView(QWidget* parent) : DocumentTab(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The children keep this address for their whole life, so a new diff must be assigned into
    // model_ and not put into another object.
    top_bar_ = new DiffTopBar(this, &model_);
    columns_header_ = new DiffColumnsHeader(this, &model_);
    body_ = new DiffBody(this, &model_);
    layout->addWidget(top_bar_);
    layout->addWidget(columns_header_);
    // The stretch factor gives the body the height left over by the two fixed-height bars.
    layout->addWidget(body_, 1);
    set_help_context(this, {QStringLiteral("70-git/overview"), QString()});

    top_bar_->on_file_action = [this] {
        // The same conditions that hide or disable the button are tested again here, so a call
        // that comes by another way cannot ask for an empty or outdated change.
        if (source_dirty_ || model_.path.isEmpty() || (model_.added == 0 && model_.removed == 0)) return;
        if (model_.axis == 1)
            emit unstageRequested(model_.path);
        else
            emit stageRequested(model_.path);
    };
    body_->on_hunk_action = [this](int op, int hunk) {
        if (source_dirty_ || model_.path.isEmpty()) return;
        // The index refers to the hunks of the model shown now; after set_diff the same number may
        // mean another hunk.
        emit hunkApplyRequested(model_.path, op, hunk);
    };
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { refresh_children(); });
}

void DiffView::refresh_children() {
    // update() merely schedules a paint, so several refreshes in one turn of the event loop can
    // end in one repaint.
    top_bar_->update();
    columns_header_->update();
    body_->rebuild_rows();
    body_->update_scrollbars();
    body_->viewport()->update();
}

void DiffView::set_diff(const DiffModel& model) {
    model_ = model;
    refresh_children();
}

void DiffView::set_source_dirty(bool dirty, const QString& hint) {
    // The flag is kept here for the guards in the callbacks and copied to the children for their
    // painting and mouse handling. The copies must change together, or a button could look enabled
    // and do nothing.
    source_dirty_ = dirty;
    hint_ = hint;
    top_bar_->source_dirty = dirty;
    body_->source_dirty = dirty;
    body_->hint = hint;
    refresh_children();
}

// Copies the new side of the diff: context and added lines, without the removed ones. Context "a",
// removed "b" and added "c" give "a", "c", each followed by a newline, the last one too.
void DiffView::copy() {
    QString text;
    for (const DiffLine& line : std::as_const(model_.lines)) {
        if (line.kind == 2) continue;
        text += line.text;
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

}  // namespace qel_app
