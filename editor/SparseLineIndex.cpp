#include "editor/SparseLineIndex.h"

#include <algorithm>

#include "editor/platform/MappedPages.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace editor {
namespace {

constexpr unsigned kStepBits = 16;
constexpr unsigned kGroupBits = 6;
constexpr uint64_t kGroup = uint64_t{1} << kGroupBits;
// A large index keeps its lists in chunks of large pages: each 4 KiB page of fresh memory costs
// a fault, tens of microseconds on some virtual machines, which for the 36 MB of a 1 GiB file
// was more than the whole scan. Lists go into chunks once the index is expected to fill four,
// and the last chunk is cut to what the estimate says is left; a list longer than a quarter of a
// chunk keeps its own vector, so the room a chunk leaves at its end stays small too.
constexpr uint64_t kChunkBytes = platform::kLargePageBytes;
constexpr size_t kChunkEntries = kChunkBytes / sizeof(uint16_t);
constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kChunksBeforeUse = 4;

// Writes the low 16 bits of every offset to `low` and tells whether the offsets are strictly
// ascending. The table's thread runs this for every newline of a huge file, so it goes eight at
// a time.
bool narrow_ascending(const uint32_t* offsets, size_t n, uint16_t* low) {
    if (n == 0) return true;
    low[0] = static_cast<uint16_t>(offsets[0]);
    size_t i = 1;
    bool ascending = true;
#if defined(__SSE2__)
    // Unsigned order through the signed compare: flip the top bit of both sides.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i all = _mm_set1_epi32(-1);
    for (; i + 8 <= n; i += 8) {
        auto load = [&](size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + at));
        };
        __m128i a = load(i), b = load(i + 4);
        __m128i a_before = load(i - 1), b_before = load(i + 3);
        all = _mm_and_si128(all,
                            _mm_cmpgt_epi32(_mm_xor_si128(a, flip), _mm_xor_si128(a_before, flip)));
        all = _mm_and_si128(all,
                            _mm_cmpgt_epi32(_mm_xor_si128(b, flip), _mm_xor_si128(b_before, flip)));
        // Sign-extending the low halves makes the saturating pack exact.
        __m128i a16 = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
        __m128i b16 = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(low + i), _mm_packs_epi32(a16, b16));
    }
    ascending = _mm_movemask_epi8(all) == 0xFFFF;
#endif
    for (; i < n; ++i) {
        ascending &= offsets[i - 1] < offsets[i];
        low[i] = static_cast<uint16_t>(offsets[i]);
    }
    return ascending;
}

// Whether the 16-bit values ascend strictly; eight at a time where SSE2 is there.
bool ascending16(const uint16_t* v, size_t n) {
    size_t i = 1;
    if (n < 2) return true;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i all = _mm_set1_epi16(-1);
    for (; i + 8 <= n; i += 8) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i - 1));
        all = _mm_and_si128(all, _mm_cmpgt_epi16(_mm_xor_si128(now, flip), _mm_xor_si128(before, flip)));
    }
    if (_mm_movemask_epi8(all) != 0xFFFF) return false;
#endif
    bool ascending = true;
    for (; i < n; ++i) ascending &= v[i - 1] < v[i];
    return ascending;
}

}  // namespace

SparseLineIndex::SparseLineIndex() {
    reset(0, 0);
}

SparseLineIndex SparseLineIndex::from_blocks(uint64_t text_size, uint64_t block_size,
                                             std::vector<std::vector<uint32_t>> lists) {
    SparseLineIndex index;
    index.reset(text_size, block_size);
    uint64_t n = std::min<uint64_t>(lists.size(), index.block_count());
    for (uint64_t i = 0; i < n; ++i) index.store_block(i, std::move(lists[i]));
    return index;
}

void SparseLineIndex::reset(uint64_t text_size, uint64_t block_size) {
    text_size_ = text_size;
    block_size_ = block_size == 0 ? kDefaultLineBlockSize : block_size;
    uint64_t count = text_size_ / block_size_ + (text_size_ % block_size_ != 0 ? 1 : 0);
    blocks_.assign(count, {});
    block_done_.assign(count, 0);
    levels_.clear();
    for (uint64_t entries = count + 1;; entries = ((entries - 1) >> kGroupBits) + 1) {
        levels_.emplace_back(entries, 0);
        if (entries <= kGroup) break;
    }
    run_prefix_.clear();
    run_prefix_.reserve(count + 1);
    run_prefix_.push_back(0);
    known_ = 0;
    done_count_ = 0;
    complete_ = count == 0;
    leading_run_ = 0;
    add_newlines_.clear();
    backings_.clear();
    scanned_chunks_.clear();
    room_ = Room{};
    chunk_bytes_ = 0;
}

