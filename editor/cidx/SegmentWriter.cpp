#include "editor/cidx/SegmentWriter.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "editor/AtomicFile.h"
#include "editor/ByteFormat.h"

namespace editor::cidx {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the in-memory tables are written as little-endian images");

constexpr size_t kBufferSize = size_t{1} << 20;
constexpr size_t kCancelStep = size_t{1} << 20;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

uint64_t varint_length(uint64_t v) {
    uint64_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// The key and block tables planned from the sorted pairs.
struct PostingPlan {
    std::vector<uint32_t> key_buckets = std::vector<uint32_t>(kKeyBucketEntries, 0);
    std::vector<unsigned char> key_low_bytes;
    std::vector<uint32_t> key_counts;
    std::vector<uint32_t> key_blocks;
    std::vector<uint32_t> block_first;
    std::vector<uint64_t> block_offsets;
    uint64_t deltas_size = 0;
};

bool plan_postings(std::span<const uint64_t> pairs, uint64_t file_count,
                   const std::atomic<bool>* cancel, PostingPlan& plan) {
    uint64_t previous = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i % kCancelStep == 0 && cancelled(cancel)) return false;
        const uint64_t pair = pairs[i];
        const uint64_t key = pair >> 32;
        const uint64_t file = pair & 0xFFFFFFFFu;
        if (key >= kMaxSegmentKeys || file >= file_count) return false;
        if (i > 0 && pair <= previous) return false;
        bool new_block = false;
        if (i == 0 || key != previous >> 32) {
            plan.key_low_bytes.push_back(static_cast<unsigned char>(key & 0xFF));
            ++plan.key_buckets[(key >> 8) + 1];
            plan.key_counts.push_back(0);
            plan.key_blocks.push_back(static_cast<uint32_t>(plan.block_first.size()));
            new_block = true;
        } else if (plan.key_counts.back() % kPostingBlockSize == 0) {
            new_block = true;
        } else {
            plan.deltas_size += varint_length(file - (previous & 0xFFFFFFFFu));
        }
        if (new_block) {
            if (plan.block_first.size() >= kMaxSegmentBlocks) return false;
            plan.block_first.push_back(static_cast<uint32_t>(file));
            plan.block_offsets.push_back(plan.deltas_size);
        }
        ++plan.key_counts.back();
        previous = pair;
    }
    for (size_t b = 1; b < kKeyBucketEntries; ++b) plan.key_buckets[b] += plan.key_buckets[b - 1];
    plan.key_blocks.push_back(static_cast<uint32_t>(plan.block_first.size()));
    plan.block_offsets.push_back(plan.deltas_size);
    return true;
}

// Streams bytes into the atomic file: small writes gather in a buffer, a run of 1 MiB or more
// goes straight through once the buffer is flushed.
class BufferedOutput {
  public:
    explicit BufferedOutput(AtomicFile& file) : file_(file) { buffer_.reserve(kBufferSize); }

    void write(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        written_ += size;
        if (size >= kBufferSize) {
            flush();
            ok_ = file_.write(std::span<const unsigned char>(bytes, size)) && ok_;
            return;
        }
        if (buffer_.size() + size > kBufferSize) flush();
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    template <typename T>
    void write_vector(const std::vector<T>& v) {
        write(v.data(), v.size() * sizeof(T));
    }
    void write_u64(uint64_t v) { write(&v, sizeof v); }
    void pad_to(uint64_t offset) {
        static constexpr std::array<unsigned char, 8> zeros{};
        if (offset > written_) write(zeros.data(), static_cast<size_t>(offset - written_));
    }
    void flush() {
        if (!buffer_.empty()) ok_ = file_.write(std::span<const unsigned char>(buffer_)) && ok_;
        buffer_.clear();
    }
    uint64_t written() const { return written_; }
    bool ok() const { return ok_; }

  private:
    AtomicFile& file_;
    std::vector<unsigned char> buffer_;
    uint64_t written_ = 0;
    bool ok_ = true;
};

// Section 6 again from the pairs: the difference to the previous file for every pair that does
// not open a block.
bool write_deltas(BufferedOutput& out, std::span<const uint64_t> pairs,
                  const std::atomic<bool>* cancel) {
    uint64_t in_key = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i % kCancelStep == 0 && i > 0 && cancelled(cancel)) return false;
        const uint64_t pair = pairs[i];
        if (i == 0 || (pair >> 32) != (pairs[i - 1] >> 32)) in_key = 0;
        if (in_key % kPostingBlockSize != 0) {
            uint64_t delta = (pair & 0xFFFFFFFFu) - (pairs[i - 1] & 0xFFFFFFFFu);
            unsigned char bytes[kMaxVarintBytes];
            size_t n = 0;
            while (delta >= 0x80) {
                bytes[n++] = static_cast<unsigned char>(delta | 0x80);
                delta >>= 7;
            }
            bytes[n++] = static_cast<unsigned char>(delta);
            out.write(bytes, n);
        }
        ++in_key;
    }
    return true;
}

}  // namespace

