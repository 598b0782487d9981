#pragma once

// The bytes of one document as a persistent treap of pieces over two buffers: the base text
// (owned, or a read-only mapping of the file) and an append-only add buffer. Every edit copies
// one path and leaves older trees intact, so a root taken earlier (a snapshot) stays a complete,
// immutable view of the text; snapshots may be read on any thread while this thread edits.
// Huge mapped files start with only their first line block indexed and answer line queries from
// the partial index until the remaining blocks arrive.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "editor/AddBuffer.h"
#include "editor/SparseLineIndex.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/GuardedMapping.h"

namespace editor {

class PieceTable {
  public:
    // A run of bytes of one buffer; length is never 0 inside a tree.
    struct Piece {
        BufferKind buffer = BufferKind::Base;
        uint64_t start = 0;
        uint64_t length = 0;
        uint64_t newlines = 0;

        bool operator==(const Piece&) const = default;
    };

    // Immutable once built, so nodes are shared freely between trees and threads.
    struct Node {
        Node(Piece piece, uint32_t priority, std::shared_ptr<const Node> left,
             std::shared_ptr<const Node> right);

        Piece piece;
        uint32_t priority = 0;
        uint64_t subtree_bytes = 0;
        uint64_t subtree_newlines = 0;
        std::shared_ptr<const Node> left;
        std::shared_ptr<const Node> right;
    };
    using NodePtr = std::shared_ptr<const Node>;

    // The record of a mapped base text. The descriptor stays open while the file is mapped.
    struct Mapping {
        platform::GuardedMapping view;  // data and length (the file's size when it was opened)
        platform::ReadHandle file;
    };

    // A tree with its totals; meaningful only with the table that produced it, while that table
    // keeps its buffers (open_file and move assignment end it; adopt_mapping keeps it). Its text
    // may be read on any thread while the owning thread edits, but not while it opens, adopts,
    // closes, moves or destroys the table. A tree taken in huge mode counts no newlines, so only
    // trees taken outside huge mode are fit for undo.
    struct Snapshot {
        NodePtr root;
        uint64_t bytes = 0;
        uint64_t newlines = 0;
    };

    struct ByteRange {
        uint64_t start = 0;
        uint64_t end = 0;
        bool operator==(const ByteRange&) const = default;
    };

    // Line and column (bytes), both 0-based.
    struct Position {
        uint32_t line = 0;
        uint32_t column = 0;
        bool operator==(const Position&) const = default;
    };

    // Sizes open_file works with; tests shrink them to reach block boundaries with small files.
    struct OpenLimits {
        uint64_t huge_threshold = 4'194'304;  // mapped texts this large start in huge mode
        uint64_t block_size = kDefaultLineBlockSize;
    };

    // Called once per piece in document order with a span into the table's buffers, valid only
    // during the call; returning false stops the walk.
    using ChunkFn = bool (*)(void* user, std::string_view chunk);

    PieceTable();
    explicit PieceTable(std::string text);
    PieceTable(PieceTable&& other) noexcept;
    PieceTable& operator=(PieceTable&& other) noexcept;
    PieceTable(const PieceTable&) = delete;
    PieceTable& operator=(const PieceTable&) = delete;
    ~PieceTable();

    // Loads a file as the base text: mapped when it has at least map_threshold bytes (falling
    // back to reading it when mapping fails), read into memory otherwise. Always stamps a new
    // version and drops the previous text, also when it fails.
    bool open_file(const std::filesystem::path& path, uint64_t map_threshold);
    bool open_file(const std::filesystem::path& path, uint64_t map_threshold,
                   const OpenLimits& limits);
    void close_mapping();
    // Copies a mapped base text below `limit` bytes into owned memory and releases the file;
    // false (nothing changed) when not mapped, in huge mode, or not below the limit.
    bool adopt_mapping(uint64_t limit);

    // Inserts before min(pos, size()); an empty text changes nothing and gives {pos, pos}.
    ByteRange insert(uint64_t pos, std::string_view text);
    // The last `length` bytes written to the add buffer (at most its size): right after a
    // non-empty insert, its text, where the table keeps it (one append never moves or splits).
    std::string_view last_added(uint64_t length) const;
    // Removes min(len, size() - pos) bytes at pos and returns them.
    std::string erase(uint64_t pos, uint64_t len);
    // The same without copying: the removed bytes come back as a tree over this table's buffers
    // (empty when nothing was removed), readable with for_each_chunk while the buffers live.
    Snapshot cut(uint64_t pos, uint64_t len);
    // Makes an earlier root current again (undo and redo).
    void set_root(NodePtr root);

