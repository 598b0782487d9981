/*
 * Previews a search result inside its file, under a header with the position, the match count and
 * the buttons. The stack below has fixed pages: 0 the editor, 1 extracted text, 2 the unavailable
 * label. show_match() loads the file or reuses the loaded one, compute_matches() finds the matches
 * in the line, and update_position() shows them. Documents needing extraction are read on a pool
 * thread, and on_extracted() then runs show_match() again. Raising token_ makes any extraction
 * still under way out of date.
 */
#include "app/search/SearchFragment.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/frame/FileBadge.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FragmentEditor.h"
#include "app/search/RichTextExtractor.h"
#include "app/search/SearchLineLoader.h"
#include "app/search/SearchResultDelegate.h"
#include "editor/LineEndings.h"
#include "editor/SearchOptions.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

constexpr int kArrowUpGlyph = 0;
constexpr int kArrowDownGlyph = 1;
constexpr int kFolderGlyph = 7;
// Lines of context kept above the match when the view scrolls to it.
constexpr int kRowsAbove = 3;

std::filesystem::path native_path(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), size_t(native.size())));
}

// In UTF-8 the bytes after a character's first have the form 10xxxxxx: of the two bytes of "é",
// 0xC3 gives false and 0xA9 gives true.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Turns a byte count into a QString length: the two bytes of "é" count as 1, a four-byte emoji as
// 2. Search ranges are in bytes, while the matches shown are in QString units.
int utf16_length(const char* bytes, qint64 size) {
    return size <= 0 ? 0 : int(QString::fromUtf8(bytes, qsizetype(size)).size());
}

constexpr char16_t kParagraphSeparator = 0x2029;

}  // namespace

// The text as the core counts its lines: CRLF and lone CR become LF, and U+2029, which would
// start a block of its own in the view, becomes a space whose place is kept.
SearchFragment::ExtractedText SearchFragment::view_text(std::string utf8) {
    editor::normalize_line_endings(utf8);
    ExtractedText out{QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), {}};
    for (qsizetype i = out.text.indexOf(QChar(kParagraphSeparator)); i >= 0;
         i = out.text.indexOf(QChar(kParagraphSeparator), i + 1)) {
        out.text[i] = u' ';
        // Found from left to right, so the marks are in ascending order, which the binary search
        // in line_text() relies on. The replacement is one unit for one unit, so they are also
        // positions in the document.
        out.paragraph_marks.append(int(i));
    }
    return out;
}

SearchFragment::SearchFragment(editor::PluginManager& plugins, QWidget* parent)
    : SearchFragment(plugins, make_default_fragment_editor, parent) {}

