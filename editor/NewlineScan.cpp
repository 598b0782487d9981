#include "editor/NewlineScan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "editor/SparseLineIndex.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/MappedPages.h"

#if defined(__x86_64__) || defined(__i386__)
#define QEL_NEWLINE_SCAN_X86 1
#include <immintrin.h>
#endif

namespace editor {
namespace {

// Bytes scanned between two checks of the output room; a multiple of 64.
constexpr size_t kRun = 65'536;
// How far ahead of the scan the next lines are asked for. The hardware prefetcher alone keeps
// too few lines in flight for a loop this short, so a scan from memory would run at half speed.
constexpr size_t kPrefetchAhead = 2048;
// Output entries a thread keeps between scans: room for a default-sized block of nothing but
// newlines. Longer spans give their room back rather than pin it for the thread's life.
constexpr size_t kKeptScratch = kDefaultLineBlockSize + kRun;
// Entries written past the last real one by the unconditional stores of emit().
constexpr size_t kSlack = 4;
// Bytes a scan of a file reads per call: the copy is still in the core's own cache when the
// scan reads it, and a thread started for one job maps few fresh pages for its buffer.
constexpr size_t kReadChunk = 262'144;

// A per-thread output area that keeps its size between calls, so a block scan neither grows a
// vector entry by entry nor zero-fills one; the result is copied out at its exact size.
struct Scratch {
    std::unique_ptr<uint32_t[]> data;
    size_t capacity = 0;

    uint32_t* room_for(size_t used, size_t more) {
        if (used + more <= capacity) return data.get();
        size_t grown = std::max(used + more, capacity * 2);
        auto bigger = std::make_unique_for_overwrite<uint32_t[]>(grown);
        if (used > 0) std::memcpy(bigger.get(), data.get(), used * sizeof(uint32_t));
        data = std::move(bigger);
        capacity = grown;
        return data.get();
    }
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

unsigned char* read_buffer() {
    thread_local auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadChunk);
    return buffer.get();
}

// Writes base + position of every set bit of m at w and returns the end. The first four are
// stored whether or not they exist (a bit-count branch would miss on most 64-byte steps); the
// caller leaves kSlack entries of room.
[[gnu::always_inline]] inline uint32_t* emit(uint32_t* w, uint64_t m, uint32_t base) {
    constexpr uint64_t kTop = uint64_t{1} << 63;  // keeps ctz defined once m runs out
    const int count = __builtin_popcountll(m);
    for (int k = 0; k < 4; ++k) {
        w[k] = base + static_cast<uint32_t>(__builtin_ctzll(m | kTop));
        m &= m - 1;
    }
    if (count > 4) {
        uint32_t* p = w + 4;
        while (m != 0) {
            *p++ = base + static_cast<uint32_t>(__builtin_ctzll(m));
            m &= m - 1;
        }
    }
    return w + count;
}

uint32_t* scan_portable(const unsigned char* p, size_t len, uint32_t base, uint32_t* w) {
    const unsigned char* end = p + len;
    const unsigned char* at = p;
    while (at < end) {
        const void* hit = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (hit == nullptr) break;
        const auto* h = static_cast<const unsigned char*>(hit);
        *w++ = base + static_cast<uint32_t>(h - p);
        at = h + 1;
    }
    return w;
}

#if defined(QEL_NEWLINE_SCAN_X86)

// A prefetch never faults, so asking for bytes past the span is harmless; the address is
// formed as an integer because a pointer past the span would not be valid.
[[gnu::always_inline]] inline void prefetch_ahead(const unsigned char* p, size_t i) {
    auto at = reinterpret_cast<uintptr_t>(p) + i + kPrefetchAhead;
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
}

[[gnu::always_inline]] inline uint64_t mask_sse2(const unsigned char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    const auto* v = reinterpret_cast<const __m128i*>(p);
    auto m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), newline)));
    auto m1 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), newline)));
    auto m2 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), newline)));
    auto m3 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 3), newline)));
    return m0 | (uint64_t{m1} << 16) | (uint64_t{m2} << 32) | (uint64_t{m3} << 48);
}

// len is a multiple of 64.
uint32_t* scan_sse2(const unsigned char* p, size_t len, uint32_t base, uint32_t* w) {
    for (size_t i = 0; i < len; i += 64)
        w = emit(w, mask_sse2(p + i), base + static_cast<uint32_t>(i));
    return w;
}

[[gnu::target("avx2,bmi,popcnt")]] uint32_t* scan_avx2(const unsigned char* p, size_t len,
                                                       uint32_t base, uint32_t* w) {
    const __m256i newline = _mm256_set1_epi8('\n');
    for (size_t i = 0; i < len; i += 64) {
        prefetch_ahead(p, i);
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        auto lo = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(v), newline)));
        auto hi = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), newline)));
        w = emit(w, lo | (uint64_t{hi} << 32), base + static_cast<uint32_t>(i));
    }
    return w;
}

bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("popcnt");
    }();
    return has;
}

#endif

