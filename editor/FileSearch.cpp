#include "editor/FileSearch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "editor/BinarySniff.h"
#include "editor/Encoding.h"
#include "editor/FileTable.h"
#include "editor/FileTableOverlay.h"
#include "editor/LineEndings.h"
#include "editor/TextReader.h"
#include "editor/platform/FileStreamBuf.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/GuardedMapping.h"

namespace editor {
namespace {

using Clock = std::chrono::steady_clock;
using encoding::TextEncoding;

constexpr uint64_t kPrefixBytes = kBinarySniffBytes;
constexpr uint64_t kEncodingCheckBytes = 65536;
constexpr uint64_t kBoundaryScan = 65536;
constexpr uint64_t kLeadContext = 1025;
constexpr size_t kKeepThreadCapacity = 0x1000000;
// Files up to this size are read in one call once the open has measured them; larger ones
// read the binary test's prefix first, so a large binary file costs only that.
constexpr uint64_t kWholeRead = 0x10000;

uint64_t elapsed_ns(Clock::time_point since) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

// An open file as a stream; the stream buffer owns the descriptor.
class OpenFile {
  public:
    explicit OpenFile(platform::ReadHandle handle) : buffer_(std::move(handle)), in_(&buffer_) {}
    std::istream& in() { return in_; }

  private:
    platform::FileStreamBuf buffer_;
    std::istream in_;
};

std::optional<platform::ReadHandle> open_handle(const std::string& path, platform::FileInfo& info,
                                                SearchStats* stats) {
    // The clock is read only for statistics: twice per file adds up over many small files.
    const auto start = stats != nullptr ? Clock::now() : Clock::time_point{};
    auto handle = platform::open_in_folder_order(path, info);
    if (stats != nullptr) {
        const uint64_t ns = elapsed_ns(start);
        stats->open_ns += ns;
        (handle ? stats->opened : stats->open_failed) += 1;
        if (ns < 100'000)
            stats->open_below_100us += 1;
        else if (ns < 1'000'000)
            stats->open_below_1ms += 1;
        else if (ns < 10'000'000)
            stats->open_below_10ms += 1;
        else if (ns < 100'000'000)
            stats->open_below_100ms += 1;
        else
            stats->open_slower += 1;
    }
    return handle;
}

std::unique_ptr<OpenFile> open_file(const std::string& path, SearchStats* stats) {
    platform::FileInfo info;
    auto handle = open_handle(path, info, stats);
    if (!handle) return nullptr;
    return std::make_unique<OpenFile>(std::move(*handle));
}

// A guarded mapping of the whole file when it still has `size` bytes; else an empty one.
platform::GuardedMapping map_whole(const std::string& path, uint64_t size) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle || size == 0) return {};
    const auto info = platform::file_info(*handle);
    if (!info || info->size != size) return {};
    return platform::GuardedMapping::map(*handle, size, true);
}

// A worker's buffer for whole files: grown as needed and never zero-filled.
class ReadBuffer {
  public:
    // Room for `size` bytes, keeping the first `keep`.
    char* reserve(uint64_t size, uint64_t keep) {
        if (size > capacity_) {
            auto grown = std::make_unique_for_overwrite<char[]>(size);
            if (keep > 0) std::memcpy(grown.get(), data_.get(), keep);
            data_ = std::move(grown);
            capacity_ = size;
        }
        return data_.get();
    }
    const char* data() const { return data_.get(); }
    void trim() {
        if (capacity_ > kKeepThreadCapacity) {
            data_.reset();
            capacity_ = 0;
        }
    }

  private:
    std::unique_ptr<char[]> data_;
    uint64_t capacity_ = 0;
};

ReadBuffer& read_buffer() {
    thread_local ReadBuffer buffer;
    return buffer;
}

// Grows `buffer` to `target` bytes, reading the missing ones after its content; keeps what came.
void read_into(std::string& buffer, uint64_t target, std::istream& in) {
    const size_t old = buffer.size();
    if (target <= old) return;
    buffer.resize(target);
    in.read(buffer.data() + old, static_cast<std::streamsize>(target - old));
    buffer.resize(old + static_cast<size_t>(in.gcount()));
}

void read_range(std::istream& in, uint64_t offset, uint64_t length, std::string& buffer) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    buffer.clear();
    if (in.fail()) return;
    read_into(buffer, length, in);
}

std::optional<uint64_t> stream_size(std::istream& in) {
    in.clear();
    const auto pos = in.tellg();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (in.fail() || end < 0) return std::nullopt;
    in.seekg(pos);
    if (in.fail()) return std::nullopt;
    return static_cast<uint64_t>(end);
}

std::optional<uint64_t> measured_size(std::istream& in, const Pipeline::Job& job) {
    if (!job.measure_size) return job.size;
    return stream_size(in);
}

// A table row keeps its verdict in the table, an overlay row in the overlay; both are atomic.
FileVerdict stored_verdict(const SearchSource& source, const Pipeline::Job& job) {
    if (job.row < 0) return FileVerdict::kVerdictUnknown;
    const auto row = static_cast<uint64_t>(job.row);
    if (job.from_overlay) {
        if (source.overlay == nullptr || row >= source.overlay->row_count())
            return FileVerdict::kVerdictUnknown;
        return source.overlay->verdict(row);
    }
    if (source.table == nullptr) return FileVerdict::kVerdictUnknown;
    return source.table->verdict(row);
}

void record_verdict(const SearchSource& source, const Pipeline::Job& job, FileVerdict verdict) {
    if (job.row < 0 || stored_verdict(source, job) == verdict) return;
    const auto row = static_cast<uint64_t>(job.row);
    if (job.from_overlay) {
        if (source.overlay != nullptr && row < source.overlay->row_count()) {
            source.overlay->set_verdict(row, verdict);
        }
    } else if (source.table != nullptr) {
        source.table->set_verdict(row, verdict);
    }
}

// Time spent reading one file and the bytes it gave, added to the statistics once per file.
struct ReadAccount {
    SearchStats* stats = nullptr;
    Clock::time_point opened_at;
    uint64_t counted = 0;

    void add() const {
        if (stats == nullptr) return;
        stats->read_ns += elapsed_ns(opened_at);
        stats->bytes_read += counted;
    }
};

