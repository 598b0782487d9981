/*
 * Holds a snapshot of a directory tree as parallel columns, one row per folder and one per file,
 * with all names packed in a single blob, and saves it to and loads it from a binary file. A load
 * goes through read_file_table, which checks the header and exact size, reads the columns in the
 * order save wrote them, and validates them before the constructor derives folder paths and
 * per-folder row ranges. That order matters, because the constructor indexes without bounds
 * checks. Verdicts move into atomics at construction, so threads sharing a const table can update
 * them while save reads them.
 */
#include "editor/FileTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "editor/ByteFormat.h"
#include "editor/AtomicFile.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

static_assert(std::endian::native == std::endian::little,
              "columns are stored as little-endian memory images");

constexpr char kMagic[8] = {'Q', 'E', 'L', 'F', 'T', 'A', 'B', '\0'};
// The reader rejects every other version, so a change to the column order or element sizes needs a
// new number here.
constexpr uint32_t kVersion = 2;
// 8 magic bytes, two 32-bit fields (version, key length) and four 64-bit ones (stamp, folders,
// files, name bytes): 8 + 2*4 + 4*8 = 48.
constexpr uint64_t kHeaderSize = 48;
constexpr uint64_t kMax32 = 0xffffffffULL;
constexpr uint64_t kVerdictChunk = 65536;

template <typename T>
std::span<const unsigned char> bytes_of(const std::vector<T>& v) {
    return {reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T)};
}

// Reads exactly `count` elements at `*offset`, advancing it; false on a short read.
template <typename T>
bool read_column(const platform::ReadHandle& in, uint64_t* offset, uint64_t count,
                 std::vector<T>& out) {
    // The resize happens before any byte is read, so the caller must first have checked count
    // against the file's size; otherwise a damaged header could demand a huge allocation.
    out.resize(count);
    const uint64_t bytes = count * sizeof(T);
    if (bytes == 0) return true;
    if (platform::read_at(in, *offset, out.data(), bytes) != static_cast<int64_t>(bytes))
        return false;
    *offset += bytes;
    return true;
}

// A damaged file could chain up to millions of folders over one shared long name, making the
// folder paths the table builds quadratic in the file's size. Real trees stay far below this.
bool folder_paths_fit(const FileTable::Columns& c, uint64_t file_size) {
    // The fixed 64 MiB keeps small tables from being refused: a 1 MiB file may expand to 64 + 64 =
    // 128 MiB of paths.
    const uint64_t limit = 64 * file_size + (64ULL << 20);
    std::vector<uint32_t> length(c.folder_parent.size(), 0);
    uint64_t total = 0;
    // One forward pass is enough because a parent's index is below its child's, which
    // Columns::valid() must have confirmed first; length[parent] is then in range and already
    // computed.
    for (size_t i = 1; i < length.size(); ++i) {
        const uint32_t parent = c.folder_parent[i];
        // Children of the root get no separator, matching the constructor: "src" counts 3, and
        // "ui" inside it 3 + 1 + 2 = 6.
        const uint64_t len =
            (parent == 0 ? 0 : uint64_t{length[parent]} + 1) + c.folder_name_length[i];
        if (len > kMax32) return false;
        length[i] = static_cast<uint32_t>(len);
        total += len;
        if (total > limit) return false;
    }
    return true;
}

// True when no byte of `blob` is NUL, '/' or above 0x7f: then every name in it is storable as
// soon as it is not empty, "." or "..", which spares a table of a million names a million
// byte-by-byte checks.
bool plain_ascii_names(std::string_view blob) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    // Nonzero exactly when some byte of v is zero: subtracting 1 from a zero byte borrows and sets
    // its high bit, while ~v discards bytes whose high bit was already set. XOR with eight copies
    // of '/' turns each slash into a zero byte, so the same test finds slashes.
    const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    uint64_t bad = 0;
    size_t i = 0;
    for (; i + 8 <= blob.size(); i += 8) {
        uint64_t v;
        std::memcpy(&v, blob.data() + i, 8);
        bad |= (v & kHighs) | has_zero(v) | has_zero(v ^ (kOnes * '/'));
    }
    if (bad != 0) return false;
    // The last 0 to 7 bytes do not fill a word and are checked singly.
    for (; i < blob.size(); ++i) {
        const auto c = static_cast<unsigned char>(blob[i]);
        if (c == 0 || c == '/' || c > 0x7f) return false;
    }
    return true;
}

