/*
 * Opens a PDF held in the caller's memory through qpdf, lists its pages and reads its streams into
 * chunked bytes. StartPDFParsing comes first: it resets the state, opens the input, falls back to
 * a cross-reference table written from a scan when qpdf finds the file damaged, and then walks the
 * page tree. Pages are kept as object ids where they have one, so the document can be swapped for
 * a freshly opened one in the middle of that walk. The stream readers work from the parser's
 * decode context. Documents given up early go to one worker thread that frees them.
 */
#include "PDFParser.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "AppendedInputSource.h"
#include "CappedPipeline.h"
#include "CappedStreamFilter.h"
#include "ChunkedBytes.h"
#include "TraceLog.h"

namespace pdfimport {

namespace {

// The whole "%PDF-" mark must lie in this window, so a header can start at byte 1019 at the
// latest.
constexpr uint64_t kHeaderWindow = 1024;

bool is_space(uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The end of the dictionary that opens at data[at] ("<<"): the index just past its ">>", or 0.
uint64_t dictionary_end(const uint8_t* data, uint64_t size, uint64_t at) {
    // Counts "<<" against ">>" outside strings and comments. In "<</A(>>)/B<</C 1>>>>" the string
    // is skipped, depth goes 1, 2, 1, 0, and the last ">>" gives the result.
    int depth = 0;
    uint64_t i = at;
    while (i < size) {
        const uint8_t c = data[i];
        if (c == '%') {
            while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
        } else if (c == '(') {
            // Parentheses nest inside a string, and a backslash hides the byte after it, so "\)"
            // does not close one. An unclosed string runs to the end of the data and the result is
            // 0.
            int parens = 0;
            for (; i < size; ++i) {
                if (data[i] == '\\') {
                    ++i;
                } else if (data[i] == '(') {
                    ++parens;
                } else if (data[i] == ')' && --parens == 0) {
                    break;
                }
            }
            ++i;
        } else if (c == '<') {
            if (i + 1 < size && data[i + 1] == '<') {
                ++depth;
                i += 2;
            } else {
                while (i < size && data[i] != '>') ++i;
                // Steps past the single ">" of a hex string, so that in "<</ID<41>>>" the two that
                // follow are read as the end of the dictionary.
                ++i;
            }
        } else if (c == '>') {
            if (i + 1 < size && data[i + 1] == '>') {
                i += 2;
                if (--depth == 0) return i;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return 0;
}

// Pads with zeros on the left for the fixed-width fields of a cross-reference entry: 1224 at width
// 10 gives "0000001224". A longer number is written in full, not cut.
void append_padded(std::string& out, uint64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
}

// The sink of one of our readers: decoded bytes through an InputCappedStream into chunks.
class ReaderDecode {
  public:
    // The comma expression sets reader_sink on this object's own copy of the context before the
    // scope is made from it; the parser's context stays unchanged.
    ReaderDecode(const DecodeContext& parser_context, int32_t* truncated, int32_t* interrupted)
        : context_(parser_context),
          scope_((context_.reader_sink = true, context_)),
          sink_(nullptr, &bytes_, parser_context.cap, parser_context.interrupt, truncated,
                interrupted) {}

    bool stopped() const { return sink_.stopped(); }
    void separator() {
        static const unsigned char lf = '\n';
        sink_.write(&lf, 1);
    }
    // Pipes one stream; false when it cannot be decoded.
    bool pipe(QPDFObjectHandle& stream) {
        // With no pipeline qpdf only tells whether it can undo the filters, so an unsupported
        // stream is refused before the sink gets a byte.
        if (!stream.pipeStreamData(nullptr, 0, qpdf_dl_specialized, true)) return false;
        try {
            stream.pipeStreamData(&sink_, 0, qpdf_dl_specialized, true);
        } catch (const std::bad_alloc&) {
            // Running out of memory must not pass for a damaged stream, so it goes on to the
            // caller here and in the other handlers below.
            throw;
        } catch (const std::exception&) {
            // A damaged or stopped stream keeps what was decoded.
        }
        return true;
    }
    std::unique_ptr<IByteReader> reader() { return ChunkedBytes::reader(std::move(bytes_)); }
    ChunkedBytes take() { return std::move(bytes_); }

  private:
    // The order of these members matters: scope_ is built from context_, and sink_ holds the
    // address of bytes_, so each must come after what it uses.
    DecodeContext context_;
    ScopedDecodeContext scope_;
    ChunkedBytes bytes_;
    CappedPipeline sink_;
};

// One thread frees what stopped reads leave, in the order given; the process's exit waits for
// it (the library is never unloaded before).
class BackgroundFrees {
  public:
    struct Parsed {
        std::unique_ptr<QPDF> qpdf;
        std::shared_ptr<InputSource> source;
        std::vector<QPDFObjectHandle> direct_pages;
    };

    static BackgroundFrees& instance() {
        static BackgroundFrees frees;
        return frees;
    }

    BackgroundFrees() {
        // qpdf makes some of its own statics on first use, freeing included: made before this
        // one, they outlive the join at exit instead of going while the thread frees.
        QPDF warm;
        warm.emptyPDF();
        warm.makeIndirectObject(QPDFObjectHandle::newDictionary());
        warm.getAllObjects();
    }

    void give(Parsed parsed) {
        std::unique_lock lock(mutex_);
        // Freed here: on the way out, or when the thread falls behind (memory would pile up).
        if (stopping_ || queue_.size() >= kMaxQueued) {
            // Unlocked first because the document is destroyed as this call ends, and a long
            // freeing under the mutex would block the worker and other callers.
            lock.unlock();
            return;
        }
        // The thread starts with the first document handed over. If it cannot start, the exception
        // leaves before anything is queued, and the next call tries again.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        queue_.push_back(std::move(parsed));
        lock.unlock();
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: the last document leaves the queue before it is freed, and
        // busy_ covers that time.
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    ~BackgroundFrees() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The worker empties the queue before it returns, so the join also waits for documents
        // still queued.
        if (thread_.joinable()) thread_.join();
    }

  private:
    // Counts waiting documents only, not the one being freed: while the thread works on one, four
    // more can wait, and the next is freed by its caller.
    static constexpr size_t kMaxQueued = 4;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Awake with an empty queue can only mean stopping_; documents still queued at that
            // point are freed first.
            if (queue_.empty()) return;
            Parsed parsed = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock that took the document out, so wait() cannot find the queue
            // empty and the thread idle in between.
            busy_ = true;
            lock.unlock();
            // Page handles go before the document they belong to, and the input source goes last
            // because the document reads from it. The mutex is free meanwhile, so give() does not
            // wait for this.
            parsed.direct_pages.clear();
            parsed.qpdf.reset();
            parsed.source.reset();
            lock.lock();
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Parsed> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

void PDFParser::FreeInBackground() {
    // Moved out before reset(), which would otherwise free everything on the calling thread.
    BackgroundFrees::Parsed parsed{std::move(qpdf_), std::move(source_), std::move(direct_pages_)};
    reset();
    try {
        BackgroundFrees::instance().give(std::move(parsed));
    } catch (const std::system_error&) {
        // No thread to be had: freed here after all.
    }
}

void PDFParser::WaitForBackgroundFrees() {
    BackgroundFrees::instance().wait();
}

PDFParser::PDFParser() {
    CappedStreamFilter::register_filters();
}

PDFParser::~PDFParser() = default;

// Leaves data_, size_, password_ and context_ alone; StartPDFParsing sets them right after this
// call.
void PDFParser::reset() {
    qpdf_.reset();
    truncated_ = 0;
    interrupted_ = 0;
    encryption_ = Encryption::none;
    rebuilt_ = false;
    scanned_ = false;
    scan_ = ObjectScan{};
    source_.reset();
    page_ids_.clear();
    direct_pages_.clear();
    forgettable_ = true;
    forgets_ = 0;
    open_ns_ = 0;
    reopen_ns_ = 0;
    numbers_.clear();
    numbers_loaded_ = false;
}

PDFParser::Open PDFParser::open_source(std::shared_ptr<InputSource> source) {
    // Kept so that reopen() can read the same input again; after a rebuild this is the source with
    // the new table appended.
    source_ = source;
    qpdf_ = std::make_unique<QPDF>();
    qpdf_->setSuppressWarnings(true);
    // With qpdf's own recovery off, a broken cross-reference table throws here, and
    // StartPDFParsing can turn to the rebuild from a scan instead.
    qpdf_->setAttemptRecovery(false);
    try {
        const auto start = std::chrono::steady_clock::now();
        qpdf_->processInputSource(source, password_.c_str());
        open_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
        return Open::ok;
    } catch (const QPDFExc& e) {
        // A password that does not fit is no damage: the answer ok keeps StartPDFParsing from
        // scanning and rebuilding the file, and encryption_ carries the reason.
        if (e.getErrorCode() == qpdf_e_password) {
            encryption_ = Encryption::locked;
            return Open::ok;
        }
        if (e.getErrorCode() == qpdf_e_unsupported) {
            encryption_ = Encryption::unsupported;
            return Open::ok;
        }
        return Open::damaged;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return Open::damaged;
    }
}

std::unique_ptr<QPDF> PDFParser::reopen() {
    auto fresh = std::make_unique<QPDF>();
    fresh->setSuppressWarnings(true);
    fresh->setAttemptRecovery(false);
    try {
        const auto start = std::chrono::steady_clock::now();
        fresh->processInputSource(source_, password_.c_str());
        open_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
        reopen_ns_ += open_ns_;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
    // Switched on only after the opening, as in StartPDFParsing, so that the fresh document treats
    // damaged objects like the one it replaces.
    fresh->setAttemptRecovery(true);
    return fresh;
}

bool PDFParser::ForgetResolvedObjects() {
    // Both time limits are tested before an opening, so the total can be overshot by one. With
    // openings of 0.8 s, six add up to 4.8 s and a seventh still runs; at 5.6 s the next call is
    // refused.
    if (!qpdf_ || !source_ || !forgettable_ || encryption_ != Encryption::none ||
        open_ns_ > kMaxReopenNs || reopen_ns_ > kMaxReopeningNs) {
        return false;
    }
    ScopedDecodeContext scope(context_);
    std::unique_ptr<QPDF> fresh = reopen();
    if (!fresh) return false;
    // Replaced only once the fresh document is open, so a failed opening leaves the old one in
    // use. page_ids_ and numbers_ hold ids, not handles, and stay valid.
    qpdf_ = std::move(fresh);
    ++forgets_;
    return true;
}

int PDFParser::StartPDFParsing(const uint8_t* data, uint64_t size, const ParsingOptions& options) {
    reset();
    data_ = data;
    size_ = size;
    password_ = options.password;
    context_ = DecodeContext{};
    context_.cap = options.stream_cap;
    context_.interrupt = options.read_interrupt;
    // The context points into this object, which is one reason why a parser must not be copied.
    context_.truncated = &truncated_;
    context_.interrupted = &interrupted_;
    ScopedDecodeContext scope(context_);

    const std::string_view window(reinterpret_cast<const char*>(data),
                                  static_cast<size_t>(std::min<uint64_t>(size, kHeaderWindow)));
    const size_t header = window.find("%PDF-");
    if (header == std::string_view::npos) return -1;
    header_offset_ = static_cast<int64_t>(header);

    // Not copied: the buffer borrows the caller's bytes.
    auto* buffer = new Buffer(const_cast<uint8_t*>(data), static_cast<size_t>(size));
    // The last argument gives the Buffer object to the source to delete; the bytes under it still
    // belong to the caller.
    auto source = std::make_shared<BufferInputSource>("pdf input", buffer, true);
    if (open_source(source) == Open::damaged) {
        if (RebuildFileDirectoryFromScan() != 0) return -1;
    }
    // qpdf's own recovery for what the open did not touch: stream lengths and wrong offsets.
    qpdf_->setAttemptRecovery(true);
    // encryption_ stays none when the password opened an encrypted file, so the pages of such a
    // file are read as usual.
    if (encryption_ != Encryption::none || !options.read_page_list) return 0;
    try {
        read_page_list();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Reached when there is no catalog, when the walk was interrupted or when qpdf failed on
        // the tree. A catalog without a /Pages dictionary does not throw: it gives 0 and no pages.
        return -1;
    }
    return 0;
}

bool PDFParser::ScanFileForObjects() {
    // The file is scanned at most once per start; later calls answer from the kept result until
    // reset() clears the flag.
    if (!scanned_) {
        scanned_ = true;
        scan_ = ObjectScan::run(data_, size_, context_.interrupt);
    }
    return !scan_.objects.empty();
}

int PDFParser::RebuildFileDirectoryFromScan() {
    if (!ScanFileForObjects() || scan_.trailer < 0) {
        TraceLog::write("PDFParser::RebuildFileDirectoryFromScan, no objects or no trailer found");
        return -1;
    }
    // Skips the 7 letters of "trailer", then white space; what follows must be "<<", or end
    // becomes 0 and the rebuild fails.
    uint64_t at = static_cast<uint64_t>(scan_.trailer) + 7;
    while (at < size_ && is_space(data_[at])) ++at;
    const uint64_t end = at + 1 < size_ && data_[at] == '<' && data_[at + 1] == '<'
                             ? dictionary_end(data_, size_, at)
                             : 0;
    if (end == 0) {
        TraceLog::write("PDFParser::RebuildFileDirectoryFromScan, no dictionary after trailer");
        return -1;
    }

    // Offsets are relative to the header: qpdf reads a file whose header is not at 0 that way.
    const auto base = static_cast<uint64_t>(header_offset_);
    // The tail is appended at offset size_ and opens with a line feed, so "xref" stands one byte
    // later. With 5000 bytes and the header at 10, that is byte 5001, written after startxref as
    // 4991.
    const uint64_t xref_at = size_ + 1;
    std::string tail = "\nxref\n0 1\n0000000000 65535 f \n";
    auto it = scan_.objects.begin();
    // Writes one subsection for each run of consecutive object numbers: objects 3, 4 and 7 give "3
    // 2" with two entries and "7 1" with one. Every entry must be 20 bytes long, which the padding
    // and the space before the line feed ensure.
    while (it != scan_.objects.end()) {
        auto run_end = it;
        int32_t expected = it->first;
        std::string entries;
        int32_t count = 0;
        while (run_end != scan_.objects.end() && run_end->first == expected) {
            if (static_cast<uint64_t>(run_end->second.offset) >= base) {
                append_padded(entries, static_cast<uint64_t>(run_end->second.offset) - base, 10);
                entries += ' ';
                append_padded(entries, static_cast<uint64_t>(run_end->second.generation), 5);
                entries += " n \n";
            } else {
                // An object that starts before the header has no valid relative offset. It gets a
                // free entry, so that the numbers after it in the run still match their entries.
                entries += "0000000000 65535 f \n";
            }
            ++count;
            ++expected;
            ++run_end;
        }
        tail += std::to_string(it->first) + ' ' + std::to_string(count) + '\n' + entries;
        it = run_end;
    }
    // /Size is the highest object number plus one: 8 when the last object is 7.
    const int64_t object_count = static_cast<int64_t>(scan_.objects.rbegin()->first) + 1;
    tail += "trailer\n<<";
    // Copies the old trailer without its brackets: with at 100 and end 160, the 56 bytes from 102
    // up to 158.
    tail.append(reinterpret_cast<const char*>(data_ + at + 2), end - at - 4);
    // qpdf lets the last of two equal keys win, so these replace the old values. The nulls cut the
    // links to older tables, which would lead back into the damaged part.
    tail += " /Size " + std::to_string(object_count) + " /Prev null /XRefStm null >>\nstartxref\n";
    tail += std::to_string(xref_at - base) + "\n%%EOF\n";

    rebuilt_ = true;
    auto source = std::make_shared<AppendedInputSource>(data_, size_, std::move(tail));
    if (open_source(source) == Open::damaged) return -1;
    return 0;
}

void PDFParser::read_page_list() {
    page_ids_.clear();
    direct_pages_.clear();
    QPDFObjectHandle root = qpdf_->getTrailer().getKey("/Root");
    if (!root.isDictionary()) throw std::runtime_error("no catalog");
    QPDFObjectHandle top = root.getKey("/Pages");
    if (!top.isDictionary()) return;

    // Adds one element to both lists, so an index means the same page in each. A direct page has
    // no id to fetch it by again, so its handle is kept and the document can no longer be opened
    // afresh.
    auto add_page = [&](QPDFObjectHandle& page) {
        if (page.isIndirect()) {
            page_ids_.push_back(page.getObjGen());
            direct_pages_.emplace_back();
        } else {
            page_ids_.push_back(QPDFObjGen());
            direct_pages_.push_back(page);
            forgettable_ = false;
        }
    };
    // Iterative, with a visited set: page trees from outside can be deep or cyclic. Nodes are
    // kept by object, so that the walk can open the document afresh on its way.
    struct Level {
        QPDFObjGen node;  // 0 for a direct node
        QPDFObjectHandle kids;
        int next;
        int count;
    };
    std::set<QPDFObjGen> visited;
    std::vector<Level> stack;
    int direct_levels = 0;
    auto enter = [&](QPDFObjectHandle node) {
        // A node seen before is not entered again, which ends cycles and keeps a shared subtree
        // from being listed twice.
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) return;
        const QPDFObjGen id = node.isIndirect() ? node.getObjGen() : QPDFObjGen();
        // A direct node cannot be fetched by id after a fresh opening, so none happens while such
        // a node is on the stack.
        if (id.getObj() == 0) ++direct_levels;
        stack.push_back(Level{id, kids, 0, kids.getArrayNItems()});
    };
    auto is_leaf = [](QPDFObjectHandle& node) {
        QPDFObjectHandle type = node.getKey("/Type");
        // The type decides first: a node marked /Page is a page even with /Kids. Without that
        // mark, a node lacking a /Kids array counts as a page too.
        if (type.isName() && type.getName() == "/Page") return true;
        return !node.getKey("/Kids").isArray();
    };
    if (is_leaf(top)) {
        add_page(top);
        return;
    }
    enter(top);
    int since_forget = 0;
    uint32_t walk_steps = 0;
    while (!stack.empty() && GetPagesCount() < kMaxPageLeaves) {
        if (since_forget >= kForgetEveryPages && direct_levels == 0 && forgettable_) {
            // Cleared even when the opening is refused, so the next attempt comes 128 pages later
            // and not at every step.
            since_forget = 0;
            if (ForgetResolvedObjects()) {
                for (Level& level : stack) {
                    // The old array handles died with the old document; next and count carry the
                    // position over. No other handle from before the loop is used after this
                    // point.
                    level.kids = qpdf_->getObject(level.node).getKey("/Kids");
                    // The same file gives the same array; anything else ends that level.
                    if (!level.kids.isArray() || level.kids.getArrayNItems() != level.count) {
                        level.next = level.count;
                    }
                }
            }
        }
        // The walk of a long tree (with its openings afresh) takes seconds: a caller's stop is
        // heard on the way, not only once pages are read.
        if (context_.interrupt != nullptr && ++walk_steps % 32 == 0 &&
            context_.interrupt->ShouldInterrupt()) {
            throw std::runtime_error("page list interrupted");
        }
        Level& level = stack.back();
        if (level.next >= level.count) {
            if (level.node.getObj() == 0) --direct_levels;
            stack.pop_back();
            continue;
        }
        // The position moves on before enter(), whose push_back can move the stack's elements and
        // leave this reference dangling.
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        // Kids that are no dictionary take no page index.
        if (!kid.isDictionary()) continue;
        if (is_leaf(kid)) {
            add_page(kid);
            ++since_forget;
        } else {
            enter(kid);
        }
    }
}

QPDFObjectHandle PDFParser::ParsePage(int index) const {
    if (index < 0 || index >= GetPagesCount()) return QPDFObjectHandle::newNull();
    const QPDFObjGen id = page_ids_[static_cast<size_t>(index)];
    // Object number 0 marks a direct page, whose handle was kept by the walk.
    if (id.getObj() == 0) return direct_pages_[static_cast<size_t>(index)];
    return qpdf_->getObject(id);
}

int32_t PDFParser::GetPageObjectNumber(int index) const {
    if (index < 0 || index >= GetPagesCount()) return 0;
    return page_ids_[static_cast<size_t>(index)].getObj();
}

QPDFObjectHandle PDFParser::QueryInheritedDictionaryEntry(QPDFObjectHandle dictionary,
                                                          const std::string& key) const {
    // Looks at the dictionary itself and at most 100 parents, so a cyclic /Parent chain ends too.
    // An entry that is null counts as absent and the search goes on upwards.
    for (int level = 0; level <= kMaxParentLevels && dictionary.isDictionary(); ++level) {
        QPDFObjectHandle value = dictionary.getKey(key);
        if (!value.isNull()) return value;
        dictionary = dictionary.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle PDFParser::GetTrailer() const {
    return qpdf_ ? qpdf_->getTrailer() : QPDFObjectHandle::newNull();
}

QPDFObjectHandle PDFParser::ParseNewObject(int32_t object_number) {
    if (!qpdf_ || encryption_ != Encryption::none) return QPDFObjectHandle::newNull();
    ScopedDecodeContext scope(context_);
    // The index from number to id is built from the cross-reference table on the first call and
    // serves until reset(), also across fresh openings.
    if (!numbers_loaded_) {
        numbers_loaded_ = true;
        for (const auto& [og, entry] : qpdf_->getXRefTable()) {
            (void)entry;
            numbers_.emplace(og.getObj(), og);
        }
    }
    auto it = numbers_.find(object_number);
    if (it == numbers_.end()) return QPDFObjectHandle::newNull();
    return qpdf_->getObject(it->second);
}

std::unique_ptr<IByteReader> PDFParser::CreateInputStreamReader(QPDFObjectHandle stream) {
    if (!stream.isStream()) return nullptr;
    ReaderDecode decode(context_, &truncated_, &interrupted_);
    // Null means only that the filters cannot be undone; a stream damaged midway still gives a
    // reader over the bytes decoded so far.
    if (!decode.pipe(stream)) return nullptr;
    return decode.reader();
}

bool PDFParser::CanDecodeStream(QPDFObjectHandle stream) {
    if (!stream.isStream()) return false;
    ScopedDecodeContext scope(context_);
    return stream.pipeStreamData(nullptr, 0, qpdf_dl_specialized, true);
}

std::unique_ptr<IByteReader> PDFParser::CreateRawStreamReader(QPDFObjectHandle stream) {
    if (!stream.isStream()) return nullptr;
    ScopedDecodeContext scope(context_);
    ChunkedBytes bytes;
    // The zero cap and the null pointers leave this sink without limit, interrupt or counters; a
    // failure midway keeps the bytes already copied.
    CappedPipeline sink(nullptr, &bytes, 0, nullptr, nullptr, nullptr);
    try {
        stream.pipeStreamData(&sink, 0, qpdf_dl_none, true);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
    }
    return ChunkedBytes::reader(std::move(bytes));
}

std::unique_ptr<IByteReader> PDFParser::StartReadingObjectsFromStreams(QPDFObjectHandle streams) {
    ReaderDecode decode(context_, &truncated_, &interrupted_);
    // Anything but an array gives an empty reader, not null.
    if (streams.isArray()) {
        const int n = streams.getArrayNItems();
        bool first = true;
        for (int i = 0; i < n && !decode.stopped(); ++i) {
            QPDFObjectHandle item = streams.getArrayItem(i);
            if (!item.isStream()) continue;
            try {
                if (!first) decode.separator();
            } catch (const StopDecode&) {
                break;
            }
            first = false;
            // The result is ignored: a stream that cannot be decoded adds nothing, and the ones
            // after it are still read.
            decode.pipe(item);
        }
    }
    return decode.reader();
}

bool PDFParser::ReadDecodedBytes(QPDFObjectHandle contents, uint64_t limit, ChunkedBytes& out) {
    DecodeContext context = context_;
    // A cap of 0 means none, so any limit replaces it. Otherwise the smaller one counts: with a
    // cap of 1000, a limit of 200 gives 200 and a limit of 5000 leaves 1000.
    if (limit != 0 && (context.cap == 0 || limit < context.cap)) context.cap = limit;
    ReaderDecode decode(context, &truncated_, &interrupted_);
    if (contents.isArray()) {
        const int n = contents.getArrayNItems();
        bool first = true;
        for (int i = 0; i < n && !decode.stopped(); ++i) {
            QPDFObjectHandle item = contents.getArrayItem(i);
            if (!item.isStream()) continue;
            try {
                if (!first) decode.separator();
            } catch (const StopDecode&) {
                break;
            }
            first = false;
            decode.pipe(item);
        }
    } else if (!contents.isStream() || !decode.pipe(contents)) {
        // Only here does the call fail, with out untouched; an array gives true even when none of
        // its items could be decoded.
        return false;
    }
    out = decode.take();
    return true;
}

bool PDFParser::ReadStreamHead(QPDFObjectHandle stream, uint64_t limit, ChunkedBytes& out) {
    if (!stream.isStream()) return false;
    out = ChunkedBytes{};
    // Must return here: passed on as a cap, 0 would mean no cap and decode the whole stream.
    if (limit == 0) return true;
    DecodeContext context = context_;
    if (context.cap == 0 || limit < context.cap) context.cap = limit;
    // Takes the sink's truncation count in place of truncated_, since stopping at the head is
    // intended; interruptions still count.
    int32_t cut = 0;
    ReaderDecode decode(context, &cut, &interrupted_);
    if (!decode.pipe(stream)) return false;
    out = decode.take();
    return true;
}

void PDFParser::drain_warnings() {
    // Fetching the warnings also clears qpdf's list, which is the point here; the returned copy is
    // dropped.
    if (qpdf_) qpdf_->getWarnings();
}

}  // namespace pdfimport