bool is_binary_head(std::string_view head) {
    head = head.substr(0, kPrefixBytes);
    return !has_unicode_bom(head) && looks_binary(head);
}

bool has_non_utf8_bom(std::string_view head) {
    return has_unicode_bom(head) && head.substr(0, 3) != "\xEF\xBB\xBF";
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Every line of a searched file is counted once, so this runs on the widest vectors.
uint64_t count_lf(std::string_view text) {
    return count_byte(text, '\n');
}

// Rewrites CRLF and lone CR as LF in place, moving the offsets in `marks` with the bytes they
// point at.
void normalize_tracking(std::string& text, uint64_t* marks, size_t mark_count) {
    if (text.find('\r') == std::string::npos) return;
    std::vector<uint64_t> original(marks, marks + mark_count);
    size_t out = 0;
    const size_t n = text.size();
    for (size_t in = 0; in <= n; ++in) {
        for (size_t m = 0; m < mark_count; ++m) {
            if (original[m] == in) marks[m] = out;
        }
        if (in == n) break;
        const char c = text[in];
        if (c == '\r') {
            if (in + 1 < n && text[in + 1] == '\n') continue;  // the LF that follows stays
            text[out++] = '\n';
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
}

std::string& window_string() {
    thread_local std::string window;
    return window;
}

std::string& carry_string() {
    thread_local std::string carry;
    return carry;
}

void release_if_large(std::string& s) {
    if (s.capacity() > kKeepThreadCapacity) std::string().swap(s);
}

}  // namespace

std::string generic_utf8(const std::filesystem::path& path) {
    return path.generic_string();
}

std::string generic_utf8_text(std::string_view native) {
    // A path's generic form differs from its text only where separators repeat.
    if (native.find("//") == std::string_view::npos) return std::string(native);
    return generic_utf8(std::filesystem::path(native));
}

namespace {

template <typename Source>
void stamp_from(FileSearchResult& result, const Source& source, SearchStats* stats) {
    const auto start = stats != nullptr ? Clock::now() : Clock::time_point{};
    result.size = 0;
    result.modified_ms = 0;
    if (const auto info = platform::file_info(source)) {
        result.size = info->size;
        result.modified_ms = static_cast<uint64_t>(std::max<int64_t>(0, info->modified.unix_ms()));
    }
    if (stats != nullptr) {
        stats->stamps += 1;
        stats->stamp_ns += elapsed_ns(start);
    }
}

}  // namespace

void drop_line_texts(FileSearchResult& result) {
    for (LineMatch& m : result.matches) {
        const uint64_t end = m.text_column + m.text.size();
        m.column = std::min(m.column, end);
        m.length = std::min(end - m.column, m.length);
        std::string().swap(m.text);
    }
}

void stamp_result(FileSearchResult& result, const std::filesystem::path& path, SearchStats* stats) {
    stamp_from(result, path, stats);
}

void collect_matches(FileSearchResult& result, std::string_view text,
                     std::span<const MatchSpan> ranges, const CollectOptions& options) {
    uint64_t line = options.line_base;  // 64 bits: counted past the last numbered line
    uint64_t counted_to = 0;
    // The current line's bounds, carried from match to match so a long line is scanned once.
    uint64_t line_start = 0;
    bool first_line = true;
    uint64_t line_end = 0;
    bool line_end_known = false;
    // Geometric growth: a file searched in windows appends many times.
    const size_t needed = result.matches.size() + ranges.size();
    if (needed > result.matches.capacity()) {
        result.matches.reserve(std::max(needed, 2 * result.matches.capacity()));
    }
    for (const MatchSpan& range : ranges) {
        const uint64_t start = std::min<uint64_t>(std::max(range.begin, counted_to), text.size());
        const uint64_t end = std::min<uint64_t>(std::max(range.end, start), text.size());
        if (start > counted_to) {
            uint64_t from = counted_to;
            if (line_end_known && start > line_end && line_end >= counted_to &&
                line_end < text.size()) {
                // The current line's end is known: only what follows it is counted.
                line += 1;
                from = line_end + 1;
                line_start = from;
                first_line = false;
                line_end_known = false;
            }
            const std::string_view passed = text.substr(from, start - from);
            const uint64_t breaks = count_lf(passed);
            if (breaks != 0) {
                line += breaks;
                line_start = from + passed.rfind('\n') + 1;
                first_line = false;
                line_end_known = false;
            }
            counted_to = start;
        }
        if (!line_end_known || start > line_end) {
            const size_t lf = text.find('\n', start);
            line_end = lf == std::string_view::npos ? text.size() : lf;
            line_end_known = true;
        }
        const uint64_t base = first_line ? options.column_base : 0;
        const uint64_t held_length = line_end - line_start;
        const bool unknown = line_end == text.size() && options.continues;
        const uint64_t full = held_length + base;

        LineMatch match;
        match.line = line >= kLineOutOfRange ? kLineOutOfRange : static_cast<uint32_t>(line);
        match.column = start - line_start + base;
        match.length = end - start;
        if (options.excerpts && (unknown || full > kExcerptLineLength)) {
            // Columns [base, full) are held in text at line_start + (column - base).
            auto byte_at = [&](uint64_t column) { return text[line_start + (column - base)]; };
            uint64_t first = match.column > kExcerptContext ? match.column - kExcerptContext : 0;
            first = std::max(first, base);  // a part's bytes before its buffer are not held
            while (first < match.column && is_continuation(byte_at(first))) ++first;
            const uint64_t match_end = match.column + match.length;
            uint64_t last = (unknown ? match_end : std::min(match_end, full)) + kExcerptContext;
            last = std::min(last, full);
            while (last > match_end && last < full && is_continuation(byte_at(last))) --last;
            match.text.assign(text.substr(line_start + (first - base), last - first));
            match.text_column = first;
        } else {
            match.text.assign(text.substr(line_start, held_length));
            match.text_column = 0;
        }
        result.matches.push_back(std::move(match));
    }
}

namespace {

// The records of every match in `text` (lines already LF-only), matches beginning at `first` or
// later; nothing without a match.
std::optional<FileSearchResult> matches_in(std::string_view path, std::string_view text,
                                           uint64_t first, const TextQuery& query, bool excerpts) {
    const auto ranges = match_ranges(query, text, first);
    if (ranges.empty()) return std::nullopt;
    FileSearchResult result;
    result.path = generic_utf8_text(path);
    collect_matches(result, text, ranges, CollectOptions{0, 0, false, excerpts});
    return result;
}

}  // namespace

std::optional<FileSearchResult> search_text(const std::filesystem::path& path, std::string text,
                                            const TextQuery& query, bool excerpts) {
    normalize_line_endings(text);
    return matches_in(path.native(), text, 0, query, excerpts);
}

namespace {

struct MappedOutcome {
    std::optional<FileSearchResult> result;
};

// The matches of a screened regular expression in `chunk`, its program run on each line holding
// one of its literals as match_ranges runs it; false when such a line holds a CR (the program
// must see it normalised). `next` keeps each literal's next hit.
bool screened_line_matches(const TextQuery& query, std::string_view chunk,
                           std::vector<MatchSpan>& out, std::vector<uint64_t>& next) {
    constexpr uint64_t kNone = ~uint64_t{0};
    out.clear();
    next.assign(query.screens.size(), 0);
    uint64_t pos = 0;  // a line start: lines before it are done
    while (pos < chunk.size()) {
        uint64_t hit = kNone;
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i] != kNone && next[i] < pos) {
                next[i] = query.screens[i].find(chunk, pos).value_or(kNone);
            }
            hit = std::min(hit, next[i]);
        }
        if (hit == kNone) break;
        const void* before = ::memrchr(chunk.data() + pos, '\n', hit - pos);
        const uint64_t begin =
            before == nullptr
                ? pos
                : static_cast<uint64_t>(static_cast<const char*>(before) - chunk.data()) + 1;
        const void* lf = std::memchr(chunk.data() + hit, '\n', chunk.size() - hit);
        const uint64_t end =
            lf == nullptr ? chunk.size()
                          : static_cast<uint64_t>(static_cast<const char*>(lf) - chunk.data());
        const std::string_view line = chunk.substr(begin, end - begin);
        if (line.find('\r') != std::string_view::npos) return false;
        for (uint64_t from = 0; auto m = next_regex_match(*query.program, line, from);) {
            out.push_back({begin + m->begin, begin + m->end});
            from = m->end;
        }
        pos = end + 1;
    }
    return true;
}