SearchFragment::SearchFragment(editor::PluginManager& plugins, const EditorFactory& make_editor,
                               QWidget* parent)
    : QWidget(parent), plugins_(plugins) {
    // Extractions run one after another; one that was overtaken while waiting returns at its first
    // token test.
    pool_.setMaxThreadCount(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("header"));
    header_->setFixedHeight(30);
    header_->setAttribute(Qt::WA_StyledBackground);
    auto* bar = new QHBoxLayout(header_);
    bar->setContentsMargins(10, 0, 6, 0);
    bar->setSpacing(6);
    dot_ = new QLabel(header_);
    dot_->setFixedSize(8, 8);
    name_label_ = new QLabel(header_);
    name_label_->setObjectName(QStringLiteral("name"));
    QFont bold = name_label_->font();
    bold.setWeight(QFont::Bold);
    name_label_->setFont(bold);
    position_label_ = new QLabel(header_);
    position_label_->setObjectName(QStringLiteral("position"));
    count_label_ = new QLabel(header_);
    count_label_->setObjectName(QStringLiteral("count"));
    const auto make_button = [this](const char* name, const QString& tip) {
        auto* button = new QToolButton(header_);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        // A click on a button leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    prev_button_ = make_button("prev", tr("Previous match"));
    next_button_ = make_button("next", tr("Next match"));
    open_button_ = make_button("open", tr("Open"));
    bar->addWidget(dot_);
    bar->addWidget(name_label_);
    bar->addWidget(position_label_);
    bar->addStretch(1);
    bar->addWidget(count_label_);
    bar->addWidget(prev_button_);
    bar->addWidget(next_button_);
    bar->addWidget(open_button_);
    layout->addWidget(header_);

    pages_ = new QStackedWidget(this);
    editor_ = make_editor ? make_editor(plugins_, pages_) : nullptr;
    if (editor_) {
        editor_->set_read_only(true);
        pages_->addWidget(editor_);
    } else {
        // Without an editor a blank widget takes its place, so the extracted text stays page 1 and
        // the label page 2.
        pages_->addWidget(new QWidget(pages_));
    }
    extracted_view_ = new QPlainTextEdit(pages_);
    extracted_view_->setObjectName(QStringLiteral("extracted"));
    extracted_view_->setReadOnly(true);
    extracted_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    pages_->addWidget(extracted_view_);
    unavailable_label_ = new QLabel(tr("File unavailable"), pages_);
    unavailable_label_->setObjectName(QStringLiteral("unavailable"));
    unavailable_label_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(unavailable_label_);
    layout->addWidget(pages_, 1);

    // The editing keys never reach the pages, whichever of their widgets has the focus.
    for (QWidget* child : pages_->findChildren<QWidget*>()) child->installEventFilter(this);

    connect(prev_button_, &QToolButton::clicked, this, &SearchFragment::prev_match);
    connect(next_button_, &QToolButton::clicked, this, &SearchFragment::next_match);
    connect(open_button_, &QToolButton::clicked, this, &SearchFragment::open_current);
    if (editor_) {
        connect(editor_, &FragmentEditor::indexFinalized, this,
                &SearchFragment::on_index_finalized);
        // After the user has scrolled, the end of indexing must not pull the view back to the
        // match.
        connect(editor_, &FragmentEditor::scrolledByUser, this, [this] { follow_ = false; });
    }
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &SearchFragment::restyle);
    restyle();
    clear();
}

SearchFragment::~SearchFragment() {
    // The token has to change before the wait, or the wait would last for the whole extraction.
    // The wait itself is needed because the task uses members of this object; a result already
    // queued is discarded along with its receiver.
    ++token_;
    // A running extraction sees the token change through its cancel test.
    pool_.waitForDone();
}

int SearchFragment::page() const { return pages_->currentIndex(); }

void SearchFragment::show_match(const FragmentRequest& request) {
    const quint64 token = ++token_;
    request_ = request;
    unavailable_label_->setText(tr("File unavailable"));
    name_label_->setText(QFileInfo(request.path).fileName());
    restyle();

    const auto info = editor::platform::file_info(native_path(request.path));
    if (!info || !info->regular) {
        show_unavailable();
        return;
    }
    const qint64 size = qint64(info->size);
    const qint64 modified = info->modified.unix_ms();
    // Path, size and time must all agree, so moving between results in one unchanged file loads
    // nothing again.
    const bool loaded =
        loaded_path_ == request.path && size == loaded_size_ && modified == loaded_modified_;
    // The request's ranges belong to the file as it was searched. If its size or time differs now,
    // they may point at other text, and compute_matches() runs the query again on the present
    // line.
    recompute_ = size != request.size || modified != request.modified_ms;
    if (request.extracted) {
        if (!loaded) {
            // Nothing more can be done until the text arrives; on_extracted() takes up the request
            // from there.
            extract(token, request.path, size, modified);
            return;
        }
        pages_->setCurrentIndex(1);
    } else {
        if (!loaded) {
            if (!editor_ || !editor_->try_load_file(request.path)) {
                show_unavailable();
                return;
            }
            loaded_path_ = request.path;
            loaded_size_ = size;
            loaded_modified_ = modified;
        }
        pages_->setCurrentIndex(0);
    }
    // In a huge file the place set now may not be final: when the index is finished,
    // on_index_finalized() works it out again and, while follow_ still holds, moves the caret
    // there.
    follow_ = !request.extracted && editor_->is_huge();
    compute_matches();
    update_position(true);
}

