/*
 * Stores a recovery record as one checksummed binary file and reads it back. write_record picks
 * one of two ways to produce the same bytes: small payloads are encoded in memory by
 * encode_record, large ones go through write_streamed, and both take the leading fields from
 * encode_head. The output goes through an AtomicFile that is committed only after every write
 * succeeded. read_record maps the file and hands it to parse_record, which checks magic, version,
 * fields and checksum in that order and reports the first problem as a status.
 */
#include "editor/recovery/RecoveryRecord.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "editor/AtomicFile.h"
#include "editor/ByteFormat.h"
#include "editor/ByteReader.h"
#include "editor/MappedView.h"

namespace editor::recovery {
namespace {

constexpr unsigned kOwnerOnly = 0600;

void append_string(std::string& out, std::string_view field) {
    append_u64_le(out, field.size());
    out += field;
}

// The record's cursor: the shared bounds-checked reader with 64-bit length-prefixed strings.
class Reader : public ByteReader {
  public:
    using ByteReader::ByteReader;

    bool string(std::string& out) {
        uint64_t length = 0;
        std::string_view field;
        if (!u64(length) || !bytes(length, field)) return false;
        out.assign(field);
        return true;
    }
};

RecordResult failed(RecordStatus status) {
    return RecordResult{status, Record{}};
}

}  // namespace

namespace {

// Above this the payload is written straight from the record while another thread hashes it:
// the checksum is byte-serial and would otherwise come on top of the copy and the write.
constexpr size_t kStreamedPayload = size_t(1) << 20;

// Everything before the payload's bytes (its length prefix included), with room for `extra`.
std::string encode_head(const Record& record, size_t extra) {
    const size_t fields =
        record.kind.size() + record.path.size() + record.title.size() + record.encoding.size();
    std::string out;
    // Counts magic, version, the base flag, three base numbers, five length prefixes (the
    // payload's included) and the eol byte. The base numbers are counted even when absent, so this
    // is an upper bound.
    out.reserve(kRecordMagic.size() + 4 + 1 + 3 * 8 + 5 * 8 + 1 + fields + extra);
    out.append(kRecordMagic);
    append_u32_le(out, kRecordVersion);
    append_string(out, record.kind);
    // The flag tells the parser whether the three base numbers follow; without a base they are
    // left out, not written as zeros.
    out.push_back(record.base ? 1 : 0);
    if (record.base) {
        append_u64_le(out, record.base->size);
        append_u64_le(out, static_cast<uint64_t>(record.base->mtime_ms));
        append_u64_le(out, record.base->hash);
    }
    append_string(out, record.path);
    append_string(out, record.title);
    append_string(out, record.encoding);
    out.push_back(static_cast<char>(record.eol));
    append_u64_le(out, record.payload.size());
    return out;
}

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Writes head, payload and checksum separately. Continuing the head's hash over the payload gives
// the same value as hashing both in one buffer, so parse_record cannot tell which way a record was
// written.
bool write_streamed(AtomicFile& file, const Record& record) {
    const std::string head = encode_head(record, 0);
    uint64_t checksum = 0;
    std::thread hasher(
        [&] { checksum = fnv1a64_update(fnv1a64(bytes_of(head)), bytes_of(record.payload)); });
    // The disk writes of the body run while the hash is still being computed.
    const bool written = file.write(head) && file.write(record.payload) && file.start_writeback();
    // The hasher writes checksum and reads head by reference, so it must finish before checksum is
    // used and before either goes out of scope. It is joined even when a write has failed.
    hasher.join();
    std::string tail;
    append_u64_le(tail, checksum);
    return written && file.write(tail);
}

}  // namespace

std::string encode_record(const Record& record) {
    // Sized once: growing by doubling would copy a large payload twice more.
    std::string out = encode_head(record, record.payload.size() + 8);
    out += record.payload;
    // The hash is computed before the append runs, so it covers everything except its own 8 bytes.
    append_u64_le(out, fnv1a64(out));
    return out;
}

// Reports every failure as false, exceptions included, such as running out of memory or a thread
// that cannot be started.
bool write_record(const std::filesystem::path& path, const Record& record) {
    try {
        AtomicFile file;
        if (!file.open(path, kOwnerOnly)) return false;
        const bool written = record.payload.size() >= kStreamedPayload
                                 ? write_streamed(file, record)
                                 : file.write(encode_record(record));
        if (!written) {
            file.abandon();
            return false;
        }
        return file.commit();
    } catch (...) {
        return false;
    }
}

RecordResult read_record(const std::filesystem::path& path) {
    try {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        // Tested before ec, because status can set ec for a missing path as well; the other order
        // would report a missing record as unreadable.
        if (status.type() == std::filesystem::file_type::not_found)
            return failed(RecordStatus::not_found);
        if (ec || status.type() != std::filesystem::file_type::regular)
            return failed(RecordStatus::unreadable);
        // Records are only ever replaced by rename, never rewritten in place, so mapping is safe.
        auto view = map_file(path);
        if (!view) return failed(RecordStatus::unreadable);
        // The parser copies each string into the record, so the result stays valid after the
        // mapping ends.
        return parse_record(std::span<const unsigned char>(view->data, view->size));
    } catch (...) {
        return failed(RecordStatus::unreadable);
    }
}

RecordResult parse_record(std::span<const unsigned char> bytes) {
    const auto magic = std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(kRecordMagic.data()), kRecordMagic.size());
    if (bytes.size() < magic.size()) {
        // A file cut off inside the magic counts as truncated as long as its bytes agree so far;
        // an empty file agrees trivially and is truncated too.
        const bool prefix = std::equal(bytes.begin(), bytes.end(), magic.begin());
        return failed(prefix ? RecordStatus::truncated : RecordStatus::not_a_record);
    }
    if (!std::equal(magic.begin(), magic.end(), bytes.begin()))
        return failed(RecordStatus::not_a_record);
    if (bytes.size() < magic.size() + 4) return failed(RecordStatus::truncated);
    const uint32_t version = read_u32_le(bytes.data() + magic.size());
    if (version == 0) return failed(RecordStatus::not_a_record);
    // Decided before any field is read, since a later version may arrange them differently.
    if (version >= 2) return failed(RecordStatus::unsupported_version);