    // Stores one block of base-text newline offsets (relative to the block); true exactly when
    // it completed the index and the table left huge mode. Stale stamps are refused.
    bool add_line_block(uint64_t block, std::vector<uint32_t> offsets, uint64_t stamp);
    // The same from offsets the caller keeps, so one list serves block after block.
    bool add_line_block_view(uint64_t block, std::span<const uint32_t> offsets, uint64_t stamp);
    // The offsets add_line_block wants for one base-text block, into `out` (its memory reused).
    // A mapped base text is read through its file rather than its mapping. Safe on any thread
    // under the terms data() is.
    void scan_line_block(uint64_t block, std::vector<uint32_t>& out) const;
    // The same in the form the index keeps, made with `scanner` (one per scanning thread), so
    // that the table's thread only links the block in with the overload below.
    ScannedLineBlock scan_line_block(uint64_t block, LineBlockScanner& scanner) const;
    // Links in a block scan_line_block made for this table; like the other overload, true
    // exactly when it completed the index, and stale stamps are refused.
    bool add_line_block(ScannedLineBlock scanned, uint64_t stamp);
    // The same for a scanned block others may hold too (one a queued signal carried here); a
    // null block is refused.
    bool add_line_block(std::shared_ptr<const ScannedLineBlock> scanned, uint64_t stamp);
    // Leaves huge mode by indexing every missing block now.
    void build_tree();
    // Installs a complete index of the base text; the text becomes the base text alone. False
    // (nothing changed) for an incomplete index or one whose text size is not the base text's.
    bool reset_to_base(SparseLineIndex index);
    // Makes the text one node over the whole base text.
    void rebuild_root();

    const SparseLineIndex& line_index() const { return line_index_; }
    uint64_t line_block_size() const { return line_index_.block_size(); }
    bool huge_mode() const { return huge_mode_; }
    uint64_t version() const { return version_; }
    bool mapped() const { return mapping_ != nullptr; }
    // The open file of a mapped base text, null otherwise; valid as long as data() is.
    const platform::ReadHandle* mapped_file() const {
        return mapping_ != nullptr ? &mapping_->file : nullptr;
    }
    // True once a read of the mapped base text found the file truncated behind us (those bytes
    // read as 0 from then on); the layer above reports the file as changed on disk.
    bool base_changed_on_disk() const;

    uint64_t size() const { return root_ ? root_->subtree_bytes : 0; }
    unsigned char at(uint64_t offset) const;
    // Takes the mapped base text's pages under `span` (from for_each_chunk) out of this process's
    // resident set, for a reader that is done with them: they read again from the file cache.
    // Spans of owned memory, the add buffer included, are left alone.
    void release_mapped_pages(std::string_view span) const;
    // First byte of the base text (mapped or owned); for scanning the file in line blocks.
    const unsigned char* data() const;
    uint64_t base_size() const;
    std::string text(uint64_t pos, uint64_t len) const;
    std::string text_of(const Snapshot& snapshot, uint64_t pos, uint64_t len) const;
    uint32_t line_count() const;
    uint32_t line_of(uint64_t offset) const;
    uint64_t line_start(uint32_t line) const;
    Position position_of(uint64_t offset) const;
    Snapshot snapshot() const;
    const NodePtr& root() const { return root_; }

    void for_each_chunk(const NodePtr& root, uint64_t pos, uint64_t len, ChunkFn fn,
                        void* user) const;
    // The same with any callable taking a std::string_view and returning bool.
    template <typename F>
    void for_each_chunk(const NodePtr& root, uint64_t pos, uint64_t len, F&& visit) const {
        using Visitor = std::remove_reference_t<F>;
        for_each_chunk(
            root, pos, len,
            [](void* user, std::string_view chunk) {
                return (*static_cast<Visitor*>(user))(chunk);
            },
            const_cast<void*>(static_cast<const void*>(&visit)));
    }
    static std::vector<Piece> pieces(const NodePtr& root);

    // Treap building blocks: all of a before all of b (on equal priorities b's root stays on
    // top), and a cut after the first `offset` bytes.
    static NodePtr merge(const NodePtr& a, const NodePtr& b);
    std::pair<NodePtr, NodePtr> split(const NodePtr& tree, uint64_t offset) const;

    // The next value of the per-thread priority generator.
    static uint32_t random_priority();

  private:
    // An insert shorter than this joins a short piece just before it (see insert).
    static constexpr uint64_t kJoinBytes = 64;

    const char* piece_bytes(const Piece& piece) const;
    void reset_contents();
    void index_block(uint64_t block);
    // Stores every block of a base text indexed at once.
    void index_all_blocks(uint64_t block_size);

    std::string base_;
    std::unique_ptr<AddBuffer> add_;
    std::unique_ptr<Mapping> mapping_;
    SparseLineIndex line_index_;
    NodePtr root_;
    bool huge_mode_ = false;
    uint64_t version_ = 0;
};

}  // namespace editor
