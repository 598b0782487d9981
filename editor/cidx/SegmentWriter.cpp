/*
 * Encodes ascending posting lists and a batch of files into one segment image and writes it out
 * section by section. The pair overload only groups pairs by key and feeds the list overload,
 * which does the work. There PostingPlan takes the lists key by key and is closed by finish, the
 * table sizes then fix each section's offset, and BufferedOutput streams header and sections in
 * that order. Input is checked before the output file is opened, and only commit at the end puts
 * the result in place, so each early return abandons the write.
 */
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

// A null flag means the write cannot be cancelled. Relaxed order is enough because the flag guards
// no other data.
bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The key and block tables and the encoded blocks, built key by key in ascending order.
class PostingPlan {
  public:
    PostingPlan(uint64_t file_count, uint32_t version)
        : file_count_(file_count), version_(version), block_size_(posting_block_size(version)) {}

    // Takes the next key's list. Keys must rise strictly from call to call, because the tables
    // store them by position and finish sums the bucket counts in that order.
    bool add(uint32_t key, std::span<const uint32_t> files) {
        if (key >= kMaxSegmentKeys || files.empty()) return false;
        if (!key_counts.empty() && key <= last_key_) return false;
        // Testing only the last file against the count is enough, since the loop below proves the
        // list strictly ascending.
        if (files.size() > file_count_ || files.back() >= file_count_) return false;
        for (size_t i = 1; i < files.size(); ++i)
            if (files[i] <= files[i - 1]) return false;
        last_key_ = key;
        key_low_bytes.push_back(static_cast<unsigned char>(key & 0xFF));
        // Counted one slot up so that the running sums in finish yield start positions. With keys
        // 0x000105, 0x000107 and 0x000203, slot 2 holds 2 and slot 3 holds 1; summed, slots 1, 2
        // and 3 read 0, 2 and 3, so upper part 1 owns keys 0 to 1 and upper part 2 owns key 2.
        ++key_buckets[(key >> 8) + 1];
        key_counts.push_back(static_cast<uint32_t>(files.size()));
        // Recorded before this key's blocks are appended, so it is the index of the first of them.
        key_blocks.push_back(static_cast<uint32_t>(block_first.size()));
        pairs += files.size();
        // With a block size of 128, a list of 300 files would become blocks of 128, 128 and 44.
        for (size_t at = 0; at < files.size(); at += block_size_) {
            if (block_first.size() >= kMaxSegmentBlocks) return false;
            add_block(files.subspan(at, std::min<size_t>(block_size_, files.size() - at)));
        }
        return true;
    }

    // Call once, after the last add. The closing entries let the last key and the last block find
    // their end in the following entry, like the others.
    void finish() {
        for (size_t b = 1; b < kKeyBucketEntries; ++b) key_buckets[b] += key_buckets[b - 1];
        key_blocks.push_back(static_cast<uint32_t>(block_first.size()));
        block_offsets.push_back(deltas.size());
    }

    std::vector<uint32_t> key_buckets = std::vector<uint32_t>(kKeyBucketEntries, 0);
    std::vector<unsigned char> key_low_bytes;
    std::vector<uint32_t> key_counts;
    std::vector<uint32_t> key_blocks;
    std::vector<uint32_t> block_first;
    std::vector<uint64_t> block_offsets;
    std::vector<unsigned char> deltas;
    uint64_t pairs = 0;

  private:
    // `files` is ascending and below the file count.
    void add_block(std::span<const uint32_t> files) {
        // The first file is kept whole in its own table, so the delta bytes cover only the files
        // after it and a one-file block adds none.
        block_first.push_back(files[0]);
        block_offsets.push_back(deltas.size());
        uint64_t varint_bytes = 0;
        for (size_t i = 1; i < files.size(); ++i)
            varint_bytes += varint_length(files[i] - files[i - 1]);
        const uint64_t span = files.back() - files[0];
        // Dense blocks cost a bit per file of their range instead of a byte per posting.
        if (version_ >= 4 && files.size() > 1 && 1 + (span + 7) / 8 < varint_bytes) {
            const size_t at = deltas.size();
            deltas.resize(at + 1 + static_cast<size_t>((span + 7) / 8), 0);
            deltas[at] = kBitmapBlockMark;
            unsigned char* bits = deltas.data() + at + 1;
            for (size_t i = 1; i < files.size(); ++i) {
                // Bit 0 stands for the file right after the first one. For 10, 11, 13 and 18 the
                // bits are 0, 2 and 7, giving the byte 0x85.
                const uint64_t bit = files[i] - files[0] - 1;
                bits[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
            }
            return;
        }
        for (size_t i = 1; i < files.size(); ++i) {
            uint32_t delta = files[i] - files[i - 1];
            // Seven bits a byte, lowest first, with the high bit set on each byte but the last: a
            // delta of 300 becomes 0xAC 0x02.
            while (delta >= 0x80) {
                deltas.push_back(static_cast<unsigned char>(delta | 0x80));
                delta >>= 7;
            }
            deltas.push_back(static_cast<unsigned char>(delta));
        }
    }

    // Must agree with the encoding loop in add_block, as the choice of block form rests on it: 127
    // takes 1 byte, 128 takes 2.
    static uint64_t varint_length(uint64_t v) {
        uint64_t n = 1;
        while (v >= 0x80) {
            v >>= 7;
            ++n;
        }
        return n;
    }

    uint64_t file_count_;
    uint32_t version_;
    uint32_t block_size_;
    uint32_t last_key_ = 0;
};

// Streams bytes into the atomic file: small writes gather in a buffer, a run of 1 MiB or more
// goes straight through once the buffer is flushed.
class BufferedOutput {
  public:
    explicit BufferedOutput(AtomicFile& file) : file_(file) { buffer_.reserve(kBufferSize); }