void SparseLineIndex::clear() {
    add_newlines_.clear();
    backings_.clear();
    scanned_chunks_.clear();
    room_ = Room{};
    chunk_bytes_ = 0;
    text_size_ = 0;
    block_size_ = 0;
    blocks_.clear();
    block_done_.clear();
    levels_.clear();
    run_prefix_.assign(1, 0);
    known_ = 0;
    done_count_ = 0;
    complete_ = false;
    leading_run_ = 0;
}

bool SparseLineIndex::store_block(uint64_t block, std::vector<uint32_t> offsets) {
    return store_block_view(block, offsets);
}

bool SparseLineIndex::store_block_view(uint64_t block, std::span<const uint32_t> offsets) {
    if (block >= blocks_.size() || block_done_[block] != 0) return false;
    uint64_t first = block * block_size_;
    uint64_t length = std::min(text_size_ - first, block_size_);
    // Converted as they arrive, in one pass that also checks the order the binary searches rely
    // on (strictly ascending, inside the block); the 32-bit list is released on return. The
    // table's thread stores every block of a huge file, so this runs once per newline.
    const size_t n = offsets.size();
    Block& stored = blocks_[block];
    stored = Block{};
    uint16_t* low = chunk_room(n);
    if (low == nullptr) {
        stored.owned.resize(n);
        low = stored.owned.data();
    }
    bool ascending = (n == 0 || offsets[n - 1] < length) && narrow_ascending(offsets.data(), n, low);
    if (!ascending) {
        if (stored.owned.empty() && n > 0) {
            // Nothing was taken from the chunk since: the room goes back.
            room_.at -= n;
            room_.left += n;
        }
        stored = Block{};
        return false;
    }
    if (stored.owned.empty()) stored.borrowed = {low, n};
    // Steps end with the last offset's, so a long block without newlines costs nothing.
    const uint64_t steps = n == 0 ? 0 : (uint64_t{offsets[n - 1]} >> kStepBits) + 1;
    stored.starts.resize(steps + 1);
    for (uint64_t step = 0; step < steps; ++step) {
        auto at = std::lower_bound(offsets.begin(), offsets.end(), step << kStepBits);
        stored.starts[step] = static_cast<uint32_t>(at - offsets.begin());
    }
    stored.starts[steps] = static_cast<uint32_t>(n);
    mark_stored(block);
    return true;
}

uint16_t* SparseLineIndex::chunk_room(size_t n) {
    if (n == 0 || n > kChunkEntries / 4) return nullptr;
    if (n > room_.left) {
        const uint64_t expected = estimated_newlines();
        if (expected * sizeof(uint16_t) < kChunksBeforeUse * kChunkBytes) return nullptr;
        // What is left to store by the estimate, with a sixteenth to spare.
        const uint64_t left = expected - std::min(expected, known_) + n;
        const uint64_t wanted = (left + left / 16) * sizeof(uint16_t);
        const uint64_t bytes =
            std::min(kChunkBytes, (wanted + kPageBytes - 1) / kPageBytes * kPageBytes);
        void* chunk = platform::map_large_pages(bytes);
        if (chunk == nullptr) return nullptr;
        backings_.emplace_back(chunk, [bytes](const void* p) {
            platform::unmap_large_pages(const_cast<void*>(p), bytes);
        });
        room_.at = static_cast<uint16_t*>(chunk);
        room_.left = bytes / sizeof(uint16_t);
        chunk_bytes_ += bytes;
    }
    uint16_t* at = room_.at;
    room_.at += n;
    room_.left -= n;
    return at;
}

SparseLineIndex::BlockSteps SparseLineIndex::block_steps(uint64_t block) const {
    if (block >= blocks_.size() || block_done_[block] == 0) return {};
    return {blocks_[block].low(), blocks_[block].starts};
}

