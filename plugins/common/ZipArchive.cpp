#include "common/ZipArchive.h"

#include <zip.h>
#include <zlib.h>

#include <QByteArrayList>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "editor/ByteFormat.h"

namespace qel_app {

namespace {

using editor::read_u16_le;
using editor::read_u32_le;
using editor::read_u64_le;

// The raw names of the central directory, with their exact lengths (libzip hands names out as C
// strings, which hides an embedded NUL), and each entry's compression method and flags. Nothing
// when the directory cannot be walked. `prefix` receives the length of data found before the
// archive (a self-extracting stub), whose offsets then all lie that far off.
std::optional<std::vector<QByteArray>> central_names(const QByteArray& bytes, uint64_t limit,
                                                     uint64_t& prefix,
                                                     std::vector<ZipArchive::Stored>& stored) {
    prefix = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const uint64_t size = uint64_t(bytes.size());
    if (size < 22) return std::nullopt;
    uint64_t eocd = size - 22;
    const uint64_t lowest = size > 22 + 65'535 ? size - 22 - 65'535 : 0;
    while (read_u32_le(data + eocd) != 0x06054b50) {
        if (eocd == lowest) return std::nullopt;
        --eocd;
    }
    uint64_t count = read_u16_le(data + eocd + 10);
    uint64_t offset = read_u32_le(data + eocd + 16);
    if ((count == 0xFFFF || offset == 0xFFFFFFFF) && eocd >= 20 &&
        read_u32_le(data + eocd - 20) == 0x07064b50) {
        const uint64_t record = read_u64_le(data + eocd - 20 + 8);
        if (record > size || size - record < 56 || read_u32_le(data + record) != 0x06064b50)
            return std::nullopt;
        count = read_u64_le(data + record + 32);
        offset = read_u64_le(data + record + 48);
    } else {
        const uint64_t directory_size = read_u32_le(data + eocd + 12);
        if (offset + directory_size < eocd) {
            prefix = eocd - directory_size - offset;
            offset += prefix;
        }
    }
    if (count > limit) return std::vector<QByteArray>(size_t(limit) + 1);  // caller refuses
    std::vector<QByteArray> names;
    names.reserve(size_t(count));
    stored.clear();
    stored.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (offset > size || size - offset < 46 || read_u32_le(data + offset) != 0x02014b50)
            return std::nullopt;
        const uint64_t name_len = read_u16_le(data + offset + 28);
        const uint64_t extra_len = read_u16_le(data + offset + 30);
        const uint64_t comment_len = read_u16_le(data + offset + 32);
        if (size - offset - 46 < name_len) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(data + offset + 46), qsizetype(name_len));
        stored.push_back({uint16_t(read_u16_le(data + offset + 10)), uint16_t(read_u16_le(data + offset + 8))});
        offset += 46 + name_len + extra_len + comment_len;
    }
    return names;
}

}  // namespace

bool is_safe_zip_name(const QByteArray& raw) {
    if (raw.isEmpty() || raw.size() > 511) return false;
    if (raw.startsWith('/') || raw.contains('\\') || raw.contains('\0')) return false;
    if (raw.size() >= 2 && raw[1] == ':' && std::isalpha(static_cast<unsigned char>(raw[0])))
        return false;
    for (const QByteArray& segment : raw.split('/'))
        if (segment == "..") return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(raw);  // decoding happens on conversion
    return !utf8.hasError();
}

ZipArchive::ZipArchive(const QByteArray& bytes, ZipLimits limits) : limits_(limits) {
    if (uint64_t(bytes.size()) > limits_.max_input_bytes) {
        state_ = State::refused;
        return;
    }
    uint64_t prefix = 0;
    std::vector<Stored> stored;
    std::optional<std::vector<QByteArray>> names =
        central_names(bytes, limits_.max_entries, prefix, stored);
    if (!names) return;
    // libzip reads the archive proper, after any stub in front of it.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        bytes.constData() + prefix, zip_uint64_t(uint64_t(bytes.size()) - prefix), 0, &error);
    if (source != nullptr) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive_ == nullptr) zip_source_free(source);
    }
    zip_error_fini(&error);
    if (archive_ == nullptr) {
        if (names->size() > limits_.max_entries) state_ = State::refused;
        return;
    }
    if (names->size() != size_t(zip_get_num_entries(archive_, 0))) {
        state_ = names->size() > limits_.max_entries ? State::refused : State::not_an_archive;
        return;
    }
    names_ = std::move(*names);
    stored_ = std::move(stored);
    state_ = check_names() ? State::readable : State::refused;
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
}

bool ZipArchive::check_names() {
    if (names_.size() > limits_.max_entries) return false;
    for (const QByteArray& raw : names_)
        if (!is_safe_zip_name(raw)) return false;
    return true;
}

uint64_t ZipArchive::entry_count() const {
    return state_ == State::readable ? names_.size() : 0;
}

QString ZipArchive::name(uint64_t index) const {
    return index < entry_count() ? QString::fromUtf8(names_[size_t(index)]) : QString();
}

bool ZipArchive::is_directory(uint64_t index) const {
    return index < entry_count() && names_[size_t(index)].endsWith('/');
}

