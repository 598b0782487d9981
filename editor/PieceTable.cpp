/*
 * Keeps an editable text as a tree of pieces, each a range of the base text or of the add buffer.
 * The base lies in base_ or in a file mapping, and data() hides which. Edits go through split()
 * and merge(), which build new nodes along the path and share the rest, so an old root stays a
 * valid snapshot. Nodes sum the bytes and line breaks below them; lookups descend by these sums
 * and ask line_index_ inside a piece. In huge mode the breaks are not all known, so insert() and
 * cut() call build_tree() first.
 */
#include "editor/PieceTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <random>

#include "editor/platform/MappedPages.h"

namespace editor {
namespace {

// Process-wide so that no two texts ever carry the same stamp; the first stamp is 1.
std::atomic<uint64_t> g_version_counter{0};

// fetch_add returns the old value, hence the + 1; a table that was moved from has 0. Relaxed order
// is enough because a stamp only has to be unique.
uint64_t next_version() {
    return g_version_counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::span<const unsigned char> as_bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

PieceTable::NodePtr make_node(PieceTable::Piece piece, uint32_t priority, PieceTable::NodePtr left,
                              PieceTable::NodePtr right) {
    return std::make_shared<const PieceTable::Node>(piece, priority, std::move(left),
                                                    std::move(right));
}

uint64_t bytes_of(const PieceTable::NodePtr& n) {
    return n ? n->subtree_bytes : 0;
}
uint64_t newlines_of(const PieceTable::NodePtr& n) {
    return n ? n->subtree_newlines : 0;
}

}  // namespace

// The sums read the parameters left and right, which the last two initialisers move from. Members
// are initialised in declaration order, so the totals must stay declared before the child
// pointers.
PieceTable::Node::Node(Piece piece, uint32_t priority, std::shared_ptr<const Node> left,
                       std::shared_ptr<const Node> right)
    : piece(piece),
      priority(priority),
      subtree_bytes(piece.length + bytes_of(left) + bytes_of(right)),
      subtree_newlines(piece.newlines + newlines_of(left) + newlines_of(right)),
      left(std::move(left)),
      right(std::move(right)) {}

uint32_t PieceTable::random_priority() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<uint32_t>(generator());
}

PieceTable::PieceTable() : add_(std::make_unique<AddBuffer>()) {}

PieceTable::PieceTable(std::string text)
    : base_(std::move(text)), add_(std::make_unique<AddBuffer>()), version_(next_version()) {
    line_index_.index_all(as_bytes(base_));
    rebuild_root();
}

// The source gets a fresh add buffer because insert() and last_added() use add_ without a null
// test.
PieceTable::PieceTable(PieceTable&& other) noexcept
    : base_(std::move(other.base_)),
      add_(std::exchange(other.add_, std::make_unique<AddBuffer>())),
      mapping_(std::move(other.mapping_)),
      line_index_(std::move(other.line_index_)),
      root_(std::move(other.root_)),
      huge_mode_(std::exchange(other.huge_mode_, false)),
      version_(std::exchange(other.version_, 0)) {}

PieceTable& PieceTable::operator=(PieceTable&& other) noexcept {
    if (this == &other) return *this;
    close_mapping();
    base_ = std::move(other.base_);
    add_ = std::exchange(other.add_, std::make_unique<AddBuffer>());
    mapping_ = std::move(other.mapping_);
    line_index_ = std::move(other.line_index_);
    root_ = std::move(other.root_);
    huge_mode_ = std::exchange(other.huge_mode_, false);
    version_ = std::exchange(other.version_, 0);
    return *this;
}

PieceTable::~PieceTable() {
    // Nodes go before the buffers they point into.
    root_.reset();
    close_mapping();
}

// open_file() starts with this, so a failed open leaves an empty text and not the former one. The
// new stamp makes add_line_block() refuse scans begun on the old text.
void PieceTable::reset_contents() {
    close_mapping();
    root_.reset();
    base_.clear();
    base_.shrink_to_fit();
    add_ = std::make_unique<AddBuffer>();
    line_index_.clear();
    huge_mode_ = false;
    version_ = next_version();
}

bool PieceTable::open_file(const std::filesystem::path& path, uint64_t map_threshold) {
    return open_file(path, map_threshold, OpenLimits{});
}

bool PieceTable::open_file(const std::filesystem::path& path, uint64_t map_threshold,
                           const OpenLimits& limits) {
    reset_contents();
    auto by_path = platform::file_info(path);
    if (!by_path) return false;
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return false;
    // The descriptor's own size is the one to trust: the file may have changed since the stat.
    auto info = platform::file_info(*handle);
    if (!info) return false;

    // The size by path chooses between mapping and reading; the handle's size sets the length. An
    // empty file is not mapped, and a mapping that fails falls through to the plain read, for
    // which the handle has not been moved yet.
    if (by_path->size >= map_threshold && info->size > 0) {
        auto view = platform::GuardedMapping::map(*handle, info->size, true);
        if (view.valid()) {
            mapping_ = std::make_unique<Mapping>();
            mapping_->view = std::move(view);
            mapping_->file = std::move(*handle);
            uint64_t length = mapping_->view.size();
            if (length < limits.huge_threshold) {
                index_all_blocks(limits.block_size);
                rebuild_root();
                return true;
            }
            // Only the first block is scanned, so the rest need not be read to open the file. The
            // single piece carries 0 line breaks as a placeholder until build_tree() replaces it.
            line_index_.reset(length, limits.block_size);
            index_block(0);
            root_ =
                make_node({BufferKind::Base, 0, length, 0}, random_priority(), nullptr, nullptr);
            huge_mode_ = true;
            return true;
        }
    }

    uint64_t size = info->size;
    if (size > 0) {
        base_.resize(size);
        int64_t got = platform::read_at(*handle, 0, base_.data(), size);
        if (got < 0 || static_cast<uint64_t>(got) != size) {
            base_.clear();
            base_.shrink_to_fit();
            return false;
        }
    }
    line_index_.reset(0, limits.block_size);
    line_index_.index_all(as_bytes(base_));
    rebuild_root();
    return true;
}

void PieceTable::close_mapping() {
    mapping_.reset();
}

// Base pieces hold offsets and not addresses, so the tree and the line index fit the copy in base_
// unchanged. Views into the mapping end here.
bool PieceTable::adopt_mapping(uint64_t limit) {
    if (!mapping_ || huge_mode_ || mapping_->view.size() >= limit) return false;
    base_.assign(reinterpret_cast<const char*>(mapping_->view.data()), mapping_->view.size());
    close_mapping();
    return true;
}

bool PieceTable::base_changed_on_disk() const {
    return mapping_ && mapping_->view.changed_on_disk();
}

const unsigned char* PieceTable::data() const {
    if (mapping_) return mapping_->view.data();
    return reinterpret_cast<const unsigned char*>(base_.data());
}

void PieceTable::release_mapped_pages(std::string_view span) const {
    if (!mapping_ || span.empty()) return;
    // Compared as integers, because the span may come from other memory such as the add buffer.
    // The test below cannot wrap: with 100 bytes mapped, a span of 20 at 90 is refused since 20 >
    // 100 - 90.
    const auto base = reinterpret_cast<std::uintptr_t>(mapping_->view.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(span.data());
    const uint64_t size = mapping_->view.size();
    // Only bytes of the mapping: on ordinary memory the trim would lose them.
    if (begin < base || begin - base > size || span.size() > size - (begin - base)) return;
    platform::trim_mapped_pages(span.data(), span.size());
}

uint64_t PieceTable::base_size() const {
    return mapping_ ? mapping_->view.size() : base_.size();
}

const char* PieceTable::piece_bytes(const Piece& piece) const {
    if (piece.buffer == BufferKind::Add) return add_->bytes_at(piece.start);
    return reinterpret_cast<const char*>(data()) + piece.start;
}

// The last block is cut to the text: 10 bytes in blocks of 4 give block 2 the 2 bytes from 8, and
// block 3 an empty list.
void PieceTable::scan_line_block(uint64_t block, std::vector<uint32_t>& out) const {
    const uint64_t bs = line_index_.block_size();
    const uint64_t first = block * bs;
    if (first >= base_size()) {
        out.clear();
        return;
    }
    const std::span<const unsigned char> bytes(data() + first, std::min(base_size() - first, bs));
    if (mapping_) {
        newline_offsets_of_file(bytes, mapping_->file, first, out);
    } else {
        out = newline_offsets(bytes);
    }
}

// Leaves the index alone; the result goes in through add_line_block(). Past the end the span is
// empty and starts at data(), as an address beyond the buffer must not even be formed.
ScannedLineBlock PieceTable::scan_line_block(uint64_t block, LineBlockScanner& scanner) const {
    const uint64_t bs = line_index_.block_size();
    const uint64_t first = block * bs;
    const uint64_t length = first < base_size() ? std::min(base_size() - first, bs) : 0;
    const std::span<const unsigned char> bytes(data() + (length > 0 ? first : 0), length);
    return scanner.scan(block, bs, bytes, mapping_ ? &mapping_->file : nullptr, first);
}

void PieceTable::index_block(uint64_t block) {
    std::vector<uint32_t> offsets;
    scan_line_block(block, offsets);
    line_index_.store_block(block, std::move(offsets));
}

void PieceTable::index_all_blocks(uint64_t block_size) {
    line_index_.reset(base_size(), block_size);
    std::vector<uint32_t> offsets;
    for (uint64_t b = 0; b < line_index_.block_count(); ++b) {
        scan_line_block(b, offsets);
        line_index_.store_block_view(b, offsets);
    }
}

// Replaces the whole tree with one piece over the base, or with null for an empty text. The
// piece's count is right only if every block has been stored before.
void PieceTable::rebuild_root() {
    uint64_t length = base_size();
    root_ = length == 0 ? nullptr
                        : make_node({BufferKind::Base, 0, length, line_index_.known_newlines()},
                                    random_priority(), nullptr, nullptr);
}

// Scans the blocks nobody has delivered yet, on the calling thread, then leaves huge mode.
// insert() and cut() come through here before they change the tree, so rebuild_root() has no edits
// of theirs to lose.
void PieceTable::build_tree() {
    if (!huge_mode_) return;
    for (uint64_t b = 0; b < line_index_.block_count(); ++b) {
        if (!line_index_.block_stored(b)) index_block(b);
    }
    rebuild_root();
    huge_mode_ = false;
}

bool PieceTable::reset_to_base(SparseLineIndex index) {
    // An incomplete index, or one made for another text, would give wrong counts to every tree.
    if (!index.is_complete() || index.text_size() != base_size()) return false;
    // Pieces of the add buffer (older revisions) still need its newline list.
    index.take_add_newlines(line_index_);
    line_index_ = std::move(index);
    rebuild_root();
    huge_mode_ = false;
    version_ = next_version();
    return true;
}

bool PieceTable::add_line_block(uint64_t block, std::vector<uint32_t> offsets, uint64_t stamp) {
    return add_line_block_view(block, offsets, stamp);
}

// Returns true only for the call that completes the index and so ends huge mode. A block with
// another text's stamp is dropped. Edits do not change version_, but the first one ends huge mode,
// so blocks still under way are refused after it as well.
bool PieceTable::add_line_block_view(uint64_t block, std::span<const uint32_t> offsets,
                                     uint64_t stamp) {
    if (!huge_mode_ || stamp != version_) return false;
    line_index_.store_block_view(block, offsets);
    if (!line_index_.is_complete()) return false;
    build_tree();
    return true;
}

bool PieceTable::add_line_block(ScannedLineBlock scanned, uint64_t stamp) {
    if (!huge_mode_ || stamp != version_) return false;
    line_index_.store_scanned(std::move(scanned));
    if (!line_index_.is_complete()) return false;
    build_tree();
    return true;
}

bool PieceTable::add_line_block(std::shared_ptr<const ScannedLineBlock> scanned, uint64_t stamp) {
    if (!huge_mode_ || stamp != version_) return false;
    line_index_.store_scanned(std::move(scanned));
    if (!line_index_.is_complete()) return false;
    build_tree();
    return true;
}

// Joins two trees where all of a comes before all of b. The higher priority becomes the root: with
// 9 for a and 5 for b, a keeps its piece and left side, and b goes down into its right side.
PieceTable::NodePtr PieceTable::merge(const NodePtr& a, const NodePtr& b) {
    if (!a) return b;
    if (!b) return a;
    if (a->priority > b->priority)
        return make_node(a->piece, a->priority, a->left, merge(a->right, b));
    return make_node(b->piece, b->priority, merge(a, b->left), b->right);
}

// Returns the first offset bytes and the rest; an offset past the end puts everything in the first
// tree. A cut exactly between two pieces divides neither and makes no empty piece.
std::pair<PieceTable::NodePtr, PieceTable::NodePtr> PieceTable::split(const NodePtr& tree,
                                                                      uint64_t offset) const {
    if (!tree) return {nullptr, nullptr};
    // The descent is bound by memory latency in big trees: fetch both children together.
    __builtin_prefetch(tree->left.get());
    __builtin_prefetch(tree->right.get());
    uint64_t left_bytes = bytes_of(tree->left);
    const Piece& p = tree->piece;
    if (offset <= left_bytes) {
        auto [l1, l2] = split(tree->left, offset);
        return {std::move(l1), make_node(p, tree->priority, std::move(l2), tree->right)};
    }
    if (offset < left_bytes + p.length) {
        // The cut is inside this piece: with start 10, length 6, 4 bytes to the left and offset 7,
        // k is 3 and the halves are 10..12 and 13..15. Both keep the priority, so it still is not
        // below their children's. The second count is the remainder of p.newlines, which therefore
        // has to be exact.
        uint64_t k = offset - left_bytes;
        uint64_t d = line_index_.count_newlines(p.buffer, p.start, k);
        return {make_node({p.buffer, p.start, k, d}, tree->priority, tree->left, nullptr),
                make_node({p.buffer, p.start + k, p.length - k, p.newlines - d}, tree->priority,
                          nullptr, tree->right)};
    }
    auto [r1, r2] = split(tree->right, offset - left_bytes - p.length);
    return {make_node(p, tree->priority, tree->left, std::move(r1)), std::move(r2)};
}

PieceTable::ByteRange PieceTable::insert(uint64_t pos, std::string_view text) {
    if (text.empty()) return {pos, pos};
    build_tree();
    uint64_t start = std::min(pos, size());
    auto [l, r] = split(root_, start);
    if (l && text.size() < kJoinBytes && text.find('\n') == std::string_view::npos) {
        // Keystrokes stay one piece: a short inserted piece just before the insertion grows
        // instead of gaining a neighbour. With several carets typing, each caret's bytes are
        // interleaved in the add buffer, so the short piece is written again with the new text.
        // Lines typed into by many carets would otherwise be read a byte-piece at a time.
        // Neither side holds a line break, so the line index has nothing to record.
        const Node* last = l.get();
        while (last->right) last = last->right.get();
        const Piece p = last->piece;
        const char* old_bytes = p.buffer == BufferKind::Add ? piece_bytes(p) : nullptr;
        if (old_bytes != nullptr && p.length + text.size() <= kJoinBytes &&
            std::string_view(old_bytes, p.length).find('\n') == std::string_view::npos) {
            // A piece at 100 of length 2 grows in place if the buffer ends at 102; if that has
            // reached 110, old and new bytes are written together at 110. Snapshots are not
            // disturbed, as the bytes they refer to stay as they were.
            Piece joined{BufferKind::Add, p.start, p.length + text.size(), 0};
            const bool at_end = p.length > 0 && p.start + p.length == add_->size();
            // The new bytes extend the piece in place unless the append opened a new chunk.
            if (!at_end || add_->bytes_at(add_->append(text)) != old_bytes + p.length) {
                std::string bytes(old_bytes, p.length);
                bytes.append(text);
                joined.start = add_->append(bytes);
            }
            [[maybe_unused]] auto [before, piece] = split(l, l->subtree_bytes - p.length);
            root_ = merge(merge(before, make_node(joined, random_priority(), nullptr, nullptr)), r);
            return {start, start + text.size()};
        }
    }
    uint64_t q = add_->append(text);
    // Recorded before being counted, since count_newlines() answers from the index; later cuts in
    // this piece ask it again.
    line_index_.record_add_newlines(as_bytes(text), q);
    uint64_t newlines = line_index_.count_newlines(BufferKind::Add, q, text.size());
    auto node =
        make_node({BufferKind::Add, q, text.size(), newlines}, random_priority(), nullptr, nullptr);
    root_ = merge(merge(l, node), r);
    return {start, start + text.size()};
}

// The view runs on from the address of its first byte, so the bytes asked for must lie in one
// chunk, as those of a single append do.
std::string_view PieceTable::last_added(uint64_t length) const {
    length = std::min(length, add_->size());
    if (length == 0) return {};
    return {add_->bytes_at(add_->size() - length), static_cast<size_t>(length)};
}

std::string PieceTable::erase(uint64_t pos, uint64_t len) {
    const Snapshot removed = cut(pos, len);
    return text_of(removed, 0, removed.bytes);
}

// Returns the removed part as a tree of its own, without copying text. The second split counts
// from pos, where rest begins. Limiting len by subtraction avoids overflow: pos 8 of 10 with len 5
// removes 2.
PieceTable::Snapshot PieceTable::cut(uint64_t pos, uint64_t len) {
    if (len == 0 || pos >= size()) return {};
    build_tree();
    len = std::min(len, size() - pos);
    auto [l, rest] = split(root_, pos);
    auto [m, r] = split(rest, len);
    root_ = merge(l, r);
    return {m, bytes_of(m), newlines_of(m)};
}

// The pieces must refer to the present base and add_, as those of a snapshot() taken since the
// text was opened do.
void PieceTable::set_root(NodePtr root) {
    root_ = std::move(root);
}

// An offset past the end gives 0, just as a zero byte in the text does.
unsigned char PieceTable::at(uint64_t offset) const {
    const Node* n = root_.get();
    while (n != nullptr) {
        uint64_t left_bytes = bytes_of(n->left);
        if (offset < left_bytes) {
            n = n->left.get();
        } else if (offset < left_bytes + n->piece.length) {
            return static_cast<unsigned char>(piece_bytes(n->piece)[offset - left_bytes]);
        } else {
            offset -= left_bytes + n->piece.length;
            n = n->right.get();
        }
    }
    return 0;
}

// Passes fn the part of each piece that lies in the range, in text order, until fn returns false.
// For pos 5 and len 10 over pieces of 8 and 20 bytes, that is bytes 5..7 of the first and 0..6 of
// the second.
void PieceTable::for_each_chunk(const NodePtr& root, uint64_t pos, uint64_t len, ChunkFn fn,
                                void* user) const {
    if (!root || len == 0 || pos >= root->subtree_bytes) return;
    uint64_t end = pos + std::min(len, root->subtree_bytes - pos);
    struct Entry {
        const Node* node;
        uint64_t start;  // document offset where the node's subtree starts
        bool left_done;
    };
    // The walk's stack stays on the C++ stack while the tree is this shallow (a treap of a
    // million pieces is about 50 deep): reading a line allocates nothing.
    std::array<Entry, 64> fixed;
    std::vector<Entry> grown;
    Entry* stack = fixed.data();
    size_t capacity = fixed.size();
    size_t depth = 0;
    const auto push = [&](const Entry& entry) {
        if (depth == capacity) {
            if (stack == fixed.data()) grown.assign(fixed.begin(), fixed.end());
            grown.resize(2 * capacity);
            stack = grown.data();
            capacity = grown.size();
        }
        stack[depth++] = entry;
    };
    push({root.get(), 0, false});
    while (depth > 0) {
        Entry& top = stack[depth - 1];
        const Node* n = top.node;
        // The node and start are copied out because push() can move the stack and leave top
        // dangling.
        uint64_t s = top.start;
        if (s >= end || s + n->subtree_bytes <= pos) {
            --depth;
            continue;
        }
        if (!top.left_done) {
            // Set before the push, so that on the way back this entry goes on to its own piece.
            top.left_done = true;
            if (n->left) push({n->left.get(), s, false});
            continue;
        }
        --depth;
        uint64_t piece_start = s + bytes_of(n->left);
        uint64_t piece_end = piece_start + n->piece.length;
        if (pos < piece_end && piece_start < end) {
            uint64_t from = std::max(pos, piece_start) - piece_start;
            uint64_t to = std::min(end, piece_end) - piece_start;
            const char* bytes = piece_bytes(n->piece);
            if (!fn(user, std::string_view(bytes + from, to - from))) return;
        }
        if (n->right && piece_end < end) push({n->right.get(), piece_end, false});
    }
}

std::string PieceTable::text(uint64_t pos, uint64_t len) const {
    return text_of(snapshot(), pos, len);
}

// The snapshot must come from this table, since its pieces are offsets into the table's buffers.
std::string PieceTable::text_of(const Snapshot& snapshot, uint64_t pos, uint64_t len) const {
    std::string out;
    if (!snapshot.root || len == 0 || pos >= snapshot.root->subtree_bytes) return out;
    out.reserve(std::min(len, snapshot.root->subtree_bytes - pos));
    for_each_chunk(snapshot.root, pos, len, [&out](std::string_view chunk) {
        out.append(chunk);
        return true;
    });
    return out;
}

// There is one line more than line breaks, so an empty text has 1. In huge mode the count is an
// estimate.
uint32_t PieceTable::line_count() const {
    if (huge_mode_) return static_cast<uint32_t>(line_index_.estimated_newlines() + 1);
    return static_cast<uint32_t>(newlines_of(root_) + 1);
}

uint32_t PieceTable::line_of(uint64_t offset) const {
    offset = std::min(offset, size());
    if (huge_mode_) return static_cast<uint32_t>(line_index_.line_of(offset));
    uint64_t count = 0;
    const Node* n = root_.get();
    while (n != nullptr) {
        uint64_t left_bytes = bytes_of(n->left);
        if (offset < left_bytes) {
            n = n->left.get();
            continue;
        }
        if (offset - left_bytes < n->piece.length) {
            return static_cast<uint32_t>(
                count + newlines_of(n->left) +
                line_index_.count_newlines(n->piece.buffer, n->piece.start, offset - left_bytes));
        }
        count += newlines_of(n->left) + n->piece.newlines;
        offset -= left_bytes + n->piece.length;
        n = n->right.get();
    }
    return static_cast<uint32_t>(count);
}

// Line n starts one byte after break n - 1, counting breaks from 0. Outside huge mode, a line past
// the last gives the size of the text.
uint64_t PieceTable::line_start(uint32_t line) const {
    if (line == 0 || !root_) return 0;
    if (huge_mode_) {
        if (auto exact = line_index_.exact_line_start(line)) return *exact;
        return line_index_.estimate_line_start(line);
    }
    if (root_->subtree_newlines < line) return size();
    uint64_t k = line - 1;
    uint64_t running = 0;
    const Node* n = root_.get();
    while (n != nullptr) {
        uint64_t left_newlines = newlines_of(n->left);
        if (k < left_newlines) {
            n = n->left.get();
            continue;
        }
        if (k - left_newlines < n->piece.newlines) {
            auto p = line_index_.nth_newline(n->piece.buffer, n->piece.start, n->piece.length,
                                             k - left_newlines);
            if (!p) return size();
            return *p - n->piece.start + bytes_of(n->left) + running + 1;
        }
        k -= left_newlines + n->piece.newlines;
        running += bytes_of(n->left) + n->piece.length;
        n = n->right.get();
    }
    return size();
}

PieceTable::Position PieceTable::position_of(uint64_t offset) const {
    uint32_t line = line_of(offset);
    uint64_t start = line_start(line);
    offset = std::min(offset, size());
    // In huge mode the start may be an estimate past the offset; a column never goes negative.
    uint64_t column = offset > start ? offset - start : 0;
    return {line, static_cast<uint32_t>(column)};
}

// Costs one pointer copy however long the text is; later edits build new nodes and leave these as
// they are.
PieceTable::Snapshot PieceTable::snapshot() const {
    return {root_, bytes_of(root_), newlines_of(root_)};
}

// Goes through the tree in text order with its own stack in place of recursion. The caller's root
// keeps the nodes alive behind the plain pointers.
std::vector<PieceTable::Piece> PieceTable::pieces(const NodePtr& root) {
    std::vector<Piece> out;
    std::vector<const Node*> stack;
    const Node* n = root.get();
    while (n != nullptr || !stack.empty()) {
        while (n != nullptr) {
            stack.push_back(n);
            n = n->left.get();
        }
        n = stack.back();
        stack.pop_back();
        out.push_back(n->piece);
        n = n->right.get();
    }
    return out;
}

}  // namespace editor
