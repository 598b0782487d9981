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
// Entries written past the last real one by the unconditional stores of emit() and of the
// AVX-512 loop, which stores up to 64 per 64-byte step.
constexpr size_t kSlack = 64;
// Bytes a scan of a file reads per call: the copy is still in the core's own cache when the
// scan reads it, and a thread started for one job maps few fresh pages for its buffer.
constexpr size_t kReadChunk = 262'144;

// A per-thread output area that keeps its size between calls, so a block scan neither grows a
// vector entry by entry nor zero-fills one; the result is copied out at its exact size.
template <typename T>
struct ScratchOf {
    std::unique_ptr<T[]> data;
    size_t capacity = 0;

    T* room_for(size_t used, size_t more) {
        if (used + more <= capacity) return data.get();
        size_t grown = std::max(used + more, capacity * 2);
        auto bigger = std::make_unique_for_overwrite<T[]>(grown);
        if (used > 0) std::memcpy(bigger.get(), data.get(), used * sizeof(T));
        data = std::move(bigger);
        capacity = grown;
        return data.get();
    }
};
using Scratch = ScratchOf<uint32_t>;

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

ScratchOf<uint16_t>& step_scratch() {
    thread_local ScratchOf<uint16_t> s;
    return s;
}

unsigned char* read_buffer() {
    thread_local auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kReadChunk);
    return buffer.get();
}

// Writes base + position of every set bit of m at w and returns the end. The first four are
// stored whether or not they exist (a bit-count branch would miss on most 64-byte steps); the
// caller leaves kSlack entries of room.
// T is the output width: 32-bit offsets, or 16-bit ones inside a 64 KiB step.
template <typename T>
[[gnu::always_inline]] inline T* emit(T* w, uint64_t m, uint32_t base) {
    constexpr uint64_t kTop = uint64_t{1} << 63;  // keeps ctz defined once m runs out
    const int count = __builtin_popcountll(m);
    for (int k = 0; k < 4; ++k) {
        w[k] = static_cast<T>(base + static_cast<uint32_t>(__builtin_ctzll(m | kTop)));
        m &= m - 1;
    }
    if (count > 4) {
        T* p = w + 4;
        while (m != 0) {
            *p++ = static_cast<T>(base + static_cast<uint32_t>(__builtin_ctzll(m)));
            m &= m - 1;
        }
    }
    return w + count;
}

template <typename T>
T* scan_portable(const unsigned char* p, size_t len, uint32_t base, T* w) {
    const unsigned char* end = p + len;
    const unsigned char* at = p;
    while (at < end) {
        const void* hit = std::memchr(at, '\n', static_cast<size_t>(end - at));
        if (hit == nullptr) break;
        const auto* h = static_cast<const unsigned char*>(hit);
        *w++ = static_cast<T>(base + static_cast<uint32_t>(h - p));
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
template <typename T>
T* scan_sse2(const unsigned char* p, size_t len, uint32_t base, T* w) {
    for (size_t i = 0; i < len; i += 64)
        w = emit(w, mask_sse2(p + i), base + static_cast<uint32_t>(i));
    return w;
}

template <typename T>
[[gnu::target("avx2,bmi,popcnt")]] T* scan_avx2(const unsigned char* p, size_t len, uint32_t base,
                                                T* w) {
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

// GCC 12's AVX-512 headers fill unused parts of results from an "undefined" value that its
// own analysis then reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen offsets from lane K of the byte positions `at`, widened and moved up by `base`.
template <int K, typename T>
[[gnu::target("avx512f,avx512bw,avx512vbmi2"), gnu::always_inline]] inline void store_lane(
    T* w, __m512i at, __m512i base) {
    __m128i lane;
    if constexpr (K == 0) {
        lane = _mm512_castsi512_si128(at);
    } else {
        lane = _mm512_extracti32x4_epi32(at, K);
    }
    if constexpr (sizeof(T) == 2) {
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(w),
            _mm256_add_epi16(_mm256_cvtepu8_epi16(lane), _mm512_castsi512_si256(base)));
    } else {
        _mm512_storeu_si512(w, _mm512_add_epi32(_mm512_cvtepu8_epi32(lane), base));
    }
}

// The positions of a step's newlines are packed into one register by a byte compress, so the
// loop has no per-newline work: a 64-byte step with up to 16 newlines costs one store.
template <typename T>
[[gnu::target("avx512f,avx512bw,avx512vbmi2,bmi,popcnt")]] T* scan_avx512(const unsigned char* p,
                                                                          size_t len, uint32_t base,
                                                                          T* w) {
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i positions = _mm512_set_epi8(
        63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
        40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
        17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i at_base = sizeof(T) == 2 ? _mm512_set1_epi16(static_cast<short>(base))
                                     : _mm512_set1_epi32(static_cast<int>(base));
    const __m512i step = sizeof(T) == 2 ? _mm512_set1_epi16(64) : _mm512_set1_epi32(64);
    for (size_t i = 0; i < len; i += 64) {
        prefetch_ahead(p, i);
        const uint64_t m = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + i), newline);
        const __m512i at = _mm512_maskz_compress_epi8(m, positions);
        const int count = __builtin_popcountll(m);
        store_lane<0>(w, at, at_base);
        if (count > 16) {
            store_lane<1>(w + 16, at, at_base);
            store_lane<2>(w + 32, at, at_base);
            store_lane<3>(w + 48, at, at_base);
        }
        w += count;
        at_base =
            sizeof(T) == 2 ? _mm512_add_epi16(at_base, step) : _mm512_add_epi32(at_base, step);
    }
    return w;
}

#pragma GCC diagnostic pop

bool cpu_has_avx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    }();
    return has;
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
template <typename T>
T* scan_run(NewlineScanPath path, const unsigned char* p, size_t len, uint32_t base, T* w) {
    if (path == NewlineScanPath::Portable) return scan_portable(p, len, base, w);
#if defined(QEL_NEWLINE_SCAN_X86)
    auto run = path == NewlineScanPath::Avx512 ? scan_avx512<T>
               : path == NewlineScanPath::Avx2 ? scan_avx2<T>
                                               : scan_sse2<T>;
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
    if (cpu_has_avx512()) return NewlineScanPath::Avx512;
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
        case NewlineScanPath::Avx512:
            return cpu_has_avx512();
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

// Reads the mapped span through its file in chunks and hands each to `scan(data, size, at, used)`,
// which returns the entries used so far; returns the last count.
template <typename Scan>
size_t read_through_file(std::span<const unsigned char> mapped, const platform::ReadHandle& file,
                         uint64_t offset, Scan scan) {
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
            return scan(rest.data(), rest.size(), at, used);
        }
        used = scan(buffer, static_cast<size_t>(got), at, used);
        // A file cut short behind the mapping reads as zeros there, which hold no newline.
        if (static_cast<size_t>(got) < len) break;
    }
    return used;
}

