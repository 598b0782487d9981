/*
 * Reads a text file in bounded parts, hands each part to a callback as text, and picks requested
 * lines out of that stream. read_text_file opens and sniffs the file, read_parts chooses an
 * encoding, and decode_parts loops over decode, callback and refill; one buffer passes through all
 * three, so bytes already loaded are kept. If decoding fails midway, read_parts rewinds and
 * delivers the text again from its start, so a callback must drop what it gathered when `first` is
 * set. The two line readers at the end are such callbacks, counting lines from 0 and carrying an
 * unfinished line between parts.
 */
#include "editor/TextReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "editor/BinarySniff.h"
#include "editor/platform/FileStreamBuf.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

using encoding::TextEncoding;

// Limits what the first pass looks at to detect the encoding; the second pass judges all it has
// loaded.
constexpr uint64_t kDetectBytes = 64 * 1024;
// The per-thread decode buffer is kept between calls unless it grew past this.
constexpr size_t kKeepDecodeCapacity = 16u << 20;

// The part given to a callback may view this string, so a callback must be done with its part
// before it starts another read on the same thread.
std::string& decode_scratch() {
    thread_local std::string scratch;
    return scratch;
}

// A part size of 0 would never make progress; one byte is the smallest that does.
uint64_t usable_part_size(uint64_t part_size) {
    // The upper bound keeps sums such as `part_size + 1` and `buffer.size() + part_size` from
    // wrapping.
    return std::clamp<uint64_t>(part_size, 1, std::numeric_limits<uint64_t>::max() / 2);
}

// Reads until `buffer` holds `want` bytes or the stream ends; `got` is the count added. False when
// the stream went bad, or failed without reaching its end (it would never make progress again).
bool fill(std::istream& in, std::string& buffer, uint64_t want, uint64_t& got) {
    got = 0;
    if (buffer.size() < want) {
        const size_t old = buffer.size();
        // Growing first lets the stream write straight into the string; the second resize cuts it
        // back to what arrived, so a short read leaves no padding.
        buffer.resize(want);
        in.read(buffer.data() + old, static_cast<std::streamsize>(want - old));
        got = static_cast<uint64_t>(in.gcount());
        buffer.resize(old + got);
    }
    // A read cut short by the end sets both fail and eof and counts as success, even with nothing
    // added; callers learn of the end from `in.eof()`.
    return !in.bad() && !(in.fail() && !in.eof());
}

}  // namespace

