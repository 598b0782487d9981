#pragma once

// One open text: a piece table with the file's path and extension, the encoding and line ending
// it is written back with, the mode its size chose (with that mode's feature switches and
// limits), undo and redo stacks of whole-text revisions, the clean revision, and change
// listeners. A document and its listeners belong to one thread (the GUI thread); nothing locks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/Encoder.h"
#include "editor/Encoding.h"
#include "editor/LineEndings.h"
#include "editor/PieceTable.h"
#include "editor/SparseLineIndex.h"

namespace editor {

// Chosen by size when a text is opened or set; stored as a 32-bit value.
enum class DocumentMode : uint32_t { Normal = 0, LargeText = 1, HugeSlice = 2 };

// Why a document refuses edits; the editor tab words the banner.
enum class ReadOnlyReason : uint32_t {
    None = 0,
    // Mapped and kept byte for byte in an encoding other than UTF-8: typed UTF-8 would be
    // written into the file unconverted.
    KeptBytesNotUtf8 = 1,
};

// What the mode allows; every switch is on in Normal and off in HugeSlice.
struct DocumentFeatures {
    bool multiline_regex = true;
    bool symbol_indexing = true;
    bool minimap = true;
    bool soft_wrap = true;
    bool folding = true;
    bool change_markers = true;
    bool eol_conversion = true;
    bool encoding_conversion = true;
    bool breakpoint_column = true;
};

// Size bounds of the modes: a text of exactly 4 MiB is LargeText, of exactly 1 GiB HugeSlice.
inline constexpr uint64_t kLargeTextBytes = 4'194'304;
inline constexpr uint64_t kHugeSliceBytes = 1'073'741'824;

// The extension of a path's file name in lower case (ASCII letters only), without its dot; empty
// for names without one ("." , "..", ".profile").
std::string lower_extension(const std::filesystem::path& path);

// Sizes that decide how a file opens; tests shrink them to reach the boundaries cheaply.
struct DocumentOpenLimits {
    uint64_t map_bytes = kLargeTextBytes;         // from here on a sample decides mapping
    uint64_t always_map_bytes = kHugeSliceBytes;  // from here on every encoding is mapped
    uint64_t sample_bytes = 65'536;
    uint64_t read_part_bytes = 131'072;  // a single-byte file is read and decoded in parts of this
    PieceTable::OpenLimits table;
};

class Document {
  public:
    // One saved state: a tree root with its totals and how the text is written.
    struct Revision {
        PieceTable::NodePtr root;
        uint64_t bytes = 0;
        uint64_t newlines = 0;
        EolKind eol = EolKind::Lf;
        encoding::TextEncoding encoding = encoding::TextEncoding::Utf8;
    };

    // What changed, with the counts the table already has, so listeners need not read the
    // bytes. Counts are in bytes and LF bytes; a text still being indexed (huge mode) counts the
    // newlines known so far. A change lends its bytes: a listener copies what it keeps.
    struct Change {
        enum class Kind : int {
            Inserted = 0,
            Erased = 1,
            Replaced = 2,
            EolChanged = 3,
            Reindexed = 4,
            EncodingChanged = 5,
        };
        using enum Kind;
        // An Erased change carries its bytes in `text` only up to this size: deleting a large
        // selection must not copy it. Above it `text` is empty and `removed` holds the bytes.
        static constexpr uint64_t kErasedTextBytes = 1'048'576;

        Kind kind = Inserted;
        uint64_t offset = 0;
        // Inserted: the inserted bytes, where the table's add buffer keeps them. Erased: the
        // removed bytes when there are at most kErasedTextBytes of them, else empty. Empty for
        // the other kinds. Borrowed, valid during the call only: typing copies each byte once.
        std::string_view text;
        // Inserted and Erased: the bytes and newlines added and taken away at `offset`.
        // Replaced: the whole text before (removed) and after (inserted). Zero for the kinds that
        // change no byte (EolChanged, Reindexed, EncodingChanged).
        uint64_t bytes_inserted = 0;
        uint64_t bytes_removed = 0;
        uint64_t newlines_inserted = 0;
        uint64_t newlines_removed = 0;
        // The line that holds `offset` (0 for the other kinds); the same before and after.
        uint32_t first_line = 0;
        // Erased: the removed bytes as a tree over the table's buffers, readable with
        // `table().for_each_chunk(removed.root, ...)`; borrowed, valid during the call only.
        PieceTable::Snapshot removed{};
    };

    using Listener = std::function<void(const Change&)>;

    // Shared between the document and its subscriptions, so a subscription may outlive it.
    struct ListenerRegistry {
        struct Entry {
            uint64_t id = 0;
            Listener callback;
        };
        std::vector<Entry> entries;
        uint64_t next_id = 1;
    };

    // Removes its listener when reset, destroyed or assigned over. Move-only.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(std::weak_ptr<ListenerRegistry> registry, uint64_t id)
            : registry_(std::move(registry)), id_(id) {}
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset();
        uint64_t id() const { return id_; }

