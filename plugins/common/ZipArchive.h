#pragma once

// A zip archive held in memory, read under fixed caps so that a crafted archive (a "zip bomb", a
// name that escapes its folder) can neither exhaust memory nor smuggle a path.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct zip;

namespace qel_app {

struct ZipLimits {
    uint64_t max_entries = 65'536;
    uint64_t max_entry_bytes = 256ull << 20;  // inflated bytes of one entry
    uint64_t max_total_bytes = 1ull << 30;    // inflated bytes over the archive's whole use
    // Book formats keep 32-bit offsets, so larger inputs are refused before anything is read.
    uint64_t max_input_bytes = (1ull << 31) - 1;
};

class ZipArchive {
  public:
    enum class State {
        readable,
        not_an_archive,
        refused,  // too large, a name or the entry count breaks the rules, or a cap was reached
    };

    // The archive reads `bytes` in place: they must outlive it.
    explicit ZipArchive(const QByteArray& bytes, ZipLimits limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // What the central directory records of an entry's stored form.
    struct Stored {
        uint16_t method = 0;  // 0 stored, 8 deflated, ...
        uint16_t flags = 0;   // general-purpose bits
    };

    State state() const { return state_; }
    uint64_t entry_count() const;
    // The stored name of an entry (UTF-8, raw) and whether it is a folder.
    QString name(uint64_t index) const;
    bool is_directory(uint64_t index) const;
    // The inflated bytes; nothing when the entry is missing or its stat, data or checksum fails.
    // An entry that passes a cap refuses the archive from then on.
    std::optional<QByteArray> extract(uint64_t index);
    std::optional<QByteArray> find(const QString& name);
    // The last file entry of that exact name, the one a reader that indexes entries by name keeps.
    std::optional<uint64_t> index_of(const QString& name) const;
    // Whether `data` are the entry's bytes as far as the central directory tells: its inflated
    // size and CRC-32. Nothing is inflated.
    bool declares(uint64_t index, const void* data, uint64_t size) const;
    // The size the central directory declares of an entry's inflated bytes, 0 when unknown.
    uint64_t declared_size(uint64_t index) const;
    // Inflates an entry into `size` bytes of the caller's at `out`: true when it holds exactly
    // that many and its checksum holds. The caps count as for extract; on false the bytes at
    // `out` are undefined and the caller may still extract the entry the ordinary way.
    bool extract_to(uint64_t index, char* out, uint64_t size);
    uint64_t inflated_bytes() const { return inflated_; }
    Stored stored(uint64_t index) const;
    // The open libzip archive (null unless readable), so that a writer can copy an entry's
    // compressed data as it is.
    zip* handle() const { return state_ == State::readable ? archive_ : nullptr; }

  private:
    bool check_names();

    zip* archive_ = nullptr;
    ZipLimits limits_;
    State state_ = State::not_an_archive;
    uint64_t inflated_ = 0;
    std::vector<QByteArray> names_;  // raw, in index order
    std::vector<Stored> stored_;     // in index order
};

struct ZipEntries {
    bool refused = false;
    std::vector<std::pair<QString, QByteArray>> entries;  // archive order, folders left out
    std::vector<uint64_t> indices;                        // each entry's index in the archive
};

// The same from an archive the caller keeps open (its state then tells a cap that was reached).
ZipEntries read_zip_entries(ZipArchive& archive);
// The same, each file entry's bytes taken from `extract` (an entry it gives nothing is left out).
ZipEntries read_zip_entries(ZipArchive& archive,
                            const std::function<std::optional<QByteArray>(uint64_t)>& extract);

// Every file entry of the archive. A refused archive gives no entries and `refused` set; bytes
// that are no archive give no entries and `refused` clear.
ZipEntries read_zip_entries(const QByteArray& bytes, ZipLimits limits = {});

// A name is accepted when it is relative (no leading "/", no drive prefix such as "C:"), has no
// ".." segment, backslash or NUL, is valid UTF-8 and at most 511 bytes long.
bool is_safe_zip_name(const QByteArray& raw);

}  // namespace qel_app