// Forgetting loaded_path_ makes the next show_match() load the file afresh, even if its size and
// time have not changed.
void SearchFragment::show_unavailable() {
    pages_->setCurrentIndex(2);
    loaded_path_.clear();
    matches_.clear();
    current_match_ = -1;
    position_label_->clear();
    count_label_->clear();
    prev_button_->setEnabled(false);
    next_button_->setEnabled(false);
}

void SearchFragment::extract(quint64 token, const QString& path, qint64 size,
                             qint64 modified_ms) {
    // The old document is dropped before the task starts, so its text and matches do not stand
    // under the new file's name during the wait.
    loaded_path_.clear();
    extracted_view_->setExtraSelections({});
    extracted_view_->clear();
    paragraph_marks_.clear();
    matches_.clear();
    current_match_ = -1;
    position_label_->clear();
    count_label_->clear();
    prev_button_->setEnabled(false);
    next_button_->setEnabled(false);
    pages_->setCurrentIndex(1);
    editor::PluginManager* plugins = &plugins_;
    pool_.start([this, plugins, token, path, size, modified_ms] {
        if (token_.load() != token) return;
        const auto cancelled = [this, token] { return token_.load() != token; };
        std::optional<ExtractedText> text;
        const std::filesystem::path native = native_path(path);
        // Looked up again because the task may have waited in the pool. This size, not the one
        // passed in, is checked against the limit and sets the buffer.
        const auto info = editor::platform::file_info(native);
        // A document that grew past the rich limit since the search is not read at all.
        if (info && info->regular && info->size <= editor::SearchOptions().rich_limit) {
            if (auto handle = editor::platform::open_regular_for_read(native)) {
                std::string bytes(size_t(info->size), '\0');
                const int64_t got =
                    editor::platform::read_at(*handle, 0, bytes.data(), bytes.size());
                if (got >= 0) {
                    // A read can return fewer bytes than asked for; the unread tail of zero bytes
                    // must not reach the extractor.
                    bytes.resize(size_t(got));
                    const editor::TextExtractor extractor = make_rich_text_extractor(*plugins);
                    if (extractor.extract) {
                        if (auto utf8 = extractor.extract(native, bytes, cancelled))
                            text = view_text(std::move(*utf8));
                    }
                }
            }
        }
        // Widgets may be touched on the GUI thread alone, so the result is queued to it. A failed
        // or cancelled extraction is posted too, with no text.
        QMetaObject::invokeMethod(
            this, [this, token, path, size, modified_ms, text] {
                on_extracted(token, path, size, modified_ms, text);
            },
            Qt::QueuedConnection);
    });
}

void SearchFragment::on_extracted(quint64 token, const QString& path, qint64 size,
                                  qint64 modified_ms, const std::optional<ExtractedText>& text) {
    // Tested before the text is, since a late failure would otherwise replace a newer request's
    // page with the unavailable label.
    if (token_.load() != token) return;
    if (!text) {
        show_unavailable();
        return;
    }
    extracted_view_->setPlainText(text->text);
    paragraph_marks_ = text->paragraph_marks;
    loaded_path_ = path;
    // These are the values show_match() saw, not those the task read. If the file changed in
    // between, the next comparison fails and the text is extracted again.
    loaded_size_ = size;
    loaded_modified_ = modified_ms;
    // Copied because show_match() assigns its argument to request_. This second pass finds the
    // file loaded and goes on to the matches, unless the file has changed on disk meanwhile.
    const FragmentRequest again = request_;
    show_match(again);
}