// A large UTF-8 file without CRs, searched in a mapping of it in chunks of whole lines: the
// bytes the streamed search would see (UTF-8 passes through undecoded), without reading them
// into memory or copying them between chunks. Lines are counted only as far as the last
// matching line, as the matches come. Nothing when the file does not qualify (another
// encoding, a CR before the last matching line or in a line a regular expression runs on, a
// literal spanning lines, a failed mapping); the caller streams it instead.
// The whole-file roads (mapped and read) search in chunks small enough to stay in the core's
// cache between the match scan, the line count and the match records.
constexpr uint64_t kWholeFileChunk = 0x20000;
// Past this many matches a chunk is counted whole, its records made in one pass over it.
constexpr size_t kDenseChunk = 16;

// Room for the rest of the file at a dense chunk's rate, so millions of records are not moved
// again at every doubling; untouched room costs no memory. `rest` is the bytes after the chunk.
void reserve_at_chunk_rate(FileSearchResult& result, size_t chunk_matches, uint64_t chunk_size,
                           uint64_t rest) {
    constexpr uint64_t kReserveLimit = (1ull << 30) / sizeof(LineMatch);
    const uint64_t chunks = rest / chunk_size + 1;
    const uint64_t expected = result.matches.size() + chunk_matches * (chunks + 1);
    if (expected > result.matches.capacity() && expected < kReserveLimit) {
        result.matches.reserve(static_cast<size_t>(expected));
    }
}

