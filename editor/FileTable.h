#pragma once

// The immutable, columnar listing of every folder and file under one root. Shared read-only as
// std::shared_ptr<const FileTable>; only the per-file verdict bytes and the learned counter change
// after construction, and both are atomics so any holder may record a verdict.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/FileVerdict.h"

namespace editor {

class FileTable {
  public:
    // The serialisable part. Folders and files are indexes into these parallel vectors; every
    // name is a view into `names`.
    struct Columns {
        std::vector<uint32_t> folder_parent;
        std::vector<uint32_t> folder_name_offset;
        std::vector<uint16_t> folder_name_length;
        std::vector<uint32_t> file_folder;
        std::vector<uint32_t> file_name_offset;
        std::vector<uint16_t> file_name_length;
        std::vector<uint64_t> file_size;
        std::vector<uint64_t> file_mtime;  // 100 ns ticks since 1601-01-01 UTC
        std::vector<uint8_t> verdicts;     // constructor input only; empty afterwards
        std::string names;

        // Structural checks only (counts, parents, name bounds, storable names, verdicts); the
        // byte order of paths and names is not checked.
        bool valid() const;
    };

    // Takes both by move and does not validate: callers run Columns::valid first.
    FileTable(std::filesystem::path root, Columns columns);
    FileTable(FileTable&& other) noexcept = default;
    FileTable& operator=(FileTable&& other) noexcept = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;
    ~FileTable() = default;

    uint64_t folder_count() const { return columns.folder_parent.size(); }
    uint64_t file_count() const { return columns.file_folder.size(); }

    std::string_view name(uint64_t row) const;
    // Writes "folder/name" (or the bare name in the root) into `out`, reusing its capacity.
    void relative_path(uint64_t row, std::string& out) const;
    std::filesystem::path path(uint64_t row) const;
    // The same path as text, into a string the caller reuses: searches open a path for every row.
    void path_text(uint64_t row, std::string& out) const;
    // Lower bound of `folder` among folder_paths in byte order; folder_count() when all are less.
    uint64_t find_folder(std::string_view folder) const;

    FileVerdict verdict(uint64_t row) const;
    // Counts a learned verdict when an unknown verdict becomes known.
    void set_verdict(uint64_t row, FileVerdict value) const;
    uint64_t learned_count() const;

    // Writes the table as a ".qelftab" file through an atomic replace; false on any failure, the
    // previous file at `target` then being left as it was.
    bool save(std::string_view root_key, uint64_t stamp, const std::filesystem::path& target) const;

    std::filesystem::path root;
    Columns columns;
    std::vector<std::string> folder_paths;    // "" for folder 0
    std::vector<uint64_t> folder_first_file;  // folder_count() + 1 running sums

  private:
    std::unique_ptr<std::atomic<FileVerdict>[]> verdicts_;
    std::unique_ptr<std::atomic<uint64_t>> learned_;
};

// Reads a ".qelftab" file; nothing when it is missing, unreadable, damaged, of another version,
// or written for another root key or stamp. The result carries `root` as its root.
std::optional<FileTable> read_file_table(const std::filesystem::path& file,
                                         std::string_view root_key, uint64_t stamp,
                                         std::filesystem::path root);

// The rule every folder and file name of a table obeys: a non-empty single path component that
// is well-formed UTF-8 and fits a 16-bit length. On this platform ":" "\" trailing dots and
// spaces and device names are ordinary, so those Windows refusals are not applied.
bool is_storable_name(std::string_view name);

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (ASCII case ignored) before the first ".". Only the
// Windows naming rules need it.
bool is_reserved_device_name(std::string_view name);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool is_well_formed_utf8(std::string_view bytes);

}  // namespace editor