// Expects `buffer` to hold the first bytes of the text already, and `counter` to include them.
ReadStatus decode_parts(std::istream& in, std::string& buffer, TextEncoding enc, uint64_t part_size,
                        const PartCallback& callback, uint64_t& counter) {
    part_size = usable_part_size(part_size);
    const bool utf8 = enc == TextEncoding::Utf8 || enc == TextEncoding::Utf8Bom;
    const bool utf16 = enc == TextEncoding::Utf16Le || enc == TextEncoding::Utf16Be;
    const bool big = enc == TextEncoding::Utf16Be;
    const std::string_view mark = encoding::bom(enc);
    std::string& scratch = decode_scratch();

    // Counts the bytes loaded in this pass, held-back ones included, while `counter` runs on over
    // both passes.
    uint64_t read = buffer.size();
    bool first = true;
    ReadStatus status = ReadStatus::kReadDone;
    for (;;) {
        // Set by the fill that loaded this buffer: the part is then the last one, and nothing may
        // be held back since no later part could carry it.
        const bool at_end = in.eof();
        size_t n = buffer.size();
        if (utf16 && !at_end && n >= 2) {
            // Hand over whole code units only, and never split a surrogate pair.
            if ((n - 2) % 2 != 0) --n;
            // `n - 2` is the length behind the two-byte mark. With 5 such bytes, n goes from 7 to
            // 6 and the last unit is bytes 4 and 5; if its high byte is D8 to DB it opens a pair,
            // so n drops to 4 and 3 bytes wait for the next round.
            if (n - 2 >= 2) {
                const auto high = static_cast<unsigned char>(big ? buffer[n - 2] : buffer[n - 1]);
                if ((high & 0xFC) == 0xD8) n -= 2;
            }
        }
        std::string_view part;
        if (utf8) {
            // UTF-8 is passed on without decoding or holding back, so a multi-byte character can
            // be split between two parts.
            part = buffer;
            if (enc == TextEncoding::Utf8Bom && first && part.substr(0, 3) == mark)
                part.remove_prefix(3);
        } else {
            if (!encoding::decode_into(std::string_view(buffer).substr(0, n), enc, scratch)) {
                status = ReadStatus::kReadUndecodable;
                break;
            }
            part = scratch;
        }
        const bool go_on = callback(TextPart{part, read, counter, first, enc});
        first = false;
        // Tested before `go_on`, so a callback that returns false on the last part still gives
        // kReadDone.
        if (at_end) {
            status = ReadStatus::kReadDone;
            break;
        }
        if (!go_on) {
            status = ReadStatus::kReadStopped;
            break;
        }
        // The next buffer: the BOM again (so UTF-16 decoding finds it) and the held-back bytes.
        const std::string tail = buffer.substr(n);
        buffer.assign(utf16 ? mark : std::string_view{});
        buffer.append(tail);
        uint64_t got = 0;
        // The target is set on top of the carried bytes, so each round asks for `part_size` new
        // ones and cannot stall on a tail.
        if (!fill(in, buffer, buffer.size() + part_size, got)) {
            status = ReadStatus::kReadFailed;
            break;
        }
        read += got;
        counter += got;
    }
    // Swapping gives the memory back, which clear() need not do; no part is in use any more.
    if (scratch.capacity() > kKeepDecodeCapacity) std::string().swap(scratch);
    return status;
}

ReadStatus read_parts(std::istream& in, std::string& buffer, uint64_t part_size,
                      const PartCallback& callback) {
    part_size = usable_part_size(part_size);
    uint64_t got = 0;
    // The extra byte reveals the end early: for a file of exactly 4096 bytes and that part size,
    // 4097 are asked for, eof is set, and the file arrives as a single last part.
    if (!fill(in, buffer, part_size + 1, got)) return ReadStatus::kReadFailed;
    std::string_view head(buffer);
    TextEncoding enc = encoding::detect_prefix(head.substr(0, kDetectBytes));
    uint64_t counter = buffer.size();
    const ReadStatus status = decode_parts(in, buffer, enc, part_size, callback, counter);
    if (status != ReadStatus::kReadUndecodable) return status;

    // Read again from the start; an odd length never detects as UTF-16, so this pass decodes.
    in.clear();
    // Works only after the clear above, since seekg fails while the fail bit left by reading to
    // the end is set.
    in.seekg(0);
    if (in.fail()) return ReadStatus::kReadFailed;
    buffer.clear();
    if (!fill(in, buffer, part_size + 1, got)) return ReadStatus::kReadFailed;
    // Added, not reset, so the count does not fall back when the second pass begins.
    counter += buffer.size();
    head = buffer;
    // Only the view is shortened, say from 4096 bytes to 4095; the buffer keeps the byte for
    // decoding.
    if (!head.empty() && head.size() % 2 == 0) head.remove_suffix(1);
    enc = encoding::detect_text(head);
    return decode_parts(in, buffer, enc, part_size, callback, counter);
}

ReadStatus read_text_file(const std::filesystem::path& path, uint64_t part_size,
                          const PartCallback& callback) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return ReadStatus::kReadFailed;
    platform::FileStreamBuf file(std::move(*handle));
    std::istream in(&file);
    std::string buffer;
    uint64_t got = 0;
    // These bytes stay in the buffer and become the start of the first part. A binary file is
    // turned away before the callback has run.
    if (!fill(in, buffer, kBinarySniffBytes, got)) return ReadStatus::kReadFailed;
    if (is_binary_prefix(false, false, buffer)) return ReadStatus::kReadBinary;
    return read_parts(in, buffer, part_size, callback);
}