std::optional<MappedOutcome> search_mapped(const std::string& path, uint64_t size,
                                           const TextQuery& query,
                                           const std::function<bool()>& cancel) {
    if (query.line_breaks() != 0) return std::nullopt;
    platform::GuardedMapping mapping = map_whole(path, size);
    if (!mapping.valid()) return std::nullopt;
    // However the search ends, the result does not wait for the unmapping.
    struct HandOver {
        platform::GuardedMapping& mapping;
        ~HandOver() { platform::release_in_background(std::move(mapping)); }
    } hand_over{mapping};
    const std::string_view file(reinterpret_cast<const char*>(mapping.data()), size);
    const TextEncoding enc = encoding::detect_prefix(file.substr(0, kEncodingCheckBytes));
    if (enc != TextEncoding::Utf8 && enc != TextEncoding::Utf8Bom) return std::nullopt;
    const std::string_view text =
        file.substr(enc == TextEncoding::Utf8Bom && file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    // A literal without line breaks finds the same bytes whether CRs became LFs or not, so a CR
    // matters only where lines are counted or a matching line is held. A regular expression
    // sees its lines whole: every line it runs on must be free of CRs.
    const bool literal = !query.regex;
    FileSearchResult result;
    result.path = generic_utf8_text(path);
    uint64_t counted_to = 0;  // lines are counted, and CRs ruled out, before this offset
    uint64_t line = 0;        // line breaks before counted_to
    uint64_t line_start = 0;  // where the line holding counted_to starts
    auto advance = [&](uint64_t to) {
        const std::string_view span = text.substr(counted_to, to - counted_to);
        const ByteCount seen = count_byte_seeing(span, '\n', '\r');
        if (seen.other_seen) return false;
        if (seen.count != 0) {
            line += seen.count;
            line_start = counted_to +
                         static_cast<uint64_t>(
                             static_cast<const char*>(::memrchr(span.data(), '\n', span.size())) -
                             span.data()) +
                         1;
        }
        counted_to = to;
        return true;
    };
    // A screened regular expression runs on the lines holding its literals, each checked for CRs;
    // any other runs on every line, so every chunk is.
    const bool by_lines = !literal && query.screened();
    std::vector<MatchSpan> ranges;
    std::vector<uint64_t> next_hits;
    std::vector<MatchSpan> on_line;
    for (uint64_t at = 0; at < text.size();) {
        if (cancel && cancel()) return MappedOutcome{};
        uint64_t end = std::min<uint64_t>(text.size(), at + kWholeFileChunk);
        if (end < text.size()) {
            const void* lf = std::memchr(text.data() + end, '\n', text.size() - end);
            end = lf == nullptr
                      ? text.size()
                      : static_cast<uint64_t>(static_cast<const char*>(lf) - text.data()) + 1;
        }
        const std::string_view chunk = text.substr(at, end - at);
        if (!by_lines) {
            ranges = match_ranges(query, chunk, 0);
        } else if (!screened_line_matches(query, chunk, ranges, next_hits)) {
            return std::nullopt;
        }
        if (ranges.size() > kDenseChunk) {
            if (!advance(at)) return std::nullopt;
            const uint64_t first_line = line;
            if (!advance(end)) return std::nullopt;
            reserve_at_chunk_rate(result, ranges.size(), chunk.size(), text.size() - end);
            collect_matches(result, chunk, ranges, CollectOptions{first_line, 0, false, true});
            at = end;
            continue;
        }
        // Few matches go line by line: lines are counted once, up to each matching line, whose
        // records are made from the line alone.
        for (size_t i = 0; i < ranges.size();) {
            if (!advance(at + ranges[i].begin)) return std::nullopt;
            const void* lf = std::memchr(text.data() + counted_to, '\n', end - counted_to);
            const uint64_t line_end =
                lf == nullptr ? end
                              : static_cast<uint64_t>(static_cast<const char*>(lf) - text.data());
            on_line.clear();
            for (; i < ranges.size() && at + ranges[i].begin < line_end; ++i) {
                on_line.push_back(
                    {at + ranges[i].begin - line_start, at + ranges[i].end - line_start});
            }
            if (!advance(line_end)) return std::nullopt;
            collect_matches(result, text.substr(line_start, end - line_start), on_line,
                            CollectOptions{line, 0, false, true});
        }
        if (!literal && !by_lines && !advance(end)) return std::nullopt;
        at = end;
    }
    if (mapping.changed_on_disk()) return std::nullopt;
    if (result.matches.empty()) return MappedOutcome{};
    return MappedOutcome{std::move(result)};
}

// How the read road over a large file ended when it gives no outcome.
enum class ReadDecline { Stream, TryMapping };

// A large UTF-8 file read through the worker's buffer in blocks and searched in chunks of whole
// lines, with the matches and the rules of search_mapped. Copying from the page cache costs
// less than faulting in and unmapping a mapping's pages, and takes no address-space lock shared
// with the other workers. Lines are counted chunk by chunk as they pass, since the bytes do not
// stay. `head` bytes of the file are already in `buffer`. A line longer than the buffer may grow
// to asks for the mapping instead; a CR where it matters, another encoding or a file that changed
// size ask for the stream.
std::variant<MappedOutcome, ReadDecline> search_read(const platform::ReadHandle& handle,
                                                     const std::string& path, uint64_t size,
                                                     ReadBuffer& buffer, uint64_t head,
                                                     const TextQuery& query,
                                                     const std::function<bool()>& cancel) {
    constexpr uint64_t kChunk = kWholeFileChunk;
    constexpr uint64_t kBlock = 0x100000;
    if (query.line_breaks() != 0) return ReadDecline::TryMapping;
    uint64_t capacity = std::max(kBlock, head);
    char* data = buffer.reserve(capacity, head);
    uint64_t base = 0;  // the file offset of data[0]
    uint64_t filled = head;
    // Reads on until `want` bytes are held or the file's `size` bytes are in; false when the
    // file gave fewer.
    auto fill = [&](uint64_t want) {
        want = std::min(want, size - base);
        while (filled < want) {
            const int64_t got = platform::read_at(handle, base + filled, data + filled,
                                                  std::min(capacity, size - base) - filled);
            if (got <= 0) return false;
            filled += static_cast<uint64_t>(got);
        }
        return true;
    };
    if (!fill(kEncodingCheckBytes)) return ReadDecline::Stream;
    const TextEncoding enc =
        encoding::detect_prefix(std::string_view(data, std::min(filled, kEncodingCheckBytes)));
    if (enc != TextEncoding::Utf8 && enc != TextEncoding::Utf8Bom) return ReadDecline::Stream;
    const uint64_t start =
        enc == TextEncoding::Utf8Bom && std::string_view(data, filled).starts_with("\xEF\xBB\xBF")
            ? 3
            : 0;
    const bool literal = !query.regex;
    const bool by_lines = !literal && query.screened();
    FileSearchResult result;
    result.path = generic_utf8_text(path);
    uint64_t line = 0;       // line breaks before `at`
    bool cr_passed = false;  // a CR before `at`: a later match cannot be recorded here
    std::vector<MatchSpan> ranges;
    std::vector<uint64_t> next_hits;
    std::vector<MatchSpan> on_line;
    for (uint64_t at = start;;) {
        if (cancel && cancel()) return MappedOutcome{};
        if (base + filled < size && filled - at <= kChunk) {
            // Chunks begin at line starts: what is left moves to the front for the next block.
            std::memmove(data, data + at, filled - at);
            base += at;
            filled -= at;
            at = 0;
            if (!fill(kChunk + 1)) return ReadDecline::Stream;
        }
        if (at >= filled) break;
        // The chunk runs on to the next line feed, read as far as it takes.
        uint64_t end = std::min(filled, at + kChunk);
        for (uint64_t scan = end; base + end < size;) {
            const void* lf = std::memchr(data + scan, '\n', filled - scan);
            if (lf != nullptr) {
                end = static_cast<uint64_t>(static_cast<const char*>(lf) - data) + 1;
                break;
            }
            scan = filled;
            if (base + filled >= size) {
                end = filled;
                break;
            }
            if (filled == capacity && at > 0) {
                std::memmove(data, data + at, filled - at);
                base += at;
                filled -= at;
                scan -= at;
                end -= at;
                at = 0;
            } else if (filled == capacity) {
                if (capacity >= kKeepThreadCapacity) return ReadDecline::TryMapping;
                capacity = std::min(2 * capacity, kKeepThreadCapacity);
                data = buffer.reserve(capacity, filled);
            }
            if (!fill(filled + 1)) return ReadDecline::Stream;
        }
        const std::string_view chunk(data + at, end - at);
        if (!by_lines) {
            ranges = match_ranges(query, chunk, 0);
        } else if (!screened_line_matches(query, chunk, ranges, next_hits)) {
            return ReadDecline::Stream;
        }
        if (!ranges.empty() && cr_passed) return ReadDecline::Stream;
        if (ranges.size() > kDenseChunk) {
            const ByteCount seen = count_byte_seeing(chunk, '\n', '\r');
            if (seen.other_seen) return ReadDecline::Stream;
            reserve_at_chunk_rate(result, ranges.size(), chunk.size(), size - base - end);
            collect_matches(result, chunk, ranges, CollectOptions{line, 0, false, true});
            line += seen.count;
            at = end;
            continue;
        }
        // Few matches go line by line: each matching line's records are made from it alone.
        uint64_t counted_to = 0;  // in the chunk
        for (size_t i = 0; i < ranges.size();) {
            const uint64_t begin = ranges[i].begin;
            const std::string_view passed = chunk.substr(counted_to, begin - counted_to);
            const ByteCount seen = count_byte_seeing(passed, '\n', '\r');
            if (seen.other_seen) return ReadDecline::Stream;
            line += seen.count;
            const size_t before = chunk.rfind('\n', begin == 0 ? 0 : begin - 1);
            const uint64_t line_start =
                begin == 0 || before == std::string_view::npos ? 0 : before + 1;
            const size_t lf = chunk.find('\n', begin);
            const uint64_t line_end = lf == std::string_view::npos ? chunk.size() : lf;
            if (chunk.substr(begin, line_end - begin).find('\r') != std::string_view::npos) {
                return ReadDecline::Stream;
            }
            on_line.clear();
            for (; i < ranges.size() && ranges[i].begin < line_end; ++i) {
                on_line.push_back({ranges[i].begin - line_start, ranges[i].end - line_start});
            }
            collect_matches(result, chunk.substr(line_start), on_line,
                            CollectOptions{line, 0, false, true});
            counted_to = line_end;
        }
        const ByteCount seen = count_byte_seeing(chunk.substr(counted_to), '\n', '\r');
        // A regular expression that is not screened runs on every line: none may hold a CR.
        if (seen.other_seen && !literal && !by_lines) return ReadDecline::Stream;
        cr_passed = cr_passed || seen.other_seen;
        line += seen.count;
        at = end;
    }
    if (base + filled != size) return ReadDecline::Stream;
    if (result.matches.empty()) return MappedOutcome{};
    return MappedOutcome{std::move(result)};
}

// The search of a whole file's bytes as decoding them and `search_text` would do it. UTF-8
// without CRs decodes to itself (less a BOM), so it is searched where it was read; other text
// is decoded or normalised into `scratch`.
// `first`: an offset in `bytes` before which no match begins.
std::optional<FileSearchResult> search_bytes(const std::string& path, std::string_view bytes,
                                             uint64_t first, const TextQuery& query,
                                             std::string& scratch) {
    const TextEncoding enc = encoding::detect_text(bytes);
    std::string_view text = bytes;
    if (enc == TextEncoding::Utf8Bom) {
        text.remove_prefix(3);
        first = first > 3 ? first - 3 : 0;
    }
    if ((enc == TextEncoding::Utf8 || enc == TextEncoding::Utf8Bom) &&
        text.find('\r') == std::string_view::npos) {
        return matches_in(path, text, first, query, true);
    }
    struct Release {
        std::string& s;
        ~Release() { release_if_large(s); }
    } release{scratch};
    if (enc == TextEncoding::Utf8 || enc == TextEncoding::Utf8Bom) {
        scratch.assign(text);
    } else if (!encoding::decode_into(bytes, enc, scratch)) {
        return std::nullopt;
    }
    normalize_line_endings(scratch);
    return matches_in(path, scratch, 0, query, true);
}

}  // namespace