// Only valid for a blob that passed plain_ascii_names and a range inside it. The empty case must
// come first, since an empty name's offset may equal the blob's size. ".a" and "..." pass; "." and
// ".." fail.
bool plain_storable(std::string_view blob, uint64_t offset, uint64_t length) {
    if (length == 0) return false;
    if (blob[offset] != '.' || length > 2) return true;
    return length == 2 && blob[offset + 1] != '.';
}

}  // namespace

// Strict check driven by the lead byte, which sets the number of continuation bytes and the range
// of the first one. The narrowed ranges reject overlong forms (after E0 and F0), surrogates (after
// ED) and code points above U+10FFFF (after F4). C0, C1 and F5 to FF never start a sequence.
bool is_well_formed_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned char lo = 0x80, hi = 0xbf;  // range of the first continuation byte
        if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
        } else if (b == 0xe0) {
            extra = 2, lo = 0xa0;
        } else if ((b >= 0xe1 && b <= 0xec) || b == 0xee || b == 0xef) {
            extra = 2;
        } else if (b == 0xed) {
            extra = 2, hi = 0x9f;
        } else if (b == 0xf0) {
            extra = 3, lo = 0x90;
        } else if (b >= 0xf1 && b <= 0xf3) {
            extra = 3;
        } else if (b == 0xf4) {
            extra = 3, hi = 0x8f;
        } else {
            return false;
        }
        // Cannot underflow, as i < n. A text ending in E2 82 has 1 byte left where 2 are needed,
        // so it fails before anything past the end is read.
        if (n - i - 1 < extra) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xbf) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Compares only the part before the first dot, ignoring ASCII case: "CON.txt" and "com1.tar.gz"
// match, "console" and "com0" do not.
bool is_reserved_device_name(std::string_view name) {
    const std::string_view stem = name.substr(0, std::min(name.find('.'), name.size()));
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    // Reads three characters unchecked, so it may be called only once the stem is known to have at
    // least three.
    auto is = [&](std::string_view word) {
        for (size_t i = 0; i < 3; ++i) {
            if (lower(stem[i]) != word[i]) return false;
        }
        return true;
    };
    if (stem.size() == 3) return is("con") || is("prn") || is("aux") || is("nul");
    if (stem.size() == 4) return (is("com") || is("lpt")) && stem[3] >= '1' && stem[3] <= '9';
    return false;
}

// Accepts a single path component. Backslashes pass, since they are ordinary name bytes on Linux.
bool is_storable_name(std::string_view name) {
    if (name.empty() || name.size() > 0xffff) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '\0' || c == '/') return false;
    }
    return is_well_formed_utf8(name);
}