// `lines` must ascend. Repeated numbers each get the text, and a line past the end stays empty.
// The outer optional is empty when the file could not be read as text; an empty request returns
// without opening it.
std::optional<std::vector<std::optional<std::string>>> read_text_lines(
    const std::filesystem::path& path, uint64_t part_size, std::span<const uint32_t> lines) {
    using Result = std::vector<std::optional<std::string>>;
    if (lines.empty()) return Result{};
    Result result(lines.size());
    const size_t count = lines.size();

    uint64_t line = 0;  // wider than a line number, so a file of more lines never wraps
    size_t next = 0;    // index of the next requested entry
    std::string text;
    bool after_cr = false;

    auto store_current = [&] {
        while (next < count && lines[next] == line) result[next++] = text;
    };

    auto on_part = [&](const TextPart& part) -> bool {
        if (part.first) {
            std::fill(result.begin(), result.end(), std::nullopt);
            line = 0;
            next = 0;
            text.clear();
            after_cr = false;
        }
        const std::string_view t = part.text;
        // Leaves `after_cr` as it is, so a CR still finds its LF when an empty part lies between
        // them.
        if (t.empty()) return true;
        size_t pos = 0;
        if (after_cr && t[0] == '\n') pos = 1;  // a CRLF split between two parts
        after_cr = false;
        // The next CR and LF at or after `pos`, each searched again only once passed, so the scan
        // stays linear however the two kinds mix.
        auto find_from = [&](char ch, size_t from) {
            const void* hit = std::memchr(t.data() + from, ch, t.size() - from);
            return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t.data())
                       : std::string_view::npos;
        };
        size_t next_cr = find_from('\r', pos);
        size_t next_lf = find_from('\n', pos);
        while (pos < t.size()) {
            const bool wanted = next < count && lines[next] == line;
            // In "a\r\nb" the CR at 1 ends the line and pos becomes 3; the LF at 2 is now behind
            // and is searched again, giving npos. As the largest value, npos loses the min below
            // and is not searched for again in this part.
            if (next_cr < pos) next_cr = find_from('\r', pos);
            if (next_lf < pos) next_lf = find_from('\n', pos);
            const size_t brk = std::min(next_cr, next_lf);
            if (brk == std::string_view::npos) {
                if (wanted) text.append(t.substr(pos));
                break;
            }
            if (wanted) text.append(t.substr(pos, brk - pos));
            size_t after = brk + 1;
            if (t[brk] == '\r') {
                if (after < t.size()) {
                    if (t[after] == '\n') ++after;
                } else {
                    // The line ends now, without waiting for the next part; if that begins with an
                    // LF, it is skipped there.
                    after_cr = true;
                }
            }
            pos = after;
            store_current();
            text.clear();
            ++line;
            while (next < count && lines[next] < line) ++next;  // out of order: left empty
            // All requests are settled, so the rest of the file need not be read.
            if (next == count) return false;
        }
        return true;
    };

    const ReadStatus status = read_text_file(path, part_size, on_part);
    if (status == ReadStatus::kReadDone) {
        store_current();
        return result;
    }
    if (status == ReadStatus::kReadStopped) return result;
    return std::nullopt;
}