std::optional<FileSearchResult> search_file(const Pipeline::Job& job, const std::string& path,
                                            const SearchSource& source, const TextQuery& query,
                                            std::string& scratch,
                                            const std::function<bool()>& cancel) {
    SearchStats* stats = source.stats;
    platform::FileInfo opened;
    std::optional<platform::ReadHandle> handle = open_handle(path, opened, stats);
    if (!handle) return std::nullopt;
    ReadAccount read_account{stats, stats != nullptr ? Clock::now() : Clock::time_point{}};
    uint64_t& counted = read_account.counted;
    // Whole files are read straight from the descriptor into the worker's buffer: no stream,
    // no zero-filled string, no read past the known size.
    ReadBuffer& buffer = read_buffer();
    uint64_t head_size = job.measure_size ? kPrefixBytes : std::min(job.size, kPrefixBytes);
    // The open's type check measured the file: a small one is read in one call. A size of 0
    // may hide content (as in /proc), so such a file is read as far as it goes.
    const uint64_t known = job.measure_size ? opened.size : job.size;
    const bool whole = known > 0 && known <= std::min(job.limit, kWholeRead);
    if (whole) head_size = known;
    const int64_t head_read =
        platform::read_at(*handle, 0, buffer.reserve(head_size, 0), head_size);
    uint64_t got = head_read < 0 ? 0 : static_cast<uint64_t>(head_read);
    counted = got;
    uint64_t size = job.size;
    if (job.measure_size) size = whole || got < kPrefixBytes ? got : opened.size;
    const bool binary = is_binary_head(std::string_view(buffer.data(), got));
    record_verdict(source, job, binary ? FileVerdict::kVerdictBinary : FileVerdict::kVerdictText);
    if (binary) {
        if (stats != nullptr) stats->binary += 1;
        read_account.add();
        return std::nullopt;
    }
    std::optional<FileSearchResult> result;
    if (size > job.limit) {
        if (stats != nullptr) {
            stats->large_files += 1;
            stats->large_bytes += size;
        }
        counted = size;
        auto read = search_read(*handle, path, size, buffer, got, query, cancel);
        buffer.trim();
        if (auto* outcome = std::get_if<MappedOutcome>(&read)) {
            result = std::move(outcome->result);
            if (result) stamp_from(*result, *handle, stats);
            read_account.add();
            return result;
        }
        if (std::get<ReadDecline>(read) == ReadDecline::TryMapping) {
            if (auto mapped = search_mapped(path, size, query, cancel)) {
                handle.reset();
                result = std::move(mapped->result);
                if (result) stamp_result(*result, path, stats);
                read_account.add();
                return result;
            }
        }
        // Else the file streams in parts from its start: the buffer no longer holds its head.
        scratch.clear();
        OpenFile file(std::move(*handle));
        file.in().seekg(0);
        result = search_large(path, file.in(), scratch, job.limit, query, cancel);
        if (result) stamp_result(*result, path, stats);
        read_account.add();
        return result;
    }
    if (size > got) {
        char* at = buffer.reserve(size, got);
        const int64_t rest = platform::read_at(*handle, got, at + got, size - got);
        if (rest > 0) got += static_cast<uint64_t>(rest);
    }
    counted = got;
    const std::string_view bytes(buffer.data(), got);
    // For an ASCII literal the test is the matcher's own scan: no match begins before its
    // first find, so the search starts there.
    uint64_t first = 0;
    bool possible = true;
    if (!has_non_utf8_bom(bytes)) {
        if (query.ascii_literal) {
            const auto hit = query.matcher.find(bytes, 0);
            possible = hit.has_value();
            first = hit.value_or(0);
        } else {
            // A line-anchored query's test stops at the first line that may match.
            const auto from = query.may_match_from(bytes);
            possible = from.has_value();
            first = from.value_or(0);
        }
    }
    if (!possible) {
        read_account.add();
        buffer.trim();
        return std::nullopt;
    }
    result = search_bytes(path, bytes, first, query, scratch);
    buffer.trim();
    // The descriptor still names the file searched, and needs no second walk of its path.
    if (result) stamp_from(*result, *handle, stats);
    read_account.add();
    return result;
}