bool SparseLineIndex::steps_fit(uint64_t block, std::span<const uint16_t> low,
                                const std::vector<uint32_t>& starts) const {
    if (block >= blocks_.size() || block_done_[block] != 0) return false;
    const uint64_t length = std::min(text_size_ - block * block_size_, block_size_);
    const size_t n = low.size();
    if (starts.empty() || starts.size() - 1 > (uint64_t{1} << (32 - kStepBits))) return false;
    const size_t steps = starts.size() - 1;
    if (starts[0] != 0 || starts[steps] != n) return false;
    if (n > 0) {
        // The last step holds the last offset, which lies inside the block.
        if (steps == 0 || starts[steps - 1] >= n) return false;
        if ((uint64_t{steps - 1} << kStepBits) + low[n - 1] >= length) return false;
    } else if (steps != 0) {
        return false;
    }
    for (size_t s = 0; s < steps; ++s) {
        if (starts[s] > starts[s + 1] || starts[s + 1] > n) return false;
        if (!ascending16(low.data() + starts[s], starts[s + 1] - starts[s])) return false;
    }
    return true;
}

bool SparseLineIndex::store_block_steps(uint64_t block, std::vector<uint16_t> low,
                                        std::vector<uint32_t> starts) {
    if (!steps_fit(block, low, starts)) return false;
    blocks_[block] = Block{std::move(low), {}, std::move(starts)};
    mark_stored(block);
    return true;
}

bool SparseLineIndex::store_block_steps(uint64_t block, std::span<const uint16_t> low,
                                        std::vector<uint32_t> starts,
                                        std::shared_ptr<const void> backing) {
    if (!steps_fit(block, low, starts)) return false;
    if (!low.empty()) {
        if (!backing) {
            blocks_[block] = Block{std::vector<uint16_t>(low.begin(), low.end()), {}, std::move(starts)};
            mark_stored(block);
            return true;
        }
        if (backings_.empty() || backings_.back() != backing) backings_.push_back(std::move(backing));
    }
    blocks_[block] = Block{{}, low, std::move(starts)};
    mark_stored(block);
    return true;
}

bool SparseLineIndex::scanned_fits(const ScannedLineBlock& scanned) const {
    const uint64_t block = scanned.block_;
    if (block >= blocks_.size() || block_done_[block] != 0) return false;
    // The scanner kept every offset below the length it scanned, in steps of the index's form;
    // the same cut makes them this block's.
    return scanned.block_size_ == block_size_ &&
           scanned.length_ == std::min(text_size_ - block * block_size_, block_size_);
}

void SparseLineIndex::keep_chunk(std::shared_ptr<const LineListChunk> chunk) {
    if (!chunk) return;
    // Scanners fill one chunk each at a time, so a chunk already held is among the last few taken.
    constexpr size_t kLookBack = 16;
    const size_t from = scanned_chunks_.size() - std::min(scanned_chunks_.size(), kLookBack);
    if (std::find(scanned_chunks_.begin() + static_cast<ptrdiff_t>(from), scanned_chunks_.end(),
                  chunk) == scanned_chunks_.end())
        scanned_chunks_.push_back(std::move(chunk));
}

bool SparseLineIndex::store_scanned(ScannedLineBlock scanned) {
    if (!scanned_fits(scanned)) return false;
    const uint64_t block = scanned.block_;
    Block& stored = blocks_[block];
    if (!scanned.owned_.empty()) {
        stored = Block{std::move(scanned.owned_), {}, std::move(scanned.starts_)};
    } else {
        stored = Block{{}, scanned.low_, std::move(scanned.starts_)};
        keep_chunk(std::move(scanned.chunk_));
    }
    mark_stored(block);
    return true;
}

bool SparseLineIndex::store_scanned(std::shared_ptr<const ScannedLineBlock> scanned) {
    if (!scanned || !scanned_fits(*scanned)) return false;
    const uint64_t block = scanned->block_;
    // Only the step starts are copied: a few entries per block.
    blocks_[block] = Block{{}, scanned->low_, scanned->starts_};
    if (!scanned->owned_.empty()) {
        // A list of its own stays in the shared block, which the index then holds.
        backings_.push_back(std::move(scanned));
    } else {
        keep_chunk(scanned->chunk_);
    }
    mark_stored(block);
    return true;
}

