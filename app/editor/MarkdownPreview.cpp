#include "app/editor/MarkdownPreview.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/frame/ExternalLinks.h"
#include "app/frame/HelpContext.h"

namespace {

// Freeing a long document takes about a tenth of reading it: done off the GUI thread. A
// document without a thread may be taken by any.
void delete_elsewhere(QTextDocument* document) {
    document->setParent(nullptr);
    // A shown document's layout may still run its timers. Moved with them, Qt would post their
    // hand-over to the next thread, a call the deletion drops with its argument (a leak).
    if (document->thread() == QThread::currentThread()) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->unregisterTimers(document);
            for (QObject* child : document->findChildren<QObject*>())
                dispatcher->unregisterTimers(child);
        }
    }
    if (document->thread() != nullptr) document->moveToThread(nullptr);
    QThreadPool::globalInstance()->start([document] {
        document->moveToThread(QThread::currentThread());
        delete document;
    });
}

// A document read off the GUI thread, without a thread until the page takes it.
struct BuiltDocument {
    QTextDocument* document = nullptr;
    BuiltDocument() = default;
    BuiltDocument(const BuiltDocument&) = delete;
    BuiltDocument& operator=(const BuiltDocument&) = delete;
    ~BuiltDocument() {
        if (document != nullptr) delete_elsewhere(document);
    }
};

QTextDocument* read_markdown(const QString& text, const QFont& font, QObject* parent) {
    auto* document = new QTextDocument(parent);
    document->setDefaultFont(font);
    document->setMarkdown(text,
                          QTextDocument::MarkdownFeatures(MarkdownPreview::kMarkdownFeatures));
    return document;
}

}  // namespace

MarkdownPreview::MarkdownPreview(QWidget* parent) : QTextBrowser(parent) {
    qel_app::set_help_context(this, {QStringLiteral("60-formats/markdown"), QString()});
    setReadOnly(true);
    // A link may come from any file the user opens: only web and mail addresses leave the
    // program, and nothing is loaded into the page itself.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (qel_app::is_external_link(url)) QDesktopServices::openUrl(url);
    });
}

void MarkdownPreview::show_markdown(const QString& text) {
    ++generation_;
    const qsizetype end = text.size() <= kWholeAtOnce
                              ? text.size()
                              : qel_app::markdown_first_part_end(text, kFirstPart, 4 * kFirstPart);
    // Built apart and swapped in: filling the shown document lays it out block by block, about
    // twenty times slower on long texts.
    put_document(read_markdown(end < text.size() ? text.left(end) : text, font(), this));
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(0);
    partial_ = end < text.size();
    if (!partial_) {
        waiting_.reset();
        emit pageComplete();
        return;
    }
    // Only the latest text waits: a burst of changes reads the text once more, not once each.
    waiting_ = Job{text, font(), generation_};
    if (!worker_busy_) start_build();
}

void MarkdownPreview::put_document(QTextDocument* document) {
    // The text control deletes only the document it made itself, not the page's.
    const QPointer<QTextDocument> previous = this->document();
    setDocument(document);
    if (previous && previous != document && previous->parent() == this)
        delete_elsewhere(previous.data());
}

void MarkdownPreview::start_build() {
    Job job = std::move(*waiting_);
    waiting_.reset();
    worker_busy_ = true;
    using Result = std::shared_ptr<BuiltDocument>;
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(this);
    const quint64 generation = job.generation;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        worker_busy_ = false;
        const Result built = watcher->future().result();
        if (generation == generation_ && built->document != nullptr) {
            take_built(std::exchange(built->document, nullptr), generation);
        }
        if (waiting_) start_build();
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, job = std::move(job)] {
        promise->start();
        auto built = std::make_shared<BuiltDocument>();
        built->document = read_markdown(job.text, job.font, nullptr);
        built->document->moveToThread(nullptr);
        promise->addResult(std::move(built));
        promise->finish();
    });
}

void MarkdownPreview::take_built(QTextDocument* document, quint64 generation) {
    // The first part is the whole text's beginning: the reader keeps the place and the selection
    // they had in it.
    const int scroll = verticalScrollBar()->value();
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    const int shown = this->document()->characterCount();
    document->moveToThread(thread());
    document->setParent(this);
    put_document(document);
    const int last = std::max(0, document->characterCount() - 1);
    QTextCursor cursor(document);
    cursor.setPosition(std::min(anchor, last));
    cursor.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    // Laid out as far as the first part reached, so that the scroll bar reaches the place.
    if (scroll > 0)
        document->documentLayout()->blockBoundingRect(document->findBlock(std::min(shown, last)));
    verticalScrollBar()->setValue(scroll);
    partial_ = false;
    if (generation == generation_) emit pageComplete();
}