    Reader in(bytes.subspan(magic.size() + 4));
    RecordResult result{RecordStatus::ok, Record{}};
    Record& record = result.record;
    uint8_t has_base = 0;
    if (!in.string(record.kind) || !in.u8(has_base)) return failed(RecordStatus::truncated);
    if (has_base > 1) return failed(RecordStatus::malformed);
    if (has_base == 1) {
        Fingerprint base;
        uint64_t mtime = 0;
        if (!in.u64(base.size) || !in.u64(mtime) || !in.u64(base.hash))
            return failed(RecordStatus::truncated);
        // Undoes the cast made when writing, so times before 1970 survive as negative numbers.
        base.mtime_ms = static_cast<int64_t>(mtime);
        record.base = base;
    }
    uint64_t checksum = 0;
    if (!in.string(record.path) || !in.string(record.title) || !in.string(record.encoding) ||
        !in.u8(record.eol) || !in.string(record.payload))
        return failed(RecordStatus::truncated);
    // Taken before the checksum is read, so it marks the end of the hashed bytes. The reader
    // starts behind the magic and version, hence both are added back to its position.
    const uint64_t checked = magic.size() + 4 + in.pos();
    if (!in.u64(checksum)) return failed(RecordStatus::truncated);
    if (in.left() != 0) return failed(RecordStatus::malformed);
    // Comes last, so a damaged length that runs past the end is reported as truncated, while
    // damage that leaves the layout intact shows up here as malformed.
    if (checksum != fnv1a64(bytes.first(checked))) return failed(RecordStatus::malformed);
    return result;
}

RecordResult parse_record(std::string_view bytes) {
    return parse_record(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace editor::recovery