uint64_t SparseLineIndex::chunk_bytes() const {
    std::vector<const LineListChunk*> distinct;
    distinct.reserve(scanned_chunks_.size());
    for (const auto& chunk : scanned_chunks_) distinct.push_back(chunk.get());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    uint64_t bytes = chunk_bytes_;
    for (const LineListChunk* chunk : distinct) bytes += chunk->bytes();
    return bytes;
}

void SparseLineIndex::mark_stored(uint64_t block) {
    const uint64_t n = blocks_[block].low().size();
    block_done_[block] = 1;
    ++done_count_;
    known_ += n;
    uint64_t i = block;
    for (std::vector<uint64_t>& level : levels_) {
        const uint64_t group_end = std::min<uint64_t>(level.size(), (i | (kGroup - 1)) + 1);
        for (uint64_t j = i + 1; j < group_end; ++j) level[j] += n;
        i >>= kGroupBits;
    }
    // Each block joins the run once, so extending it costs one step per block over all stores.
    while (leading_run_ < blocks_.size() && block_done_[leading_run_] != 0) {
        run_prefix_.push_back(run_prefix_.back() + block_newlines(leading_run_));
        ++leading_run_;
    }
    complete_ = done_count_ == blocks_.size();
}

void SparseLineIndex::index_all(std::span<const unsigned char> text) {
    reset(text.size(), block_size_);
    for (uint64_t i = 0; i < blocks_.size(); ++i) {
        uint64_t first = i * block_size_;
        uint64_t length = std::min<uint64_t>(text.size() - first, block_size_);
        store_block(i, newline_offsets(text.subspan(first, length)));
    }
}

void SparseLineIndex::record_add_newlines(std::span<const unsigned char> text, uint64_t start) {
    for (uint32_t o : newline_offsets(text)) add_newlines_.push_back(start + o);
}

uint64_t SparseLineIndex::rank(uint64_t block, uint64_t relative) const {
    const Block& b = blocks_[block];
    uint64_t step = relative >> kStepBits;
    const std::span<const uint16_t> low = b.low();
    if (step + 1 >= b.starts.size()) return low.size();
    auto lo = low.begin() + b.starts[step];
    auto hi = low.begin() + b.starts[step + 1];
    auto at = std::lower_bound(lo, hi, static_cast<uint16_t>(relative));
    return b.starts[step] + static_cast<uint64_t>(at - lo);
}

uint64_t SparseLineIndex::select(uint64_t block, uint64_t r) const {
    const Block& b = blocks_[block];
    auto above = std::upper_bound(b.starts.begin(), b.starts.end(), r);
    auto step = static_cast<uint64_t>(above - b.starts.begin()) - 1;
    return block_first(block) + (step << kStepBits) + b.low()[r];
}

uint64_t SparseLineIndex::newlines_before_block(uint64_t b) const {
    if (b <= leading_run_) return run_prefix_[b];
    uint64_t sum = 0;
    for (const std::vector<uint64_t>& level : levels_) {
        sum += level[b];
        b >>= kGroupBits;
    }
    return sum;
}

std::pair<uint64_t, uint64_t> SparseLineIndex::block_of_newline(uint64_t c) const {
    if (c < run_prefix_.back()) {
        auto above = std::upper_bound(run_prefix_.begin(), run_prefix_.end(), c);
        const auto b = static_cast<uint64_t>(above - run_prefix_.begin()) - 1;
        return {b, run_prefix_[b]};
    }
    // From the top level down: in each group the last entry at most what is left of c.
    uint64_t at = 0, before = 0;
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
        const uint64_t first = at << kGroupBits;
        const auto lo = level->begin() + static_cast<ptrdiff_t>(first);
        const auto hi = level->begin() +
                        static_cast<ptrdiff_t>(std::min<uint64_t>(level->size(), first + kGroup));
        const auto above = std::upper_bound(lo, hi, c - before);
        at = first + static_cast<uint64_t>(above - lo) - 1;
        before += (*level)[at];
    }
    return {at, before};
}

uint64_t SparseLineIndex::base_newlines_before(uint64_t offset) const {
    uint64_t b = offset / block_size_;
    if (b >= blocks_.size()) return known_;
    uint64_t count = newlines_before_block(b);
    if (block_done_[b] != 0) count += rank(b, offset - block_first(b));
    return count;
}

