// Find and replace in the rich tab: every match of the active editor's document (or of the
// captured selection) is collected at once with Qt's own document search, highlighted, stepped
// through and replaced.
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "app/editor/FindBar.h"
#include "app/editor/PreserveCase.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/RichEditorWidget.h"

namespace qel_app {

namespace {

// QTextCursor::selectedText() puts this character between paragraphs where a newline might be
// expected, so finding it means the selection spans several.
constexpr QChar kParagraphSeparator(0x2029);

}  // namespace

// Find and replace reach the shown editor, page or metadata, through this and the next two
// methods. The cursor is a copy: moving it leaves the visible selection alone until
// set_active_cursor() hands it back.
QTextCursor RichEditorWidget::active_cursor() const {
    return metadata_shown_ ? metadata_editor_->textCursor() : page_->textCursor();
}

QTextDocument* RichEditorWidget::active_document() const {
    return metadata_shown_ ? metadata_editor_->document() : page_->document();
}

void RichEditorWidget::set_active_cursor(const QTextCursor& cursor) {
    if (metadata_shown_)
        metadata_editor_->setTextCursor(cursor);
    else
        page_->setTextCursor(cursor);
}

// Clears both editors, as the highlights may belong to the one now hidden.
void RichEditorWidget::clear_find_highlights() {
    page_->setExtraSelections({});
    metadata_editor_->setExtraSelections({});
}

// Mode 1 also shows the replace controls. A selection within one paragraph becomes the needle;
// otherwise the previous needle stays.
void RichEditorWidget::show_find_bar(int mode) {
    find_bar_->set_replace_visible(mode == 1);
    const QTextCursor cursor = active_cursor();
    const QString selected = cursor.selectedText();
    if (cursor.hasSelection() && !selected.isEmpty() && !selected.contains(kParagraphSeparator))
        find_bar_->set_needle(selected);
    // Shown before the search, because run_find() returns at once while the bar is hidden.
    find_bar_->show();
    capture_find_scope();
    run_find();
    find_bar_->focus_needle();
}

// The scope is held as two cursors, not numbers, so the document shifts them with its edits: with
// a scope of 10 to 50, replacing 3 characters inside it by 5 moves the end to 52. Without a
// selection, or with the option off, the whole document is searched.
void RichEditorWidget::capture_find_scope() {
    scoped_ = false;
    const QTextCursor cursor = active_cursor();
    if (!find_bar_->in_selection() || !cursor.hasSelection()) return;
    QTextDocument* doc = active_document();
    scope_start_ = QTextCursor(doc);
    scope_start_.setPosition(cursor.selectionStart());
    // A replacement at the scope's start stays inside it.
    scope_start_.setKeepPositionOnInsert(true);
    scope_end_ = QTextCursor(doc);
    scope_end_.setPosition(cursor.selectionEnd());
    scoped_ = cursor.selectionStart() < cursor.selectionEnd();
}

// Several requests before the event loop runs again collapse into one search. Edits made by a
// replacement are ignored here, since the replace methods search once themselves when they are
// done.
void RichEditorWidget::queue_find() {
    if (find_queued_ || replacing_ || find_bar_->isHidden()) return;
    find_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        find_queued_ = false;
        // A book still being laid out is searched once, when it is whole.
        if (!loading_) run_find();
    });
}