// Returns the text together with the byte column in the line where it begins, which is 0 unless a
// long line was cut to a window. A negative line, an empty one or a missing editor gives a default
// result.
SearchFragment::LineText SearchFragment::line_text(int line) const {
    if (line < 0) return {};
    if (request_.extracted) {
        // The line as the search saw it, with its paragraph separators back.
        const QTextBlock block = extracted_view_->document()->findBlockByNumber(line);
        QString text = block.text();
        // With a block of 20 characters at position 100 and marks at 90, 105 and 130, the search
        // starts at 105, restores the character at index 5 and stops at 130.
        const int begin = block.position();
        for (auto at = std::lower_bound(paragraph_marks_.begin(), paragraph_marks_.end(), begin);
             at != paragraph_marks_.end() && *at < begin + text.size(); ++at)
            text[*at - begin] = QChar(kParagraphSeparator);
        return {text, 0};
    }
    if (!editor_) return {};
    const qint64 length = editor_->line_length(line);
    if (length <= 0) return {};
    qint64 from = 0, to = length;
    if (quint64(length) > kWholeLineBytes) {
        // Never a whole long line on the GUI thread: the window around the matches.
        const auto window = line_window(request_.ranges);
        // The ranges may be older than the file's present content, so both ends of the window are
        // held inside the line, and the end never falls before the start.
        from = qint64(std::min<quint64>(window.first, quint64(length)));
        to = qint64(std::clamp<quint64>(window.second, quint64(from), quint64(length)));
    }
    // One byte past the end tells whether the last character is cut.
    std::string bytes = editor_->line_bytes(line, from, std::min(to + 1, length));
    // Both ends are moved to whole characters. If "é" fills bytes 9 and 10 and the window ends
    // after byte 9, the extra byte 10 is a continuation, so the end steps back to 9 and the half
    // character is dropped. At the front, continuation bytes are skipped and the returned column
    // grows by as many.
    size_t first = 0, last = size_t(std::min<qint64>(to - from, qint64(bytes.size())));
    while (first < last && is_continuation(bytes[first])) ++first;
    while (last > first && last < bytes.size() && is_continuation(bytes[last])) --last;
    return {QString::fromUtf8(bytes.data() + first, qsizetype(last - first)),
            from + qint64(first)};
}

// Fills two lists that must stay parallel, as current_match_ indexes both: matches_ holds starts
// and lengths in QString units within current_text_, match_bytes_ holds byte columns in the line.
void SearchFragment::compute_matches() {
    matches_.clear();
    const int n = request_.extracted ? extracted_view_->document()->blockCount()
                                     : (editor_ ? editor_->line_count() : 0);
    // If line index 50 is asked for and 40 lines remain, the view goes to index 39 with no text
    // and no matches. An empty document gives index 0.
    beyond_end_ = request_.line >= n;
    current_line_ = std::max(0, std::min(request_.line, n - 1));
    current_text_ = request_.line < n ? line_text(request_.line) : LineText{};
    match_bytes_.clear();
    if (request_.line >= 0 && !beyond_end_) {
        if (recompute_) {
            for (const auto& [start, length] :
                 query_match_ranges(current_text_.text, request_.query, request_.case_sensitive,
                                    request_.whole_word, request_.regex)) {
                matches_.append({start, length});
                const QStringView text(current_text_.text);
                // QString positions become byte columns through the UTF-8 length of what precedes
                // them: in "é=x" the "x" is at position 2 but at byte 3.
                const qint64 before = text.left(start).toUtf8().size();
                match_bytes_.append({current_text_.byte_column + before,
                                     qint64(text.mid(start, length).toUtf8().size())});
            }
        } else {
            const QByteArray utf8 = current_text_.text.toUtf8();
            const qint64 size = utf8.size();
            for (const MatchRange& range : request_.ranges) {
                // Shifts the range into the loaded window and cuts it there. With the window at
                // byte 100 and 50 bytes long, a range at 140 of length 20 becomes 40 to 50; one at
                // 200 becomes 50 to 50 and is skipped.
                const qint64 c = std::clamp<qint64>(range.column - current_text_.byte_column, 0, size);
                const qint64 e = std::clamp<qint64>(
                    range.column + range.length - current_text_.byte_column, c, size);
                if (c == e) continue;
                matches_.append({utf16_length(utf8.constData(), c),
                                 utf16_length(utf8.constData() + c, e - c)});
                // Opened, the match is selected whole, also where it runs past the line.
                match_bytes_.append(range);
            }
        }
    }
    current_match_ = matches_.isEmpty() ? -1 : 0;
}