// Scans the bytes into the thread's scratch and returns the entry count.
size_t scan_file(Scratch& out, std::span<const unsigned char> mapped,
                 const platform::ReadHandle& file, uint64_t offset) {
    const NewlineScanPath path = best_newline_scan_path();
    return read_through_file(mapped, file, offset,
                             [&](const unsigned char* data, size_t size, size_t at, size_t used) {
                                 return scan_into(out, path, data, size, at, used);
                             });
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

namespace {

// The line index keeps offsets in steps of this many bytes; the scan runs are the same length.
constexpr size_t kStep = 65'536;
static_assert(kRun == kStep && kReadChunk % kStep == 0);

// Scans n bytes that start at a step boundary of the block into 16-bit offsets inside their
// steps, appending at `used` entries of the scratch and the count before each step to `starts`;
// returns the new count.
size_t scan_steps_into(ScratchOf<uint16_t>& out, NewlineScanPath path, const unsigned char* bytes,
                       size_t n, size_t used, std::vector<uint32_t>& starts) {
    for (size_t done = 0; done < n; done += kStep) {
        const size_t len = std::min(kStep, n - done);
        starts.push_back(static_cast<uint32_t>(used));
        uint16_t* w = out.room_for(used, len + kSlack) + used;
        used += static_cast<size_t>(scan_run<uint16_t>(path, bytes + done, len, 0, w) - w);
    }
    return used;
}

// Steps end with the last offset's, and the count follows them.
std::span<const uint16_t> finish_steps(ScratchOf<uint16_t>& out, size_t used,
                                       std::vector<uint32_t>& starts) {
    while (!starts.empty() && starts.back() == used) starts.pop_back();
    starts.push_back(static_cast<uint32_t>(used));
    return {out.data.get(), used};
}

ScratchOf<uint16_t>& fresh_step_scratch() {
    ScratchOf<uint16_t>& out = step_scratch();
    if (out.capacity > kKeptScratch) out = ScratchOf<uint16_t>{};
    return out;
}

}  // namespace

std::span<const uint16_t> newline_steps_with(NewlineScanPath path,
                                             std::span<const unsigned char> bytes,
                                             std::vector<uint32_t>& starts) {
    ScratchOf<uint16_t>& out = fresh_step_scratch();
    starts.clear();
    const size_t used = scan_steps_into(out, path, bytes.data(), bytes.size(), 0, starts);
    return finish_steps(out, used, starts);
}

std::span<const uint16_t> newline_steps_of_file(std::span<const unsigned char> mapped,
                                                const platform::ReadHandle* file, uint64_t offset,
                                                std::vector<uint32_t>& starts) {
    if (file == nullptr) {
        prefault_for_scan(mapped.data(), mapped.size());
        return newline_steps_with(best_newline_scan_path(), mapped, starts);
    }
    ScratchOf<uint16_t>& out = fresh_step_scratch();
    starts.clear();
    const NewlineScanPath path = best_newline_scan_path();
    const size_t used = read_through_file(
        mapped, *file, offset, [&](const unsigned char* data, size_t size, size_t, size_t used) {
            return scan_steps_into(out, path, data, size, used, starts);
        });
    return finish_steps(out, used, starts);
}

}  // namespace editor