std::optional<FileSearchResult> search_large(const std::string& path, std::istream& in,
                                             std::string& scratch, uint64_t part_size,
                                             const TextQuery& query,
                                             const std::function<bool()>& cancel) {
    std::string& window = window_string();
    std::string& carry = carry_string();
    window.clear();
    carry.clear();
    FileSearchResult result;
    result.path = generic_utf8_text(path);
    uint64_t line_base = 0;
    uint64_t column_base = 0;
    uint64_t search_start = 0;
    uint64_t processed = 0;  // leading carry bytes already normalised
    const uint64_t literal = query.literal_length();
    const uint32_t breaks = query.line_breaks();

    auto flush = [&](uint64_t length, bool partial) {
        window.assign(carry, 0, std::min<uint64_t>(length, carry.size()));
        const uint64_t taken = window.size();
        normalize_line_endings(window);
        const uint64_t w = window.size();
        const auto ranges = match_ranges(query, window, std::min(search_start, w));
        // A match too close to the window's end may still grow, or its excerpt may lack bytes:
        // it is found again in the next window.
        size_t keep = ranges.size();
        while (keep > 0) {
            const MatchSpan& m = ranges[keep - 1];
            const bool safe = partial ? m.end + kExcerptContext < w : (breaks == 0 || m.end < w);
            if (safe) break;
            --keep;
        }
        collect_matches(result, window, std::span(ranges.data(), keep),
                        CollectOptions{line_base, column_base, partial, true});
        if (keep > 0) search_start = ranges[keep - 1].end;
        uint64_t next = 0;
        uint64_t pos = 0;
        if (partial) {
            next = keep < ranges.size() ? ranges[keep].begin
                                        : std::max(search_start, w - std::min(literal - 1, w));
            pos = next > kPartColumnBase ? next - kPartColumnBase : 0;
        } else {
            // Keep the last `breaks` lines so a pattern spanning them can still match.
            uint64_t s = w;
            for (uint32_t i = 0; i < breaks && s > 0; ++i) {
                const size_t lf = s < 2 ? std::string::npos : window.rfind('\n', s - 2);
                s = lf == std::string::npos ? 0 : lf + 1;
            }
            next = std::max(search_start, s);
            pos = (literal != 0 && next > kPartColumnBase && s < next - kPartColumnBase)
                      ? next - kPartColumnBase
                      : s;
        }
        const std::string_view consumed(window.data(), pos);
        line_base += count_lf(consumed);
        const size_t k = consumed.rfind('\n');
        column_base = k == std::string_view::npos ? column_base + pos : pos - k - 1;
        search_start = next - pos;
        carry.replace(0, taken, window, pos, std::string::npos);
        processed = w - pos;
    };

    auto on_part = [&](const TextPart& part) -> bool {
        if (part.first) {
            result.matches.clear();
            carry.clear();
            line_base = column_base = search_start = processed = 0;
        }
        const uint64_t n = carry.size();
        carry.append(part.text);
        size_t c = carry.rfind('\n');
        if (c != std::string::npos && c < n) c = std::string::npos;
        if (c == std::string::npos && carry.size() > 1) {
            // A CR that is not the carry's last byte cannot be the first half of a CRLF.
            const uint64_t from = std::max<uint64_t>(processed, n == 0 ? 0 : n - 1);
            for (uint64_t i = carry.size() - 1; i > from; --i) {
                if (carry[i - 1] == '\r') {
                    c = i - 1;
                    break;
                }
            }
        }
        if (c != std::string::npos) {
            flush(c + 1, false);
        } else if (literal != 0) {
            const std::string_view done(carry.data(), std::min<uint64_t>(processed, carry.size()));
            const size_t k = done.rfind('\n');
            const uint64_t current =
                k == std::string_view::npos ? column_base + carry.size() : carry.size() - (k + 1);
            if (current > kExcerptLineLength) {
                flush(carry.size() - (carry.back() == '\r' ? 1 : 0), true);
            }
        }
        return !(cancel && cancel());
    };

    const ReadStatus status = read_parts(in, scratch, part_size, on_part);
    bool found = false;
    if (status == ReadStatus::kReadDone) {
        window.assign(carry);
        normalize_line_endings(window);
        const auto ranges =
            match_ranges(query, window, std::min<uint64_t>(search_start, window.size()));
        collect_matches(result, window, ranges,
                        CollectOptions{line_base, column_base, false, true});
        found = !result.matches.empty();
    }
    release_if_large(window);
    release_if_large(carry);
    if (!found) return std::nullopt;
    return result;
}