void SearchFragment::update_position(bool move_caret) {
    const int column = current_match_ >= 0 ? matches_[current_match_].first : 0;
    position_label_->setText(QStringLiteral("%1:%2").arg(current_line_ + 1).arg(column + 1));
    count_label_->setText(current_match_ < 0
                              ? QString()
                              : tr("%1 of %2").arg(current_match_ + 1).arg(matches_.size()));
    prev_button_->setEnabled(matches_.size() >= 2);
    next_button_->setEnabled(matches_.size() >= 2);
    if (request_.extracted) {
        highlight_extracted();
        return;
    }
    if (!editor_) return;
    if (move_caret)
        editor_->goto_line_column(current_line_, column, beyond_end_ ? 0 : kRowsAbove);
    // -1 stands for no marked line, so the line shown in place of one past the end is not
    // presented as the result.
    editor_->set_marked_line(beyond_end_ || request_.line < 0 ? -1 : current_line_);
    QList<QPair<qint64, qint64>> ranges;
    const qint64 line_start = editor_->line_start(current_line_);
    if (line_start >= 0) {
        // The editor's highlights are byte offsets in the file: the line's start, plus the column
        // where the loaded text begins, plus the UTF-8 length before the match. With the line at
        // 1000 and the text "é=x", a match on "x" covers 1003 to 1004.
        const qint64 base = line_start + current_text_.byte_column;
        for (const auto& [start, length] : matches_) {
            const qint64 begin = base + current_text_.text.left(start).toUtf8().size();
            ranges.append({begin, begin + current_text_.text.mid(start, length).toUtf8().size()});
        }
    }
    editor_->set_match_highlights(ranges, current_match_);
}

void SearchFragment::highlight_extracted() {
    const ThemeManager& theme = ThemeManager::instance();
    QList<QTextEdit::ExtraSelection> selections;
    const QTextBlock block = extracted_view_->document()->findBlockByNumber(current_line_);
    for (int i = 0; i < matches_.size(); ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(extracted_view_->document());
        selection.cursor.setPosition(block.position() + matches_[i].first);
        selection.cursor.setPosition(block.position() + matches_[i].first + matches_[i].second,
                                     QTextCursor::KeepAnchor);
        selection.format.setBackground(i == current_match_ ? theme.matchActive : theme.match);
        selections.append(selection);
    }
    extracted_view_->setExtraSelections(selections);
    // With wrapping off, this scroll bar counts lines, so a match on line index 10 puts index 7 at
    // the top.
    extracted_view_->verticalScrollBar()->setValue(std::max(0, current_line_ - kRowsAbove));
}

void SearchFragment::prev_match() {
    const int n = int(matches_.size());
    if (n < 2) return;
    // Adding n first keeps the value from going negative: with three matches, going back from 0
    // gives (0 + 3 - 1) % 3 = 2.
    current_match_ = (current_match_ + n - 1) % n;
    update_position(true);
}

void SearchFragment::next_match() {
    const int n = int(matches_.size());
    if (n < 2) return;
    current_match_ = (current_match_ + n + 1) % n;
    update_position(true);
}

void SearchFragment::open_current() {
    if (request_.path.isEmpty()) return;
    if (request_.extracted) {
        // A line of the extracted text is no place in the document itself, so the file is opened
        // with line -1.
        emit openRequested(request_.path, -1, 0, 0);
        return;
    }
    const MatchRange match =
        current_match_ >= 0 && current_match_ < match_bytes_.size() ? match_bytes_[current_match_]
                                                                    : MatchRange{};
    emit openRequested(request_.path, current_line_, match.column, match.length);
}