// Rebuilds matches_ and picks current_ but leaves the selection alone, so searching does not move
// the user's cursor. matches_document_ records whose positions these are.
void RichEditorWidget::run_find() {
    if (find_bar_->isHidden() || replacing_) return;
    QTextDocument* doc = active_document();
    matches_.clear();
    matches_document_ = doc;
    current_ = -1;
    const QString needle = find_bar_->needle();
    if (needle.isEmpty()) {
        clear_find_highlights();
        find_bar_->set_count(QString());
        return;
    }
    QTextDocument::FindFlags flags;
    if (find_bar_->match_case()) flags |= QTextDocument::FindCaseSensitively;
    QRegularExpression expression;
    // Whole words as the text editor's search sees them, an underscore being part of a word:
    // Qt's own flag counts "name" in "package_name".
    const bool whole_word = find_bar_->whole_word();
    const bool regex = find_bar_->regex() || whole_word;
    if (regex) {
        QString pattern = find_bar_->regex() ? needle : QRegularExpression::escape(needle);
        // The group keeps an alternation inside both boundaries: for "cat|dog" they apply to
        // either word, not to "cat" on the left and "dog" on the right.
        if (whole_word)
            pattern = QStringLiteral("(?<![\\p{L}\\p{N}_])(?:%1)(?![\\p{L}\\p{N}_])").arg(pattern);
        expression.setPattern(pattern);
        // Set apart from the flag above: the plain search reads the flag, the expression search
        // reads its own option.
        if (!find_bar_->match_case())
            expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        // matches_ is already empty here, so a bad pattern leaves nothing to step to or replace.
        if (!expression.isValid()) {
            find_bar_->set_error(expression.errorString());
            clear_find_highlights();
            return;
        }
    }
    // A scope from another editor's document does not apply here.
    const bool scoped = scoped_ && scope_start_.document() == doc;
    const int count = doc->characterCount();
    const int limit = qMin(scoped ? scope_end_.position() : count, count);
    int position = scoped ? scope_start_.position() : 0;
    const bool highlight = find_bar_->highlight_all();
    QTextCharFormat format;
    format.setBackground(ThemeManager::instance().accentDim);
    QList<QTextEdit::ExtraSelection> highlights;
    while (position < limit) {
        // From a position rather than a cursor: each cursor placed costs a layout of its block.
        const QTextCursor found =
            regex ? doc->find(expression, position, flags) : doc->find(needle, position, flags);
        if (found.isNull()) break;
        const int start = found.selectionStart();
        const int end = found.selectionEnd();
        // Matches come in ascending order, so the first one past the limit ends the search. With a
        // scope of 10 to 20, a match at 18 to 22 is left out.
        if (start >= limit || end > limit) break;
        matches_.push_back({start, end});
        // The found cursor selects the match: it is the highlight.
        if (highlight) highlights.append({found, format});
        // Going on from the end keeps matches from overlapping: "aa" in "aaaa" gives 0 to 2 and 2
        // to 4. An empty match moves one further, or the loop would stay on it for good.
        position = end > start ? end : end + 1;
    }
    if (metadata_shown_)
        metadata_editor_->setExtraSelections(highlights);
    else
        page_->setExtraSelections(highlights);

    // The current match is the first at or after the selection's start, else the first of all.
    // With matches starting at 5, 30 and 80, a cursor at 40 picks the third and one at 90 the
    // first.
    const int from_position = active_cursor().selectionStart();
    for (size_t i = 0; i < matches_.size(); ++i) {
        if (matches_[i].start >= from_position) {
            current_ = int(i);
            break;
        }
    }
    if (current_ < 0 && !matches_.empty()) current_ = 0;
    update_find_count();
}

// Positions from one editor would select unrelated text in the other, so a switch between page and
// metadata forces a new search before they are used.
void RichEditorWidget::refresh_stale_matches() {
    if (matches_document_ == active_document()) return;
    clear_find_highlights();
    run_find();
}

// current_ counts from zero and the display from one: index 2 among 7 matches reads "3 of 7".
void RichEditorWidget::update_find_count() {
    QString text;
    const int total = int(matches_.size());
    if (find_bar_->needle().isEmpty())
        text.clear();
    else if (total == 0)
        text = tr("No results");
    else if (current_ < 0)
        text = tr("%1 matches").arg(total);
    else
        text = tr("%1 of %2").arg(current_ + 1).arg(total);
    find_bar_->set_count(text);
}

// The index must lie within matches_. The anchor goes to the start, which leaves the cursor at the
// match's end.
void RichEditorWidget::select_match(int index) {
    QTextCursor cursor(active_document());
    cursor.setPosition(matches_[size_t(index)].start);
    cursor.setPosition(matches_[size_t(index)].end, QTextCursor::KeepAnchor);
    set_active_cursor(cursor);
}