uint64_t SparseLineIndex::count_newlines(BufferKind buffer, uint64_t start, uint64_t length) const {
    if (length == 0) return 0;
    uint64_t end = start + length;
    if (buffer == BufferKind::Add) {
        const auto& list = add_newlines_;
        auto lo = std::lower_bound(list.begin(), list.end(), start);
        // Offsets are distinct, so at most `length` of them lie in the range: the second search
        // stays near the first, where the list is already in cache.
        auto limit = lo + static_cast<ptrdiff_t>(
                              std::min<uint64_t>(length, static_cast<uint64_t>(list.end() - lo)));
        auto hi = std::lower_bound(lo, limit, end);
        return static_cast<uint64_t>(hi - lo);
    }
    if (blocks_.empty()) return 0;
    // Whole blocks in between come from the prefix sums; only the two ends are searched.
    return base_newlines_before(end) - base_newlines_before(start);
}

std::optional<uint64_t> SparseLineIndex::nth_newline(BufferKind buffer, uint64_t start,
                                                     uint64_t length, uint64_t n) const {
    if (length == 0) return std::nullopt;
    uint64_t end = start + length;
    if (buffer == BufferKind::Add) {
        auto first = std::lower_bound(add_newlines_.begin(), add_newlines_.end(), start);
        uint64_t j = static_cast<uint64_t>(first - add_newlines_.begin()) + n;
        if (j < add_newlines_.size() && add_newlines_[j] < end) return add_newlines_[j];
        return std::nullopt;
    }
    if (blocks_.empty()) return std::nullopt;
    uint64_t c = base_newlines_before(start) + n;
    if (c >= known_) return std::nullopt;
    const auto [b, before] = block_of_newline(c);
    const uint64_t r = c - before;
    if (b >= blocks_.size() || block_done_[b] == 0 || r >= block_newlines(b)) return std::nullopt;
    uint64_t at = select(b, r);
    if (at < end) return at;
    return std::nullopt;
}

uint64_t SparseLineIndex::estimated_newlines() const {
    uint64_t known = known_newlines();
    if (complete_ || done_count_ == 0) return known;
    uint64_t covered = std::min(text_size_, done_count_ * block_size_);
    if (covered == 0) return known;
    double density = static_cast<double>(known) / static_cast<double>(covered);
    return known + static_cast<uint64_t>(static_cast<double>(text_size_ - covered) * density);
}

uint64_t SparseLineIndex::line_of(uint64_t offset) const {
    if (blocks_.empty()) return 0;
    uint64_t k = leading_run_;
    if (offset > k * block_size_) {
        if (text_size_ == 0) return 0;
        double fraction = static_cast<double>(offset) / static_cast<double>(text_size_);
        return static_cast<uint64_t>(static_cast<double>(estimated_newlines() + 1) * fraction);
    }
    uint64_t b = std::min(k, offset / block_size_);
    uint64_t line = run_prefix_[b];
    if (b < blocks_.size() && block_done_[b] != 0) line += rank(b, offset - block_first(b));
    return line;
}

std::optional<uint64_t> SparseLineIndex::exact_line_start(uint64_t line) const {
    if (line == 0) return 0;
    uint64_t k = leading_run_;
    uint64_t m = line - 1;
    if (k == 0 || m >= run_prefix_[k]) return std::nullopt;
    // Inside the leading run every block is stored, so prefix sums name the block directly.
    auto above = std::upper_bound(run_prefix_.begin(), run_prefix_.end(), m);
    uint64_t b = static_cast<uint64_t>(above - run_prefix_.begin()) - 1;
    return select(b, m - run_prefix_[b]) + 1;
}

uint64_t SparseLineIndex::estimate_line_start(uint64_t line) const {
    if (text_size_ == 0) return 0;
    double fraction = static_cast<double>(line) / static_cast<double>(estimated_newlines() + 1);
    double at = fraction * static_cast<double>(text_size_);
    if (at >= static_cast<double>(text_size_)) return text_size_;
    return std::min(text_size_, static_cast<uint64_t>(at));
}

std::vector<uint32_t> SparseLineIndex::block_offsets(uint64_t block) const {
    if (block >= blocks_.size() || block_done_[block] == 0) return {};
    const Block& b = blocks_[block];
    return line_offsets_of_steps(b.low(), b.starts);
}

bool SparseLineIndex::block_stored(uint64_t block) const {
    return block < blocks_.size() && block_done_[block] != 0;
}

}  // namespace editor