// Establishes what the constructor and the row accessors rely on without checking again: equal
// column lengths, name ranges inside the blob, parents before children and files grouped by
// folder. It holds for columns not yet given to a table, because the constructor empties the
// verdict column.
bool FileTable::Columns::valid() const {
    const uint64_t folders = folder_parent.size();
    const uint64_t files = file_folder.size();
    if (folders < 1 || folders > kMax32) return false;
    if (files > kMax32 || names.size() > kMax32) return false;
    if (folder_name_offset.size() != folders || folder_name_length.size() != folders) return false;
    if (file_name_offset.size() != files || file_name_length.size() != files ||
        file_size.size() != files || file_mtime.size() != files || verdicts.size() != files) {
        return false;
    }
    // Row 0 is the root: its own parent, with an empty name. The loop below starts at 1, as the
    // root would fail both the parent and the name test.
    if (folder_parent[0] != 0 || folder_name_length[0] != 0) return false;
    const std::string_view blob(names);
    // Scanned once for the whole blob; a single non-ASCII byte anywhere sends every name through
    // the full check.
    const bool plain = plain_ascii_names(blob);
    const auto storable = [&](uint64_t offset, uint64_t length) {
        return plain ? plain_storable(blob, offset, length)
                     : is_storable_name(blob.substr(offset, length));
    };
    for (uint64_t i = 1; i < folders; ++i) {
        // A parent strictly before its child rules out cycles and lets paths be built in one
        // forward pass.
        if (folder_parent[i] >= i) return false;
        // Added in 64 bits, since a 32-bit sum could wrap and pass the bounds test. That test must
        // precede storable, which indexes the blob directly.
        const uint64_t end = uint64_t{folder_name_offset[i]} + folder_name_length[i];
        if (end > blob.size()) return false;
        if (!storable(folder_name_offset[i], folder_name_length[i])) return false;
    }
    uint32_t previous = 0;
    for (uint64_t r = 0; r < files; ++r) {
        // Folder numbers may repeat but not fall, so each folder's files form one contiguous run
        // of rows, as folder_first_file requires.
        if (file_folder[r] >= folders || file_folder[r] < previous) return false;
        previous = file_folder[r];
        const uint64_t end = uint64_t{file_name_offset[r]} + file_name_length[r];
        if (end > blob.size()) return false;
        if (!storable(file_name_offset[r], file_name_length[r])) return false;
        if (!file_verdict_from_byte(verdicts[r])) return false;
    }
    return true;
}

// Expects columns that satisfy valid(). The verdict column alone may be short; rows it does not
// cover start as unknown.
FileTable::FileTable(std::filesystem::path root_path, Columns cols)
    : root(std::move(root_path)), columns(std::move(cols)) {
    const uint64_t folders = columns.folder_parent.size();
    const uint64_t files = columns.file_folder.size();
    const std::string_view blob(columns.names);
    // Sized up front so that the references to parent and path taken in the loop stay valid.
    folder_paths.resize(folders);
    for (uint64_t i = 1; i < folders; ++i) {
        const std::string& parent = folder_paths[columns.folder_parent[i]];
        const std::string_view own =
            blob.substr(columns.folder_name_offset[i], columns.folder_name_length[i]);
        std::string& path = folder_paths[i];
        path.reserve(parent.size() + 1 + own.size());
        if (!parent.empty()) {
            path += parent;
            path += '/';
        }
        path += own;
    }
    // Counts each folder's files one slot to the right, then sums, so folder f owns rows
    // folder_first_file[f] up to but excluding folder_first_file[f + 1]. With file_folder {0, 0,
    // 2} and 3 folders, the counts {0, 2, 0, 1} become {0, 2, 2, 3}, and folder 1 is empty.
    folder_first_file.assign(folders + 1, 0);
    for (uint32_t folder : columns.file_folder) ++folder_first_file[folder + 1];
    for (uint64_t i = 1; i <= folders; ++i) folder_first_file[i] += folder_first_file[i - 1];

    // Atomics cannot be moved, so they live on the heap, which lets the table itself be moved, as
    // read_file_table does on return.
    verdicts_ = std::make_unique<std::atomic<FileVerdict>[]>(files);
    for (uint64_t r = 0; r < files; ++r) {
        const auto known = r < columns.verdicts.size() ? file_verdict_from_byte(columns.verdicts[r])
                                                       : std::nullopt;
        verdicts_[r].store(known.value_or(FileVerdict::kVerdictUnknown), std::memory_order_relaxed);
    }
    // From here on the atomics hold the verdicts; a second copy would go stale at the first
    // set_verdict.
    columns.verdicts.clear();
    columns.verdicts.shrink_to_fit();
    // Starts at zero, so verdicts that came with the columns do not count as learned.
    learned_ = std::make_unique<std::atomic<uint64_t>>(0);
}