// A negative direction steps back, any other forward. With three matches, a forward step from
// index 2 goes to 0 if wrapping is on and otherwise stays. With no current match it enters at the
// last or first one, depending on direction.
void RichEditorWidget::step_match(int direction) {
    refresh_stale_matches();
    if (find_bar_->isHidden() || matches_.empty()) {
        update_find_count();
        return;
    }
    const int last = int(matches_.size()) - 1;
    int next = 0;
    if (current_ < 0) {
        next = direction < 0 ? last : 0;
    } else {
        next = direction < 0 ? current_ - 1 : current_ + 1;
        if (next < 0 || next > last) {
            if (!find_bar_->wrap_around()) {
                update_find_count();
                return;
            }
            next = next < 0 ? last : 0;
        }
    }
    current_ = next;
    select_match(current_);
    update_find_count();
}

namespace {

// Both conversions use UTF-8, so non-ASCII text survives the trip through std::string.
QString replacement_for(const QString& matched, const QString& replacement, bool keep_case) {
    if (!keep_case) return replacement;
    return QString::fromStdString(preserve_case(matched.toStdString(), replacement.toStdString()));
}

}  // namespace

void RichEditorWidget::replace_current() {
    // A load would mark the replacement clean when it ends; a pending recovery owns the page.
    if (!can_edit() || find_bar_->isHidden()) return;
    refresh_stale_matches();
    if (current_ < 0 || current_ >= int(matches_.size())) return;
    const FindMatch match = matches_[size_t(current_)];
    QTextCursor cursor = active_cursor();
    // If the match is not exactly what is selected, this call just selects it and the next one
    // replaces it, so the user sees the text before it changes.
    if (cursor.selectionStart() != match.start || cursor.selectionEnd() != match.end) {
        select_match(current_);
        return;
    }
    const QString text = replacement_for(cursor.selectedText(), find_bar_->replacement(),
                                         find_bar_->preserve_case());
    // Keeps run_find() and queue_find() from acting on the edit while it is under way.
    replacing_ = true;
    cursor.insertText(text);
    set_active_cursor(cursor);
    replacing_ = false;
    // The cursor now stands behind the inserted text, so the search picks the next match there, if
    // one follows: replacing "a" by "aa" does not hit the new text at once. Selecting it lets
    // repeated calls walk through the document.
    run_find();
    if (current_ >= 0 && current_ < int(matches_.size())) select_match(current_);
}

void RichEditorWidget::replace_all() {
    if (!can_edit() || find_bar_->isHidden()) return;
    refresh_stale_matches();
    if (matches_.empty()) return;
    const QString replacement = find_bar_->replacement();
    const bool keep_case = find_bar_->preserve_case();
    // Every highlight is a cursor the document moves on each edit: drop them until the search
    // after the edit draws them again.
    clear_find_highlights();
    replacing_ = true;
    QTextCursor cursor(active_document());
    // One edit block makes all replacements a single undo step.
    cursor.beginEditBlock();
    // From last to first, so that positions still to be used stay valid. Going forward, replacing
    // 5 to 8 by five characters would shift a match at 20 to 22.
    for (auto it = matches_.rbegin(); it != matches_.rend(); ++it) {
        cursor.setPosition(it->start);
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        cursor.insertText(replacement_for(cursor.selectedText(), replacement, keep_case));
    }
    cursor.endEditBlock();
    replacing_ = false;
    run_find();
}

// The bar is hidden first, so a search still queued finds it hidden and does nothing. Dropping the
// document pointer makes the old matches stale for later calls, and the focus returns to the
// editor being shown.
void RichEditorWidget::close_find() {
    find_bar_->hide();
    matches_.clear();
    matches_document_ = nullptr;
    current_ = -1;
    scoped_ = false;
    clear_find_highlights();
    if (metadata_shown_)
        metadata_editor_->setFocus(Qt::OtherFocusReason);
    else
        page_->setFocus(Qt::OtherFocusReason);
}

}  // namespace qel_app