bool write_segment(const std::filesystem::path& target, std::span<const uint64_t> pairs,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals) {
    if (files.size() > kMaxSegmentFiles) return false;
    const uint64_t file_count = files.size();
    std::vector<uint32_t> path_offsets;
    std::vector<uint64_t> text_offsets;
    path_offsets.reserve(file_count + 1);
    text_offsets.reserve(file_count + 1);
    uint64_t path_total = 0;
    uint64_t text_total = 0;
    for (const PendingFile& f : files) {
        if (!is_storable_relative_path(f.path)) return false;
        path_offsets.push_back(static_cast<uint32_t>(path_total));
        text_offsets.push_back(text_total);
        path_total += f.path.size();
        text_total += f.text.size();
        if (path_total > 0xFFFFFFFFu) return false;
    }
    path_offsets.push_back(static_cast<uint32_t>(path_total));
    text_offsets.push_back(text_total);

    PostingPlan plan;
    if (!plan_postings(pairs, file_count, cancel, plan) || cancelled(cancel)) return false;
    const uint64_t keys = plan.key_counts.size();
    const uint64_t blocks = plan.block_first.size();

    std::array<SectionEntry, kSectionCount> sections{};
    uint64_t end = kSegmentHeaderSize;
    for (size_t s = 0; s < kSectionCount; ++s) {
        const auto fixed = fixed_section_size(s, file_count, keys, blocks);
        uint64_t size = 0;
        if (fixed) {
            size = *fixed;
        } else if (s == kDeltas) {
            size = plan.deltas_size;
        } else if (s == kPathBytes) {
            size = path_total;
        } else {
            size = text_total;
        }
        const uint64_t offset = (end + 7) / 8 * 8;
        sections[s] = {offset, size};
        end = offset + size;
    }

    std::string header(kSegmentMagic);
    append_u32_le(header, kSegmentVersion);
    append_u32_le(header, kPostingBlockSize);
    append_u32_le(header, static_cast<uint32_t>(file_count));
    append_u32_le(header, static_cast<uint32_t>(keys));
    append_u64_le(header, pairs.size());
    append_u64_le(header, blocks);
    for (const SectionEntry& e : sections) {
        append_u64_le(header, e.offset);
        append_u64_le(header, e.size);
    }
    header.resize(kSegmentHeaderSize, '\0');

    AtomicFile file;
    if (!file.open(target)) return false;
    BufferedOutput out(file);
    out.write(header.data(), header.size());
    auto section_done = [&] { return out.ok() && !cancelled(cancel); };

    out.pad_to(sections[kKeyBuckets].offset);
    out.write_vector(plan.key_buckets);
    if (!section_done()) return false;
    out.pad_to(sections[kKeyLowBytes].offset);
    out.write_vector(plan.key_low_bytes);
    if (!section_done()) return false;
    out.pad_to(sections[kKeyCounts].offset);
    out.write_vector(plan.key_counts);
    if (!section_done()) return false;
    out.pad_to(sections[kKeyBlocks].offset);
    out.write_vector(plan.key_blocks);
    if (!section_done()) return false;
    out.pad_to(sections[kBlockFirst].offset);
    out.write_vector(plan.block_first);
    if (!section_done()) return false;
    out.pad_to(sections[kBlockOffsets].offset);
    out.write_vector(plan.block_offsets);
    if (!section_done()) return false;
    out.pad_to(sections[kDeltas].offset);
    if (!write_deltas(out, pairs, cancel) || !section_done()) return false;

    out.pad_to(sections[kFileSizes].offset);
    for (const PendingFile& f : files) out.write_u64(f.size);
    out.pad_to(sections[kFileMtimes].offset);
    for (const PendingFile& f : files) out.write_u64(f.mtime);
    out.pad_to(sections[kPathOffsets].offset);
    out.write_vector(path_offsets);
    out.pad_to(sections[kPathBytes].offset);
    for (const PendingFile& f : files) out.write(f.path.data(), f.path.size());
    if (!section_done()) return false;
    out.pad_to(sections[kTextOffsets].offset);
    out.write_vector(text_offsets);
    out.pad_to(sections[kTextBytes].offset);
    for (const PendingFile& f : files) out.write(f.text.data(), f.text.size());
    if (!section_done()) return false;

    if (out.written() != end) return false;
    out.flush();
    if (!out.ok() || !file.commit()) return false;

    if (totals != nullptr) {
        SegmentView view;
        view.sections = sections;
        view.file_size = end;
        *totals = view.sizes();
    }
    return true;
}

}  // namespace editor::cidx