std::optional<QByteArray> ZipArchive::extract(uint64_t index) {
    if (index >= entry_count() || is_directory(index)) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) return std::nullopt;
    // The declared size only sizes the buffer (its untouched pages cost nothing); the caps count
    // the bytes really inflated.
    QByteArray out;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) {
        zip_fclose(file);
        return std::nullopt;
    }
    // Inflate straight into the result: a stored picture is then copied once, not twice. The
    // buffer grows past the declared size only when the entry lies about it.
    const uint64_t cap = limits_.max_entry_bytes;
    // One byte more than declared lets the read see the entry's end without another pass.
    uint64_t capacity =
        ((stat.valid & ZIP_STAT_SIZE) != 0 ? std::min<uint64_t>(stat.size, cap) : 65'535) + 1;
    out.resize(qsizetype(capacity));
    uint64_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == capacity) {
            if (capacity > cap) {  // a byte past the cap was read
                state_ = State::refused;
                ok = false;
                break;
            }
            capacity = std::min<uint64_t>(capacity * 2, cap + 1);
            out.resize(qsizetype(capacity));
        }
        const zip_int64_t got = zip_fread(file, out.data() + used, capacity - used);
        if (got < 0) {
            ok = false;  // bad data or checksum
            break;
        }
        if (got == 0) break;
        used += uint64_t(got);
        inflated_ += uint64_t(got);
        if (used > cap || inflated_ > limits_.max_total_bytes) {
            state_ = State::refused;
            ok = false;
            break;
        }
    }
    if (ok) {
        out.truncate(qsizetype(used));
        if (used < capacity / 2) out.squeeze();  // the entry said it was larger than it is
    }
    zip_fclose(file);
    if (!ok) return std::nullopt;
    return out;
}

ZipArchive::Stored ZipArchive::stored(uint64_t index) const {
    return index < entry_count() ? stored_[size_t(index)] : Stored{};
}

std::optional<uint64_t> ZipArchive::index_of(const QString& name) const {
    const QByteArray raw = name.toUtf8();
    for (uint64_t i = entry_count(); i-- > 0;)
        if (names_[size_t(i)] == raw && !is_directory(i)) return i;
    return std::nullopt;
}

bool ZipArchive::declares(uint64_t index, const void* data, uint64_t size) const {
    if (index >= entry_count()) return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) return false;
    constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_CRC;
    if ((stat.valid & kNeeded) != kNeeded || stat.size != size) return false;
    // zlib takes at most 4 GiB a call; an entry here is far below that.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*>(data);
    for (uint64_t done = 0; done < size;) {
        const uInt part = uInt(std::min<uint64_t>(size - done, 1u << 30));
        crc = crc32(crc, bytes + done, part);
        done += part;
    }
    return uint32_t(crc) == stat.crc;
}

uint64_t ZipArchive::declared_size(uint64_t index) const {
    if (index >= entry_count()) return 0;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) return 0;
    return (stat.valid & ZIP_STAT_SIZE) != 0 ? uint64_t(stat.size) : 0;
}

bool ZipArchive::extract_to(uint64_t index, char* out, uint64_t size) {
    if (index >= entry_count() || is_directory(index)) return false;
    if (size > limits_.max_entry_bytes || inflated_ + size > limits_.max_total_bytes) return false;
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) return false;
    uint64_t used = 0;
    bool ok = true;
    while (used < size) {
        const zip_int64_t got = zip_fread(file, out + used, size - used);
        if (got <= 0) {
            ok = false;  // shorter than declared, bad data or checksum
            break;
        }
        used += uint64_t(got);
    }
    // The entry must end here; reading on also lets the checksum be checked.
    char probe = 0;
    if (ok && zip_fread(file, &probe, 1) != 0) ok = false;
    zip_fclose(file);
    // A failed entry is counted by the ordinary extraction that follows, not twice.
    if (ok) inflated_ += used;
    return ok;
}

std::optional<QByteArray> ZipArchive::find(const QString& name) {
    const QByteArray raw = name.toUtf8();
    for (uint64_t i = 0; i < entry_count(); ++i)
        if (names_[size_t(i)] == raw) return extract(i);
    return std::nullopt;
}

ZipEntries read_zip_entries(ZipArchive& archive) {
    return read_zip_entries(archive, [&archive](uint64_t i) { return archive.extract(i); });
}

ZipEntries read_zip_entries(ZipArchive& archive,
                            const std::function<std::optional<QByteArray>(uint64_t)>& extract) {
    ZipEntries result;
    for (uint64_t i = 0; i < archive.entry_count(); ++i) {
        if (archive.is_directory(i)) continue;
        std::optional<QByteArray> data = extract(i);
        if (archive.state() == ZipArchive::State::refused) break;
        if (!data) continue;
        result.entries.emplace_back(archive.name(i), std::move(*data));
        result.indices.push_back(i);
    }
    result.refused = archive.state() == ZipArchive::State::refused;
    if (result.refused) {
        result.entries.clear();
        result.indices.clear();
    }
    return result;
}

ZipEntries read_zip_entries(const QByteArray& bytes, ZipLimits limits) {
    ZipArchive archive(bytes, limits);
    return read_zip_entries(archive);
}

}  // namespace qel_app