bool match_crosses(std::string_view buffer, uint64_t pos, const TextQuery& query) {
    const uint64_t literal = query.literal_length();
    if (literal <= 1 || pos == 0) return false;
    const uint64_t lo = pos >= literal ? pos - literal : 0;
    const uint64_t hi = std::min<uint64_t>(buffer.size(), pos + literal + 1);
    if (hi <= lo) return false;
    const std::string_view view = buffer.substr(lo, hi - lo);
    const uint64_t first = pos + 1 >= literal ? pos + 1 - literal : 0;
    for (uint64_t s = first; s < pos; ++s) {
        if (s < lo) continue;
        const auto found = match_ranges(query, view, s - lo);
        if (!found.empty() && found.front().begin == s - lo) return true;
    }
    return false;
}

PartBoundary find_part_boundary(std::istream& in, uint64_t offset, uint64_t file_size,
                                const TextQuery& query, std::string& scratch) {
    if (offset >= file_size) return {file_size, false, true};
    const uint64_t literal = query.literal_length();
    const uint64_t begin = offset < literal ? 0 : offset - literal;
    read_range(in, begin, literal + (offset - begin) + kBoundaryScan + 1, scratch);
    const uint64_t n = scratch.size();
    const uint64_t p = offset - begin;
    if (p >= n) return {file_size, false, begin + n >= file_size};
    const uint64_t stop = std::min(n, p + kBoundaryScan);
    for (uint64_t j = p; j < stop; ++j) {
        const char c = scratch[j];
        if (c == '\n') return {begin + j + 1, false, true};
        if (c == '\r') {
            if (j + 1 < n ? scratch[j + 1] != '\n' : begin + j + 1 >= file_size) {
                return {begin + j + 1, false, true};
            }
        }
    }
    // A regular expression's match may span a whole line, so its parts end only at line breaks.
    for (uint64_t j = p; j < stop && !query.regex; ++j) {
        if (!match_crosses(scratch, j, query)) return {begin + j, true, true};
    }
    if (begin + n >= file_size) return {file_size, false, true};
    return {0, false, false};
}

namespace {

struct InPlacePart {
    std::optional<FileSearchResult> result;  // without its path
};

// A part read into the worker's buffer piece by piece, each piece just before it is searched,
// so the bytes are still in the core's cache when they are counted and searched.
class PartReader {
  public:
    PartReader(const platform::ReadHandle& handle, uint64_t offset, char* data, uint64_t size)
        : handle_(handle), offset_(offset), data_(data), size_(size) {}

    // Reads on to `upto` bytes (at most the part's size); false when the file gave fewer.
    bool fill(uint64_t upto) {
        upto = std::min(upto, size_);
        if (upto <= filled_) return true;
        const int64_t got =
            platform::read_at(handle_, offset_ + filled_, data_ + filled_, upto - filled_);
        if (got > 0) filled_ += static_cast<uint64_t>(got);
        return filled_ == upto;
    }
    uint64_t filled() const { return filled_; }
    const char* data() const { return data_; }
    uint64_t size() const { return size_; }

  private:
    const platform::ReadHandle& handle_;
    uint64_t offset_;
    char* data_;
    uint64_t size_;
    uint64_t filled_ = 0;
};

// Searches a part held without CRs where it lies: the reader holds the lead context, the body
// [o, e) and the tail context. The body goes in chunks of whole lines small enough to stay in
// the core's cache while they are read, their lines counted, searched and their matches
// recorded. Nothing when the part holds a CR or the file gave fewer bytes: the caller reads the
// part again, normalises it and searches it.
std::optional<InPlacePart> search_part_in_place(PartReader& reader, uint64_t o, uint64_t e,
                                                const TextQuery& query, bool cut, bool continues,
                                                Pipeline::PartInfo& info) {
    constexpr uint64_t kChunk = 0x40000;
    const std::string_view held(reader.data(), reader.size());
    if (!reader.fill(o)) return std::nullopt;
    const ByteCount lead = count_byte_seeing(held.substr(0, o), '\n', '\r');
    if (lead.other_seen) return std::nullopt;
    const uint64_t before = lead.count;
    info.lead_unbroken = cut && before == 0;
    info.lead_length = o;
    FileSearchResult result;
    uint64_t lines = 0;  // line breaks of the body before `at`
    for (uint64_t at = o; at < e;) {
        uint64_t end = std::min(e, at + kChunk);
        if (!reader.fill(end)) return std::nullopt;
        // The chunk runs on to the next line feed, read as far as it takes.
        for (uint64_t scan = end; end < e;) {
            const uint64_t have = std::min(e, reader.filled());
            const void* lf = std::memchr(held.data() + scan, '\n', have - scan);
            if (lf != nullptr) {
                end = static_cast<uint64_t>(static_cast<const char*>(lf) - held.data()) + 1;
                break;
            }
            if (have >= e) {
                end = e;
                break;
            }
            scan = have;
            if (!reader.fill(std::min(e, scan + kChunk))) return std::nullopt;
        }
        const ByteCount counted = count_byte_seeing(held.substr(at, end - at), '\n', '\r');
        if (counted.other_seen) return std::nullopt;
        // The first chunk keeps the lead (a match's line may start there), the last the tail
        // (a match may run into it); the others start and end at line breaks.
        const bool first = at == o;
        const bool last = end == e;
        if (last &&
            (!reader.fill(reader.size()) || held.substr(e).find('\r') != std::string_view::npos)) {
            return std::nullopt;
        }
        const uint64_t from = first ? 0 : at;
        const std::string_view text = held.substr(from, last ? std::string_view::npos : end - from);
        auto ranges = match_ranges(query, text, at - from);
        size_t keep = ranges.size();
        if (last) {
            keep = 0;
            while (keep < ranges.size() && ranges[keep].begin < e - from) ++keep;
        }
        if (keep > 0) {
            const uint64_t line_base = first ? 0 : before + lines;
            collect_matches(
                result, text, std::span(ranges.data(), keep),
                CollectOptions{line_base, first && info.lead_unbroken ? kPartColumnBase : 0,
                               last && continues, true});
        }
        lines += counted.count;
        at = end;
    }
    const std::string_view body = held.substr(o, e - o);
    info.newlines = lines;
    const size_t last_lf = body.rfind('\n');
    info.has_newline = last_lf != std::string_view::npos;
    info.tail_length = info.has_newline ? body.size() - last_lf - 1 : body.size();
    InPlacePart out;
    if (result.matches.empty()) return out;
    for (LineMatch& m : result.matches) {
        if (m.line != kLineOutOfRange) m.line = static_cast<uint32_t>(m.line - before);
    }
    out.result = std::move(result);
    return out;
}

}  // namespace