      private:
        std::weak_ptr<ListenerRegistry> registry_;
        uint64_t id_ = 0;
    };

    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // 0 opened; 1 the file cannot be read or mapped; 2 its bytes cannot be decoded. On 1 or 2
    // the document is unchanged. Whatever is opened is written back byte for byte when unedited:
    // a file that looks binary keeps its bytes, and one whose line breaks are of several kinds
    // keeps them as they are.
    int open(const std::filesystem::path& path,
             std::optional<encoding::TextEncoding> forced = std::nullopt,
             const DocumentOpenLimits& limits = DocumentOpenLimits());
    bool load(const std::filesystem::path& path);
    // Replaces everything by a UTF-8 text made elsewhere; path and extension stay. Its breaks
    // become LF, unless `keep_mixed_breaks` and they are of several kinds (a file's text, which
    // a save must give back as it was).
    void set_text(std::string text, encoding::TextEncoding encoding,
                  bool keep_mixed_breaks = false);
    void set_extension(std::string extension) { extension_ = std::move(extension); }
    // From now on the text holds its own line breaks and writers convert none: for a file's text
    // that comes back from elsewhere (a recovery record) with its CRs in it.
    void keep_line_breaks() { keep_breaks_ = true; }
    void set_path(std::filesystem::path path) { path_ = std::move(path); }

    // Edits with the same non-zero group id as the previous one undo as one step. Ignored in a
    // read-only document.
    void insert(uint64_t offset, std::string_view text, uint64_t group = 0);
    void erase(uint64_t offset, uint64_t length, uint64_t group = 0);
    bool undo();
    bool redo();
    void set_eol(EolKind kind);
    void set_encoding(encoding::TextEncoding encoding);

    // The first place the text cannot be written in the document's encoding; nothing when it
    // can (always for kept bytes and UTF-8). Memory stays flat: 1 MiB slices, output discarded.
    std::optional<encoding::EncodeError> first_unencodable() const;

    // One block of newline offsets from the view's background indexing; true when it completed
    // the index. Reindexed is sent after every call.
    bool add_line_block(uint64_t block, std::vector<uint32_t> offsets, uint64_t stamp);
    // The same for a block the job scanned into the index's form (null is refused).
    bool add_line_block(std::shared_ptr<const ScannedLineBlock> scanned, uint64_t stamp);
    // Installs a complete cached index. Only taken while the document is still being indexed
    // and the index covers exactly its base text; false (nothing changed) otherwise, so edits
    // are never dropped.
    bool install_line_index(SparseLineIndex index);
    // Copies a mapped text shorter than `limit` into memory once it is indexed and releases the
    // file (PieceTable::adopt_mapping); the text and its snapshots stay as they are.
    bool adopt_mapping(uint64_t limit) { return table_.adopt_mapping(limit); }

    Subscription add_listener(Listener callback);

    bool is_modified() const;
    // Also ends the current undo group, so the first edit after a save is a new undo step.
    void mark_clean();

    const PieceTable& table() const { return table_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& extension() const { return extension_; }
    const std::optional<Revision>& clean() const { return clean_; }
    EolKind eol() const { return eol_; }
    encoding::TextEncoding encoding() const { return encoding_; }
    bool keep_bytes() const { return keep_bytes_; }
    // The text holds its file's own line breaks (CRLF and lone CR as they were), so writers
    // convert none: kept bytes, or a decoded text whose breaks were of several kinds.
    bool raw_breaks() const { return keep_bytes_ || keep_breaks_; }
    DocumentMode mode() const { return mode_; }
    const DocumentFeatures& features() const { return features_; }
    uint64_t highlight_window() const { return highlight_window_; }
    uint64_t find_all_cap() const { return find_all_cap_; }
    uint64_t last_group() const { return last_group_; }
    bool read_only() const { return read_only_reason_ != ReadOnlyReason::None; }
    ReadOnlyReason read_only_reason() const { return read_only_reason_; }
    size_t undo_depth() const { return undo_stack_.size(); }
    size_t redo_depth() const { return redo_stack_.size(); }

  private:
    Revision current_revision() const;
    void leave_huge_mode();
    void begin_edit(uint64_t group);
    void push_undo_step();
    void reset_history();
    void classify_size();
    void notify(const Change& change) const;
    // The newlines of the current text, or those known so far while it is being indexed.
    uint64_t known_newlines() const;
    // A Replaced change from a text of `bytes` and `newlines` to the current one.
    Change replaced_change(uint64_t bytes, uint64_t newlines) const;
    void restore(const Revision& revision);
    // What follows a block of the background indexing, stored or refused.
    bool line_block_added(bool done);

    PieceTable table_;
    std::filesystem::path path_;
    std::string extension_;
    std::optional<Revision> clean_;
    EolKind eol_ = EolKind::Lf;
    encoding::TextEncoding encoding_ = encoding::TextEncoding::Utf8;
    bool keep_bytes_ = false;
    bool keep_breaks_ = false;
    ReadOnlyReason read_only_reason_ = ReadOnlyReason::None;
    DocumentMode mode_ = DocumentMode::Normal;
    DocumentFeatures features_;
    uint64_t highlight_window_ = 1'048'576;
    uint64_t find_all_cap_ = 100'000;
    std::vector<Revision> undo_stack_;
    std::vector<Revision> redo_stack_;
    uint64_t last_group_ = 0;
    std::shared_ptr<ListenerRegistry> listeners_;
};

}  // namespace editor