// Whole 64-byte steps go through the vector loop; the rest is copied into a zeroed step so
// the same loop finishes it without reading past the span.
uint32_t* scan_run(NewlineScanPath path, const unsigned char* p, size_t len, uint32_t base,
                   uint32_t* w) {
    if (path == NewlineScanPath::Portable) return scan_portable(p, len, base, w);
#if defined(QEL_NEWLINE_SCAN_X86)
    auto run = path == NewlineScanPath::Avx2 ? scan_avx2 : scan_sse2;
    size_t body = len & ~size_t{63};
    w = run(p, body, base, w);
    if (body < len) {
        alignas(64) unsigned char tail[64] = {};
        std::memcpy(tail, p + body, len - body);
        w = run(tail, 64, base + static_cast<uint32_t>(body), w);
    }
    return w;
#else
    return scan_portable(p, len, base, w);
#endif
}

// A scan of a large span maps its pages in one call first.
void prefault_for_scan(const unsigned char* data, uint64_t length) {
    // Below a few pages the faults cost less than the call.
    constexpr uint64_t kWorthIt = 262'144;
    if (length >= kWorthIt) platform::prefault_mapped_pages(data, length);
}

}  // namespace

NewlineScanPath best_newline_scan_path() {
#if defined(QEL_NEWLINE_SCAN_X86)
    return cpu_has_avx2() ? NewlineScanPath::Avx2 : NewlineScanPath::Sse2;
#else
    return NewlineScanPath::Portable;
#endif
}

bool newline_scan_path_available(NewlineScanPath path) {
    switch (path) {
        case NewlineScanPath::Portable:
            return true;
#if defined(QEL_NEWLINE_SCAN_X86)
        case NewlineScanPath::Sse2:
            return true;
        case NewlineScanPath::Avx2:
            return cpu_has_avx2();
#endif
        default:
            return false;
    }
}

namespace {

// Scans bytes that start `at` bytes into the span, appending at `used` entries of the scratch;
// returns the new count.
size_t scan_into(Scratch& out, NewlineScanPath path, const unsigned char* bytes, size_t n,
                 size_t at, size_t used) {
    for (size_t done = 0; done < n; done += kRun) {
        const size_t len = std::min(kRun, n - done);
        uint32_t* w = out.room_for(used, len + kSlack) + used;
        uint32_t* end = scan_run(path, bytes + done, len, static_cast<uint32_t>(at + done), w);
        used += static_cast<size_t>(end - w);
    }
    return used;
}

// The scratch's first `used` entries into `result`, giving back an outsized scratch. A list
// reused block after block grows with some room to spare, so that a block a little longer than
// the last does not cost it fresh memory again.
void take_out(Scratch& out, size_t used, std::vector<uint32_t>& result, bool reused) {
    if (reused && result.capacity() < used) {
        result.clear();
        result.reserve(used + used / 8);
    }
    result.assign(out.data.get(), out.data.get() + used);
    if (out.capacity > kKeptScratch) out = Scratch{};
}

}  // namespace

std::vector<uint32_t> newline_offsets_with(NewlineScanPath path,
                                           std::span<const unsigned char> bytes) {
    Scratch& out = scratch();
    const size_t used = scan_into(out, path, bytes.data(), bytes.size(), 0, 0);
    std::vector<uint32_t> result;
    take_out(out, used, result, false);
    return result;
}

std::vector<uint32_t> newline_offsets(std::span<const unsigned char> bytes) {
    prefault_for_scan(bytes.data(), bytes.size());
    return newline_offsets_with(best_newline_scan_path(), bytes);
}

namespace {

// Scans the bytes into the thread's scratch and returns the entry count.
size_t scan_file(Scratch& out, std::span<const unsigned char> mapped,
                 const platform::ReadHandle& file, uint64_t offset) {
    const NewlineScanPath path = best_newline_scan_path();
    unsigned char* buffer = read_buffer();
    const size_t n = mapped.size();
    size_t used = 0;
    for (size_t at = 0; at < n; at += kReadChunk) {
        const size_t len = std::min(kReadChunk, n - at);
        const int64_t got = platform::read_at(file, offset + at, buffer, len);
        if (got < 0) {
            // The mapping still holds the bytes (its guard turns a vanished page into zeros).
            const auto rest = mapped.subspan(at);
            prefault_for_scan(rest.data(), rest.size());
            return scan_into(out, path, rest.data(), rest.size(), at, used);
        }
        used = scan_into(out, path, buffer, static_cast<size_t>(got), at, used);
        // A file cut short behind the mapping reads as zeros there, which hold no newline.
        if (static_cast<size_t>(got) < len) break;
    }
    return used;
}

}  // namespace

void newline_offsets_of_file(std::span<const unsigned char> mapped, const platform::ReadHandle& file,
                             uint64_t offset, std::vector<uint32_t>& out) {
    Scratch& scratch_area = scratch();
    take_out(scratch_area, scan_file(scratch_area, mapped, file, offset), out, true);
}

std::vector<uint32_t> newline_offsets_of_file(std::span<const unsigned char> mapped,
                                              const platform::ReadHandle& file, uint64_t offset) {
    Scratch& scratch_area = scratch();
    std::vector<uint32_t> result;
    take_out(scratch_area, scan_file(scratch_area, mapped, file, offset), result, false);
    return result;
}

}  // namespace editor