    void write(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        written_ += size;
        if (size >= kBufferSize) {
            // The gathered bytes come earlier in the file, so they must go out before the large
            // run.
            flush();
            // A failure sticks in ok_ while later writes carry on, so callers can test ok() once
            // after a series of writes.
            ok_ = file_.write(std::span<const unsigned char>(bytes, size)) && ok_;
            return;
        }
        // The size is below the buffer size here, so after a flush it fits and the buffer never
        // outgrows its reservation.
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
        // Offsets are rounded up to 8, so the gap is at most 7 bytes when sections are written in
        // full and in order. It only moves forward.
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

}  // namespace

bool write_segment(const std::filesystem::path& target, std::span<const uint64_t> pairs,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals, uint32_t version) {
    const PostingSource source = [&](const PostingSink& sink) {
        std::vector<uint32_t> run;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i % kCancelStep == 0 && cancelled(cancel)) return false;
            // A key of 2^24 or more would set one of the top eight bits.
            if (pairs[i] >> 56 != 0) return false;
            run.push_back(static_cast<uint32_t>(pairs[i]));
            const uint64_t key = pairs[i] >> 32;
            // A run closes when the next pair has another key or there is none. Repeated or
            // unsorted pairs are not looked for here; PostingPlan::add refuses the list they
            // produce.
            if (i + 1 < pairs.size() && pairs[i + 1] >> 32 == key) continue;
            if (!sink(static_cast<uint32_t>(key), run)) return false;
            run.clear();
        }
        return true;
    };
    return write_segment(target, source, files, cancel, totals, version);
}

bool write_segment(const std::filesystem::path& target, const PostingSource& postings,
                   std::span<const PendingFile> files, const std::atomic<bool>* cancel,
                   SegmentSizes* totals, uint32_t version) {
    if (files.size() > kMaxSegmentFiles) return false;
    if (version != kSegmentVersion && version != kSegmentVersionTexts) return false;
    const uint64_t file_count = files.size();
    std::vector<uint32_t> path_offsets;
    std::vector<uint64_t> text_offsets;
    path_offsets.reserve(file_count + 1);
    text_offsets.reserve(file_count + 1);
    uint64_t path_total = 0;
    uint64_t text_total = 0;
    for (const PendingFile& f : files) {
        if (!is_storable_relative_path(f.path)) return false;
        // Cannot truncate: the previous round returned if the total had passed 32 bits.
        path_offsets.push_back(static_cast<uint32_t>(path_total));
        text_offsets.push_back(text_total);
        path_total += f.path.size();
        text_total += f.text.size();
        if (path_total > 0xFFFFFFFFu) return false;
    }
    // The closing offset gives the last file an end: paths of 3 and 5 bytes yield 0, 3, 8.
    path_offsets.push_back(static_cast<uint32_t>(path_total));
    text_offsets.push_back(text_total);

    PostingPlan plan(file_count, version);
    const PostingSink add = [&](uint32_t key, std::span<const uint32_t> list) {
        return plan.add(key, list);
    };
    if (!postings(add) || cancelled(cancel)) return false;
    plan.finish();
    const uint64_t keys = plan.key_counts.size();
    const uint64_t blocks = plan.block_first.size();

    std::array<SectionEntry, kSectionCount> sections{};
    uint64_t end = kSegmentHeaderSize;
    // Lays the sections end to end, each start rounded up to 8, so an end of 13 puts the next at
    // 16. Only the delta, path and text bytes need their size taken from the data; the others
    // follow from the counts.
    for (size_t s = 0; s < kSectionCount; ++s) {
        const auto fixed = fixed_section_size(s, file_count, keys, blocks);
        uint64_t size = 0;
        if (fixed) {
            size = *fixed;
        } else if (s == kDeltas) {
            size = plan.deltas.size();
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
    append_u32_le(header, version);
    append_u32_le(header, posting_block_size(version));
    append_u32_le(header, static_cast<uint32_t>(file_count));
    append_u32_le(header, static_cast<uint32_t>(keys));
    append_u64_le(header, plan.pairs);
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
    // Checked between sections, so a failed write or a cancellation ends the work without going
    // through the remaining tables.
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
    out.write_vector(plan.deltas);
    if (!section_done()) return false;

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

    // Compares the bytes produced with the planned layout, so a mismatch between the tables and
    // the section sizes is not committed.
    if (out.written() != end) return false;
    // The tail may still sit in the buffer, so it must be flushed before ok() is read and the file
    // committed.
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