std::optional<FileSearchResult> search_part(const Pipeline::Job& job, const std::string& path,
                                            const SearchSource& source, const TextQuery& query,
                                            std::string& scratch,
                                            const std::function<bool()>& cancel,
                                            Pipeline::PartInfo& info) {
    SearchStats* stats = source.stats;
    auto file = open_file(path, stats);
    if (!file) return std::nullopt;
    ReadAccount read_account{stats, Clock::now()};
    uint64_t& counted = read_account.counted;
    std::istream& in = file->in();
    const auto size = stream_size(in);
    if (!size) {
        read_account.add();
        return std::nullopt;
    }
    read_range(in, 0, kEncodingCheckBytes, scratch);
    counted = scratch.size();
    const bool binary = is_binary_head(scratch);
    const TextEncoding enc = encoding::detect_prefix(scratch);
    if (binary || (enc != TextEncoding::Utf8 && enc != TextEncoding::Utf8Bom)) {
        file.reset();
        read_account.add();
        if (job.part_index != 0) return std::nullopt;
        return search_file(job, path, source, query, scratch, cancel);
    }
    const uint64_t bom = enc == TextEncoding::Utf8Bom ? 3 : 0;
    if (job.part_index == 0) {
        record_verdict(source, job, FileVerdict::kVerdictText);
        if (stats != nullptr) {
            stats->large_files += 1;
            stats->large_bytes += *size;
        }
    }
    const bool last = job.part_index + 1 >= job.part_count;
    PartBoundary start{bom, false, true};
    if (job.part_index > 0) {
        start = find_part_boundary(in, uint64_t{job.part_index} * job.part_length, *size, query,
                                   scratch);
    }
    PartBoundary end{*size, false, true};
    if (!last) {
        end = find_part_boundary(in, (uint64_t{job.part_index} + 1) * job.part_length, *size, query,
                                 scratch);
    }
    if (!start.ok || !end.ok) {
        info.failed = true;
        read_account.add();
        return std::nullopt;
    }
    info.searched = true;
    if (start.offset >= end.offset) {
        read_account.add();
        return std::nullopt;
    }
    const uint64_t lead = start.cut ? std::min(start.offset - bom, kLeadContext) : 0;
    const uint64_t tail = std::min(query.literal_length() + kLeadContext, *size - end.offset);
    const uint64_t from = start.offset - lead;
    const uint64_t want = lead + (end.offset - start.offset) + tail;
    uint64_t marks[2] = {lead, lead + end.offset - start.offset};
    // The part is read into the worker's buffer (not zero-filled, and unlike a mapping no
    // address-space lock shared with the other workers) and searched there when it holds no
    // CR; otherwise it is read again as a string and normalised.
    std::string_view buf;
    std::optional<InPlacePart> in_place;
    ReadBuffer& buffer = read_buffer();
    struct Trim {
        ReadBuffer& buffer;
        ~Trim() { buffer.trim(); }
    } trim{buffer};
    auto handle = platform::open_regular_for_read(path);
    uint64_t got = 0;
    if (handle) {
        PartReader reader(*handle, from, buffer.reserve(want, 0), want);
        in_place = search_part_in_place(reader, marks[0], marks[1], query, start.cut,
                                        end.offset + tail < *size, info);
        got = reader.filled();
    }
    if (in_place) {
        counted += got;
        read_account.add();
        if (!in_place->result) return std::nullopt;
        in_place->result->path = generic_utf8_text(path);
        return std::move(in_place->result);
    }
    handle.reset();
    if (buf.data() == nullptr) {
        read_range(in, from, want, scratch);
        marks[0] = std::min<uint64_t>(scratch.size(), marks[0]);
        marks[1] = std::min<uint64_t>(scratch.size(), marks[1]);
        normalize_tracking(scratch, marks, 2);
        buf = scratch;
    }
    file.reset();
    counted += buf.size();
    const uint64_t o = marks[0];
    const uint64_t e = marks[1];
    const std::string_view body(buf.data() + o, e - o);
    info.newlines = count_lf(body);
    const size_t last_lf = body.rfind('\n');
    info.has_newline = last_lf != std::string_view::npos;
    info.tail_length = info.has_newline ? body.size() - last_lf - 1 : body.size();
    info.lead_unbroken =
        start.cut && std::string_view(buf.data(), o).find('\n') == std::string_view::npos;
    info.lead_length = o;

    auto ranges = match_ranges(query, buf, o);
    size_t keep = 0;
    while (keep < ranges.size() && ranges[keep].begin < e) ++keep;
    if (keep == 0) {
        read_account.add();
        return std::nullopt;
    }
    FileSearchResult result;
    result.path = generic_utf8_text(path);
    collect_matches(result, buf, std::span(ranges.data(), keep),
                    CollectOptions{0, info.lead_unbroken ? kPartColumnBase : 0,
                                   end.offset + tail < *size, true});
    const uint64_t before = count_lf(std::string_view(buf.data(), o));
    for (LineMatch& m : result.matches) {
        if (m.line != kLineOutOfRange) m.line = static_cast<uint32_t>(m.line - before);
    }
    read_account.add();
    return result;
}

std::optional<FileSearchResult> extract_and_search(
    const Pipeline::Job& job, const std::filesystem::path& path, const TextQuery& query,
    const TextExtractor& extractor, std::string& scratch, const std::function<bool()>& cancel) {
    if (cancel && cancel()) return std::nullopt;
    auto file = open_file(path.native(), nullptr);
    if (!file) return std::nullopt;
    std::istream& in = file->in();
    const auto size = measured_size(in, job);
    if (!size || *size > job.limit) return std::nullopt;
    scratch.clear();
    read_into(scratch, *size, in);
    file.reset();
    auto text = extractor.extract(path, scratch, cancel);
    if (!text || text->empty()) return std::nullopt;
    auto result = search_text(path, std::move(*text), query, false);
    if (result) stamp_result(*result, path, nullptr);
    return result;
}

}  // namespace editor