namespace qel_app {

namespace {

bool is_blank(QStringView line) {
    return std::all_of(line.begin(), line.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// Leading spaces, a tab counting as a deep indent.
qsizetype indent_of(QStringView line) {
    qsizetype n = 0;
    for (QChar c : line) {
        if (c == u' ')
            ++n;
        else if (c == u'\t')
            return 4;
        else
            break;
    }
    return n;
}

qsizetype run_of(QStringView text, QChar c) {
    qsizetype n = 0;
    while (n < text.size() && text[n] == c) ++n;
    return n;
}

bool is_ascii_letter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A line that opens a paragraph or an ATX heading on its own after a blank line: lists, quotes,
// code, HTML, link definitions and tables (a row holds a bar) all start otherwise.
bool starts_top_level_block(QStringView line) {
    if (line.isEmpty()) return false;
    if (line[0] == u'#') {
        const qsizetype hashes = run_of(line, u'#');
        return hashes <= 6 && (hashes == line.size() || line[hashes] == u' ' ||
                               line[hashes] == u'\t' || line[hashes] == u'\r');
    }
    return is_ascii_letter(line[0]) && !line.contains(u'|');
}

// The end marker of an HTML block that may hold blank lines, opened by `rest` (a line without its
// indent), or an empty view.
QStringView html_block_end(QStringView rest) {
    if (!rest.startsWith(u'<')) return {};
    if (rest.startsWith(u"<!--")) return u"-->";
    if (rest.startsWith(u"<![CDATA[")) return u"]]>";
    if (rest.startsWith(u"<?")) return u"?>";
    if (rest.size() > 2 && rest[1] == u'!' && is_ascii_letter(rest[2])) return u">";
    for (QStringView tag : {u"script", u"pre", u"style", u"textarea"}) {
        const QStringView after = rest.mid(1);
        if (!after.startsWith(tag, Qt::CaseInsensitive)) continue;
        const QStringView next = after.mid(tag.size());
        if (next.isEmpty() || next[0] == u' ' || next[0] == u'\t' || next[0] == u'>' ||
            next[0] == u'\r')
            return u"</";  // any of the four closing tags; checked by html_block_closes
    }
    return {};
}

bool html_block_closes(QStringView line, QStringView end) {
    if (end != u"</") return line.contains(end);
    for (QStringView tag : {u"</script>", u"</pre>", u"</style>", u"</textarea>"})
        if (line.contains(tag, Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

qsizetype markdown_first_part_end(QStringView text, qsizetype at_least, qsizetype limit) {
    QChar fence;  // null outside fenced code
    qsizetype fence_length = 0;
    QStringView html_end;  // empty outside a multi-line HTML block
    bool after_blank = true;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        const QStringView line = text.sliced(start, end - start);
        if (start >= at_least && start > 0) {
            if (fence.isNull() && html_end.isEmpty() && after_blank && starts_top_level_block(line))
                return start;
            if (start >= limit) return start;
        }
        const qsizetype indent = indent_of(line);
        const QStringView rest = line.sliced(std::min(indent, line.size()));
        if (!fence.isNull()) {
            const qsizetype run = run_of(rest, fence);
            if (indent <= 3 && run >= fence_length && is_blank(rest.sliced(run))) fence = QChar();
        } else if (!html_end.isEmpty()) {
            if (html_block_closes(line, html_end)) html_end = {};
        } else if (indent <= 3 && !rest.isEmpty()) {
            const QChar c = rest[0];
            const qsizetype run = (c == u'`' || c == u'~') ? run_of(rest, c) : 0;
            if (run >= 3 && (c == u'~' || !rest.sliced(run).contains(u'`'))) {
                fence = c;
                fence_length = run;
            } else {
                const QStringView marker = html_block_end(rest);
                if (!marker.isEmpty() && !html_block_closes(rest.sliced(1), marker))
                    html_end = marker;
            }
        }
        after_blank = is_blank(line);
        start = end + 1;
    }
    return text.size();
}

}  // namespace qel_app