// Like read_text_lines, but memory per line is bounded by `cap` and the window, however long the
// line is. A line of at most `cap` bytes comes whole; a longer one is cut to its window, with
// `column` as the byte offset where the cut begins. Requests must ascend by line, and only the
// first for a line is filled.
std::optional<std::vector<std::optional<LineExcerpt>>> read_line_excerpts(
    const std::filesystem::path& path, uint64_t part_size, std::span<const LineWindow> lines,
    uint64_t cap) {
    using Result = std::vector<std::optional<LineExcerpt>>;
    if (lines.empty()) return Result{};
    Result result(lines.size());
    const size_t count = lines.size();

    uint64_t line = 0;
    size_t next = 0;
    uint64_t length = 0;  // bytes of the current line seen so far
    std::string head;     // its first cap + 1 bytes
    std::string window;   // its bytes from the wanted begin up to one past the wanted end
    bool after_cr = false;

    auto wanted = [&] { return next < count && lines[next].line == line; };
    auto take = [&](std::string_view bytes) {
        if (!wanted()) return;
        // One byte past `cap` is enough, as `head` is used only when the whole line fits.
        if (length <= cap)
            head.append(bytes.substr(0, std::min<uint64_t>(bytes.size(), cap + 1 - length)));
        const LineWindow& w = lines[next];
        const uint64_t from = std::max(w.begin, length);
        // The guard keeps an end of the maximum value from wrapping to 0. For a window 5 to 9 and
        // chunks of 7 and 10 bytes, the first gives offsets 5 and 6, the second 7 to 9; offset 9
        // is the extra byte.
        const uint64_t to =
            std::min(w.end == std::numeric_limits<uint64_t>::max() ? w.end : w.end + 1,
                     length + bytes.size());
        if (from < to) window.append(bytes.substr(from - length, to - from));
        length += bytes.size();
    };
    auto finish_line = [&] {
        if (!wanted()) return;
        LineExcerpt excerpt;
        if (length <= cap) {
            excerpt.text = std::move(head);
        } else {
            const LineWindow& w = lines[next];
            // Clamping lets a window beyond the line, or one with its end before its begin, yield
            // empty text without indexing `window`.
            const uint64_t begin = std::min(w.begin, length);
            const uint64_t end = std::clamp(w.end, begin, length);
            auto cont = [&](uint64_t at) {
                // Tests for a UTF-8 continuation byte, 10xxxxxx.
                return (static_cast<unsigned char>(window[at - begin]) & 0xC0) == 0x80;
            };
            uint64_t first = begin;
            while (first < end && cont(first)) ++first;
            // Both cuts move inward to whole characters. With a two-byte character at 4 and 5, a
            // begin of 5 moves to 6 and an end of 5 moves to 4; testing the byte at `end` is why
            // `window` holds one more.
            uint64_t last = end;
            while (last > first && last < length && cont(last)) --last;
            excerpt.text.assign(window, first - begin, last - first);
            excerpt.column = first;
        }
        result[next++] = std::move(excerpt);
        while (next < count && lines[next].line <= line) ++next;  // repeats stay empty
    };
    auto end_line = [&] {
        // Must come before the resets, as it reads `head`, `window`, `length` and `line`.
        finish_line();
        head.clear();
        window.clear();
        length = 0;
        ++line;
        while (next < count && lines[next].line < line) ++next;
    };

    auto on_part = [&](const TextPart& part) -> bool {
        if (part.first) {
            std::fill(result.begin(), result.end(), std::nullopt);
            line = 0;
            next = 0;
            length = 0;
            head.clear();
            window.clear();
            after_cr = false;
        }
        const std::string_view t = part.text;
        if (t.empty()) return true;
        size_t pos = 0;
        if (after_cr && t[0] == '\n') pos = 1;
        after_cr = false;
        auto find_from = [&](char ch, size_t from) {
            const void* hit = std::memchr(t.data() + from, ch, t.size() - from);
            return hit ? static_cast<size_t>(static_cast<const char*>(hit) - t.data())
                       : std::string_view::npos;
        };
        size_t next_cr = find_from('\r', pos);
        size_t next_lf = find_from('\n', pos);
        while (pos < t.size()) {
            if (next_cr < pos) next_cr = find_from('\r', pos);
            if (next_lf < pos) next_lf = find_from('\n', pos);
            const size_t brk = std::min(next_cr, next_lf);
            if (brk == std::string_view::npos) {
                take(t.substr(pos));
                break;
            }
            take(t.substr(pos, brk - pos));
            size_t after = brk + 1;
            if (t[brk] == '\r') {
                if (after < t.size()) {
                    if (t[after] == '\n') ++after;
                } else {
                    after_cr = true;
                }
            }
            pos = after;
            end_line();
            if (next == count) return false;
        }
        return true;
    };

    const ReadStatus status = read_text_file(path, part_size, on_part);
    if (status == ReadStatus::kReadDone) {
        // Completes a last line that no break ended; it does nothing if that line was not
        // requested.
        finish_line();
        return result;
    }
    if (status == ReadStatus::kReadStopped) return result;
    return std::nullopt;
}

}  // namespace editor