void SearchFragment::on_index_finalized() {
    // The signal may arrive when another page or file is on show; recomputing then would use the
    // wrong text.
    if (request_.extracted || pages_->currentIndex() != 0 || loaded_path_ != request_.path)
        return;
    // compute_matches() goes back to the first match, so the one the user had stepped to is put
    // back if it still exists.
    const int noted = current_match_;
    compute_matches();
    if (noted >= 0 && noted < matches_.size()) current_match_ = noted;
    update_position(follow_);
    follow_ = false;
}

void SearchFragment::clear() {
    ++token_;
    follow_ = false;
    request_ = FragmentRequest{};
    request_.line = 0;
    name_label_->clear();
    dot_->setStyleSheet(QString());
    loaded_path_.clear();
    matches_.clear();
    current_match_ = -1;
    position_label_->clear();
    count_label_->clear();
    // Page 2 doubles as the empty state, with its label blank; show_match() sets the wording
    // again.
    unavailable_label_->clear();
    pages_->setCurrentIndex(2);
}

void SearchFragment::restyle() {
    const ThemeManager& theme = ThemeManager::instance();
    header_->setStyleSheet(QStringLiteral("#header { background: %1; border-bottom: 1px solid %2; }")
                               .arg(theme.panel.name(), theme.border.name()));
    position_label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textFaint.name()));
    unavailable_label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textFaint.name()));
    count_label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.textDim.name()));
    prev_button_->setIcon(bar_icon(kArrowUpGlyph, theme.textDim, 14));
    next_button_->setIcon(bar_icon(kArrowDownGlyph, theme.textDim, 14));
    open_button_->setIcon(bar_icon(kFolderGlyph, theme.textDim, 14));
    if (editor_) editor_->set_view_font(SearchResultDelegate::mono_font());
    if (!request_.path.isEmpty()) {
        const QColor color =
            file_type_color(QFileInfo(request_.path).suffix(), theme.is_light, theme);
        // A radius of 4 on the 8 by 8 label makes it a circle.
        dot_->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px;").arg(color.name()).arg(4));
        // Extra selections hold fixed colours, so a theme change has to build them again.
        if (request_.extracted) highlight_extracted();
    }
}

bool SearchFragment::is_guarded_key(const QKeyEvent* event) {
    for (const auto key : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                           QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
                           QKeySequence::Delete}) {
        if (event->matches(key)) return true;
    }
    return false;
}

// Copy and Select All act on the page on show. The other guarded keys do nothing but are accepted
// all the same, so Paste or Undo pressed here does not travel on to a parent widget.
void SearchFragment::handle_guarded_key(QKeyEvent* event) {
    const int page = pages_->currentIndex();
    if (event->matches(QKeySequence::Copy)) {
        if (page == 0 && editor_) editor_->copy();
        if (page == 1) extracted_view_->copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        if (page == 0 && editor_) editor_->select_all();
        if (page == 1) extracted_view_->selectAll();
    }
    event->accept();
}

bool SearchFragment::event(QEvent* event) {
    // Accepting ShortcutOverride tells Qt to deliver the key as an ordinary press instead of
    // firing a matching shortcut, so a window-wide Copy action does not take it.
    if (event->type() == QEvent::ShortcutOverride &&
        is_guarded_key(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SearchFragment::keyPressEvent(QKeyEvent* event) {
    if (is_guarded_key(event)) {
        handle_guarded_key(event);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Gives the widgets inside the pages the same treatment as event() and keyPressEvent() give this
// one. The override is accepted first so that the key press follows, and that press is handled
// here; returning true keeps both from the watched widget.
bool SearchFragment::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
        is_guarded_key(static_cast<QKeyEvent*>(event))) {
        if (type == QEvent::ShortcutOverride)
            event->accept();
        else
            handle_guarded_key(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qel_app