std::string_view FileTable::name(uint64_t row) const {
    return std::string_view(columns.names)
        .substr(columns.file_name_offset[row], columns.file_name_length[row]);
}

void FileTable::relative_path(uint64_t row, std::string& out) const {
    const std::string& folder = folder_paths[columns.file_folder[row]];
    out.clear();
    out += folder;
    if (!folder.empty()) out += '/';
    out += name(row);
}

void FileTable::path_text(uint64_t row, std::string& out) const {
    // Folder paths and names are relative, so a separator is all that `/=` would add.
    const std::string& folder = folder_paths[columns.file_folder[row]];
    const std::string_view file = name(row);
    const std::string& base = root.native();
    out.clear();
    out.reserve(base.size() + folder.size() + file.size() + 2);
    out += base;
    // Adds a slash only where one is missing: root "/" with folder "etc" and file "hosts" gives
    // "/etc/hosts". An empty root yields a relative path.
    auto append = [&](std::string_view part) {
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
    };
    if (!folder.empty()) append(folder);
    append(file);
}

std::filesystem::path FileTable::path(uint64_t row) const {
    std::string joined;
    path_text(row, joined);
    return std::filesystem::path(std::move(joined));
}

// Returns the index of the first folder path not less than the argument, or the folder count if
// there is none, so a caller wanting an exact match must compare the path found. Needs
// folder_paths in byte order, where "a-b" sorts between "a" and "a/b" because '-' is below '/'.
uint64_t FileTable::find_folder(std::string_view folder) const {
    // std::string_view ordering compares bytes as unsigned, common length first, shorter first.
    auto it = std::lower_bound(
        folder_paths.begin(), folder_paths.end(), folder,
        [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    return static_cast<uint64_t>(it - folder_paths.begin());
}

FileVerdict FileTable::verdict(uint64_t row) const {
    return verdicts_[row].load();
}

void FileTable::set_verdict(uint64_t row, FileVerdict value) const {
    // The exchange reads and replaces in one step, so when two threads classify the same row at
    // once, only one sees unknown and the file is counted once. Replacing one known verdict with
    // another adds nothing.
    const FileVerdict previous = verdicts_[row].exchange(value);
    if (previous == FileVerdict::kVerdictUnknown && value != FileVerdict::kVerdictUnknown)
        learned_->fetch_add(1);
}

uint64_t FileTable::learned_count() const {
    return learned_->load();
}

bool FileTable::save(std::string_view root_key, uint64_t stamp,
                     const std::filesystem::path& target) const {
    // The header stores the key length in 32 bits.
    if (root_key.size() > kMax32) return false;
    AtomicFile out;
    if (!out.open(target)) return false;

    std::string header(kMagic, sizeof kMagic);
    append_u32_le(header, kVersion);
    append_u32_le(header, static_cast<uint32_t>(root_key.size()));
    append_u64_le(header, stamp);
    append_u64_le(header, folder_count());
    append_u64_le(header, file_count());
    append_u64_le(header, columns.names.size());
    header += root_key;

    // The column order below is the file format: read_file_table reads the same sequence, with the
    // verdicts after the times and the names last.
    auto write = [&](std::span<const unsigned char> bytes) { return out.write(bytes); };
    bool ok =
        write({reinterpret_cast<const unsigned char*>(header.data()), header.size()}) &&
        write(bytes_of(columns.folder_parent)) && write(bytes_of(columns.folder_name_offset)) &&
        write(bytes_of(columns.folder_name_length)) && write(bytes_of(columns.file_folder)) &&
        write(bytes_of(columns.file_name_offset)) && write(bytes_of(columns.file_name_length)) &&
        write(bytes_of(columns.file_size)) && write(bytes_of(columns.file_mtime));
    if (ok) {
        // Verdicts are atomics: each is read once into a reusable chunk buffer.
        std::vector<unsigned char> chunk;
        const uint64_t files = file_count();
        // Verdicts set by other threads meanwhile may or may not be included. The loop stops at
        // the first failed write.
        for (uint64_t start = 0; ok && start < files; start += kVerdictChunk) {
            const uint64_t n = std::min(kVerdictChunk, files - start);
            chunk.resize(n);
            for (uint64_t i = 0; i < n; ++i)
                chunk[i] = static_cast<unsigned char>(verdict(start + i));
            ok = write(chunk);
        }
    }
    ok = ok && write({reinterpret_cast<const unsigned char*>(columns.names.data()),
                      columns.names.size()});
    if (!ok) {
        out.abandon();
        return false;
    }
    return out.commit();
}

// Gives no table for any mismatch or failed read, so a caller cannot tell an outdated file from a
// damaged one. The key and the stamp must equal those passed to save; the root is taken from the
// caller, not from the file.
std::optional<FileTable> read_file_table(const std::filesystem::path& file,
                                         std::string_view root_key, uint64_t stamp,
                                         std::filesystem::path root) {
    const auto info = platform::file_info(file);
    if (!info || !info->regular || info->size < kHeaderSize) return std::nullopt;
    auto in = platform::open_regular_for_read(file);
    if (!in) return std::nullopt;

    unsigned char header[kHeaderSize];
    if (platform::read_at(*in, 0, header, kHeaderSize) != static_cast<int64_t>(kHeaderSize))
        return std::nullopt;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
    const uint32_t version = read_u32_le(header + 8);
    const uint64_t key_length = read_u32_le(header + 12);
    const uint64_t file_stamp = read_u64_le(header + 16);
    const uint64_t folders = read_u64_le(header + 24);
    const uint64_t files = read_u64_le(header + 32);
    const uint64_t names_length = read_u64_le(header + 40);
    if (version != kVersion || key_length != root_key.size() || file_stamp != stamp)
        return std::nullopt;
    if (folders < 1 || folders > kMax32 || files > kMax32 || names_length > kMax32)
        return std::nullopt;
    // Every count is below 2^32, so this sum cannot wrap.
    if (kHeaderSize + key_length + names_length + 27 * files + 10 * folders != info->size)
        return std::nullopt;

    uint64_t offset = kHeaderSize;
    std::string key(key_length, '\0');
    if (key_length > 0) {
        if (platform::read_at(*in, offset, key.data(), key_length) !=
            static_cast<int64_t>(key_length)) {
            return std::nullopt;
        }
        if (key != root_key) return std::nullopt;
        offset += key_length;
    }

    FileTable::Columns c;
    std::string& names = c.names;
    if (!read_column(*in, &offset, folders, c.folder_parent) ||
        !read_column(*in, &offset, folders, c.folder_name_offset) ||
        !read_column(*in, &offset, folders, c.folder_name_length) ||
        !read_column(*in, &offset, files, c.file_folder) ||
        !read_column(*in, &offset, files, c.file_name_offset) ||
        !read_column(*in, &offset, files, c.file_name_length) ||
        !read_column(*in, &offset, files, c.file_size) ||
        !read_column(*in, &offset, files, c.file_mtime) ||
        !read_column(*in, &offset, files, c.verdicts)) {
        return std::nullopt;
    }
    names.resize(names_length);
    if (names_length > 0 && platform::read_at(*in, offset, names.data(), names_length) !=
                                static_cast<int64_t>(names_length)) {
        return std::nullopt;
    }
    // valid() must run first, because folder_paths_fit uses the parent indexes unchecked.
    if (!c.valid() || !folder_paths_fit(c, info->size)) return std::nullopt;
    return FileTable(std::move(root), std::move(c));
}

}  // namespace editor
