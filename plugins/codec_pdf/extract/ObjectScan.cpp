/*
 * Locates objects by searching the raw bytes for keywords, without using a cross-reference table.
 * run moves a window over the data and searches each new range for 'o' and 't'; match_obj then
 * reads the two numbers backwards from the keyword, and match_trailer checks its keyword in place.
 * Both write to the same ObjectScan in file order, which is why a later hit replaces an earlier
 * one.
 */
#include "ObjectScan.h"

#include <algorithm>
#include <cstring>

namespace pdfimport {

namespace {

bool is_space(uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The window of the file the scan may look at: [start, end) of the data.
struct Window {
    const uint8_t* data;
    uint64_t start;
    uint64_t end;
    // True only on the last pass, when the window ends where the data ends.
    bool at_eof;
};

// Reads a digit run that ends at index last (inclusive) backwards. Returns the index of its first
// digit, or -1 when the run is longer than max_digits or runs into the window's start.
int64_t digits_back(const Window& w, int64_t last, int max_digits, uint64_t& value) {
    int64_t q = last;
    while (q >= static_cast<int64_t>(w.start) && is_digit(w.data[q])) {
        if (last - q + 1 > max_digits) return -1;
        --q;
    }
    const int64_t first = q + 1;
    if (first > last) return -1;
    value = 0;
    for (int64_t i = first; i <= last; ++i) value = value * 10 + (w.data[i] - '0');
    return first;
}

int64_t skip_space_back(const Window& w, int64_t q) {
    while (q >= static_cast<int64_t>(w.start) && is_space(w.data[q])) --q;
    return q;
}

// A keyword must be followed by a space or delimiter, so "object" does not pass as "obj". At the
// window's end the next byte is unknown, and the keyword counts only if the data ends there too.
bool followed_ok(const Window& w, uint64_t after) {
    if (after >= w.end) return w.at_eof;
    const uint8_t c = w.data[after];
    return is_space(c) || is_delimiter(c);
}

// For "12 0 obj" at offset 0, p is 5: the generation 0 is found at 3 and the number 12 at 0, so
// objects[12] gets offset 0. The space required before the keyword also rules out "endobj".
void match_obj(const Window& w, uint64_t p, ObjectScan& scan) {
    if (p + 3 > w.end || !followed_ok(w, p + 3)) return;
    int64_t q = static_cast<int64_t>(p) - 1;
    if (q < static_cast<int64_t>(w.start) || !is_space(w.data[q])) return;
    q = skip_space_back(w, q);
    if (q < static_cast<int64_t>(w.start)) return;
    uint64_t generation = 0;
    const int64_t gen_first = digits_back(w, q, 5, generation);
    if (gen_first < 0 || generation > 65535) return;
    q = gen_first - 1;
    if (q < static_cast<int64_t>(w.start) || !is_space(w.data[q])) return;
    q = skip_space_back(w, q);
    if (q < static_cast<int64_t>(w.start)) return;
    uint64_t number = 0;
    const int64_t num_first = digits_back(w, q, 7, number);
    if (num_first < 0 || number < 1 || number > 8388607) return;
    // The digits may go on to the left of the window, so a number whose preceding byte cannot be
    // seen is dropped. At offset 0 nothing precedes it.
    if (num_first > 0) {
        if (num_first - 1 < static_cast<int64_t>(w.start)) return;
        const uint8_t before = w.data[num_first - 1];
        if (!is_space(before) && !is_delimiter(before)) return;
    }
    scan.objects[static_cast<int32_t>(number)] =
        ObjectScan::Entry{num_first, static_cast<int32_t>(generation)};
}

void match_trailer(const Window& w, uint64_t t, ObjectScan& scan) {
    if (t + 7 > w.end || std::memcmp(w.data + t, "trailer", 7) != 0) return;
    if (t > 0) {
        if (t - 1 < w.start) return;
        const uint8_t before = w.data[t - 1];
        if (!is_space(before) && !is_delimiter(before)) return;
    }
    if (!followed_ok(w, t + 7)) return;
    scan.trailer = static_cast<int64_t>(t);
}

}  // namespace

ObjectScan ObjectScan::run(const uint8_t* data, uint64_t size, IReadInterrupt* interrupt) {
    ObjectScan scan;
    uint64_t buf_start = 0, buf_end = 0, scan_pos = 0;
    for (;;) {
        if (interrupt && interrupt->ShouldInterrupt()) {
            scan.interrupted = true;
            break;
        }
        const uint64_t got = std::min(kStep, size - buf_end);
        buf_end += got;
        uint64_t scan_end;
        if (got == 0) {
            scan_end = buf_end;
        } else {
            // Holds back the last 8 bytes, room for "trailer" and the byte after it, until the
            // next pass. With 100 bytes of data the first pass searches up to 92 and the last one,
            // which adds nothing, does the rest.
            scan_end = buf_end - buf_start > kTail ? buf_end - kTail : buf_start;
        }
        const Window w{data, buf_start, buf_end, got == 0};
        if (scan_end > scan_pos) {
            const uint8_t* p = data + scan_pos;
            const uint8_t* stop = data + scan_end;
            while ((p = static_cast<const uint8_t*>(std::memchr(p, 'o', stop - p))) != nullptr) {
                const uint64_t at = p - data;
                if (at + 3 <= buf_end && p[1] == 'b' && p[2] == 'j') match_obj(w, at, scan);
                if (++p >= stop) break;
            }
            p = data + scan_pos;
            while ((p = static_cast<const uint8_t*>(std::memchr(p, 't', stop - p))) != nullptr) {
                if (p[0] == 't') match_trailer(w, p - data, scan);
                if (++p >= stop) break;
            }
            scan_pos = scan_end;
        }
        if (got == 0) break;
        // Keeps 256 bytes before the search position, so that match_obj can look back at a header
        // whose numbers lie in the range already searched. After a first full step scan_pos is
        // 1048568 and buf_start becomes 1048312.
        if (scan_pos - buf_start > kOverlap) buf_start = scan_pos - kOverlap;
    }
    // A partial table could hold old offsets of objects that are redefined further on.
    if (scan.interrupted) scan.objects.clear();
    return scan;
}

}  // namespace pdfimport
