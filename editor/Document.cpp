/*
 * Opens a file either mapped, with its bytes left as they lie, or read into memory and decoded to
 * UTF-8 text, and then edits it through a piece table. Undo works on revisions, which hold the
 * tree's root with the line-break kind and the encoding, so going back restores all three without
 * copying text. An edit passes through begin_edit(), which leaves huge mode and opens an undo step
 * when one is due, then changes the table, then tells the listeners. The clean revision is
 * compared by root, so code that rebuilds the tree without changing the text must retake it.
 */
#include "editor/Document.h"

#include <algorithm>
#include <array>
#include <utility>

#include "editor/BinarySniff.h"
#include "editor/SingleByteDecoder.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

using encoding::TextEncoding;

bool is_utf8(TextEncoding e) {
    return e == TextEncoding::Utf8 || e == TextEncoding::Utf8Bom;
}

// Up to `limit` bytes from the start of the file; empty when it cannot be opened.
std::string read_sample(const std::filesystem::path& path, uint64_t limit) {
    std::string sample;
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return sample;
    // The buffer is made full size first and then cut to what arrived. A failed read gives an
    // empty sample, just as an empty file does.
    sample.resize(limit);
    const int64_t got = platform::read_at(*handle, 0, sample.data(), limit);
    sample.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return sample;
}

// The whole file: the size the query gave, then whatever still follows (a file that grew
// meanwhile is read whole). Nothing on an open or read error.
std::optional<std::string> read_whole(const std::filesystem::path& path, uint64_t expected) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return std::nullopt;
    std::string bytes;
    bytes.resize(expected);
    int64_t got = expected == 0 ? 0 : platform::read_at(*handle, 0, bytes.data(), expected);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    constexpr uint64_t kStep = 1 << 16;
    // Goes on from wherever the first read stopped, so a short read and a grown file are handled
    // alike; only a read of 0 bytes ends it. With 100,000 bytes expected and 170,000 present, full
    // reads add 65,536, then 4,464, then 0.
    while (true) {
        const size_t at = bytes.size();
        bytes.resize(at + kStep);
        got = platform::read_at(*handle, at, bytes.data() + at, kStep);
        if (got < 0) return std::nullopt;
        bytes.resize(at + static_cast<size_t>(got));
        if (got == 0) break;
    }
    return bytes;
}

// A decoded text, the kind of break it had and the encoding it was read in. Its breaks are LF
// unless they were of several kinds: normalising those would change the file on the next save.
struct Loaded {
    std::string text;
    EolKind eol = EolKind::Lf;
    TextEncoding encoding = TextEncoding::Utf8;
    bool kept_breaks = false;
    bool kept_bytes = false;  // binary: the file's bytes, not decoded
};

// Decodes `bytes` in `encoding` and normalises its line breaks when they are of one kind; a
// single-byte encoding does both in one pass (and a second one for mixed breaks).
std::optional<Loaded> decode_whole(std::string_view bytes, TextEncoding encoding) {
    Loaded loaded;
    loaded.encoding = encoding;
    if (SingleByteDecoder::handles(encoding)) {
        SingleByteDecoder decoder(encoding);
        decoder.feed(bytes, loaded.text);
        // The first pass has already rewritten the breaks, so a mixed text is decoded again from
        // the raw bytes by a decoder told to keep them. The text is cleared first because feed()
        // appends.
        if (mixed_line_breaks(decoder.breaks())) {
            decoder = SingleByteDecoder(encoding, true);
            loaded.text.clear();
            decoder.feed(bytes, loaded.text);
            loaded.kept_breaks = true;
        }
        loaded.eol = decoder.finish();
        return loaded;
    }
    if (!encoding::decode_into(bytes, encoding, loaded.text)) return std::nullopt;
    const LineBreakCounts breaks = count_line_breaks(loaded.text);
    // The breaks are judged before anything is rewritten: normalize_line_endings() changes the
    // text in place, after which the mixture could no longer be seen.
    loaded.kept_breaks = mixed_line_breaks(breaks);
    loaded.eol = loaded.kept_breaks ? majority_eol(breaks) : normalize_line_endings(loaded.text);
    return loaded;
}

// A file in a single-byte encoding, read part by part into the decoder: the raw bytes are never
// held whole and the text is written once (twice when its breaks turn out to be mixed). Reads
// past `expected` when the file grew meanwhile; nothing on an open or read error.
std::optional<Loaded> read_single_byte(const std::filesystem::path& path, uint64_t expected,
                                       TextEncoding encoding, uint64_t part_bytes) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return std::nullopt;
    // A part of zero bytes would read nothing, and the loop below would take that for the end of
    // the file.
    part_bytes = std::clamp<uint64_t>(part_bytes, 1, 1u << 30);
    Loaded loaded;
    loaded.encoding = encoding;
    std::string part(static_cast<size_t>(part_bytes), '\0');
    // One full pass over the file: true at its end, false on a read error. It clears the text and
    // starts again at offset 0, so it can run a second time on the same handle with another
    // decoder.
    auto decode_file = [&](SingleByteDecoder& decoder) {
        loaded.text.clear();
        // Most texts decode to at most two bytes a byte; more only grows the string once or twice.
        loaded.text.reserve(static_cast<size_t>(2 * expected + 2 * part_bytes));
        uint64_t at = 0;
        while (true) {
            const int64_t got = platform::read_at(*handle, at, part.data(), part_bytes);
            if (got < 0) return false;
            if (got == 0) return true;
            decoder.feed(std::string_view(part.data(), static_cast<size_t>(got)), loaded.text);
            at += static_cast<uint64_t>(got);
        }
    };
    SingleByteDecoder decoder(encoding);
    if (!decode_file(decoder)) return std::nullopt;
    // Whether the breaks are mixed is known only after a whole pass, so the file is read again
    // from the start with a decoder that keeps them.
    if (mixed_line_breaks(decoder.breaks())) {
        decoder = SingleByteDecoder(encoding, true);
        if (!decode_file(decoder)) return std::nullopt;
        loaded.kept_breaks = true;
    }
    loaded.eol = decoder.finish();
    return loaded;
}

}  // namespace

// The part after the last dot, without the dot: "Notes.TXT" gives "txt", "a.tar.gz" gives "gz",
// and ".profile" or a name without a dot gives an empty string. Only ASCII letters are lowered;
// other bytes stay as they are.
std::string lower_extension(const std::filesystem::path& path) {
    const std::string ext = path.filename().extension().string();
    std::string out = ext.empty() ? std::string() : ext.substr(1);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

// The source is left with no registry and id 0, so a later reset() on it cannot remove the
// listener that now belongs to this object.
Document::Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {
    other.registry_.reset();
}

// The listener held so far is removed before the new one is taken over. Without the self-check,
// assigning an object to itself would unsubscribe it.
Document::Subscription& Document::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        other.registry_.reset();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

// The registry is held weakly, so this also works once the document is gone: the lock fails and
// only the fields are cleared. Calling it again does nothing. A listener removed during notify()
// is still called for the change in progress.
void Document::Subscription::reset() {
    if (auto registry = registry_.lock()) {
        auto& entries = registry->entries;
        const uint64_t id = id_;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [id](const ListenerRegistry::Entry& e) { return e.id == id; }),
                      entries.end());
    }
    registry_.reset();
    id_ = 0;
}

Document::Document() : listeners_(std::make_shared<ListenerRegistry>()) {
    clean_ = current_revision();
}

Document::Revision Document::current_revision() const {
    const PieceTable::Snapshot snap = table_.snapshot();
    return Revision{snap.root, snap.bytes, snap.newlines, eol_, encoding_};
}

// Returns 0 on success, 1 when the file cannot be opened or read and 2 when its bytes cannot be
// decoded. Members are assigned only after the last step that can fail, so a failed open leaves
// the previous text, history and encoding in place.
int Document::open(const std::filesystem::path& path, std::optional<TextEncoding> forced,
                   const DocumentOpenLimits& limits) {
    // Taken before the table is replaced, because the Replaced change at the end reports the old
    // size as removed.
    const uint64_t old_bytes = table_.size();
    const uint64_t old_newlines = known_newlines();
    const auto info = platform::file_info(path);
    const bool size_known = info.has_value();
    const uint64_t size = size_known ? info->size : 0;
    std::optional<TextEncoding> hint = forced;
    bool mapped = false;
    // A file of unknown size takes this path too, and is then mapped whatever its encoding.
    if (!size_known || size >= limits.map_bytes) {
        const std::string sample = read_sample(path, limits.sample_bytes);
        // Binary bytes are kept as they are, as UTF-8 text: a guessed decoding would not give
        // them back. A forced encoding is the user's choice and decodes them.
        const bool binary = !forced && is_binary_prefix(false, false, sample);
        const TextEncoding chosen = forced   ? *forced
                                    : binary ? TextEncoding::Utf8
                                             : encoding::detect_prefix(sample);
        // From map_bytes up, UTF-8 is mapped. Another encoding is decoded in memory as long as the
        // size is below always_map_bytes; from there on the file is mapped undecoded, which makes
        // the document read-only below.
        if (chosen == TextEncoding::Utf8 || !size_known || size >= limits.always_map_bytes) {
            // Opened into a separate table, so that a failure does not cost the document its
            // current text.
            PieceTable fresh;
            if (!fresh.open_file(path, limits.map_bytes, limits.table)) return 1;
            // Only the sample is examined, so this kind describes the start of the file. Mapped
            // bytes are not normalised.
            eol_ = detect_eol(sample);
            table_ = std::move(fresh);
            encoding_ = chosen;
            keep_bytes_ = true;
            keep_breaks_ = false;
            mapped = true;
        } else {
            hint = chosen;
        }
    }
    if (!mapped) {
        std::optional<Loaded> loaded;
        if (hint && SingleByteDecoder::handles(*hint)) {
            // Decoding in a single-byte encoding never fails: the file streams through it.
            loaded = read_single_byte(path, size, *hint, limits.read_part_bytes);
            if (!loaded) return 1;
        } else {
            auto bytes = read_whole(path, size);
            if (!bytes) return 1;
            // Forcing a UTF-8 encoding still keeps binary bytes as they are; forcing any other
            // encoding skips this test and decodes them.
            if ((!forced || is_utf8(*forced)) && is_binary_prefix(false, false, *bytes)) {
                loaded.emplace();
                loaded->eol = detect_eol(*bytes);
                loaded->encoding = forced ? *forced : TextEncoding::Utf8;
                loaded->kept_bytes = true;
                loaded->text = std::move(*bytes);
            } else {
                // The hint may come from a sample of the start only, and the rest of the file may
                // not decode in it. Unless the encoding was forced, a failure is followed by a
                // second try with the encoding detected from all the bytes.
                loaded = decode_whole(*bytes, hint ? *hint : encoding::detect_text(*bytes));
                if (!loaded && !forced)
                    loaded = decode_whole(*bytes, encoding::detect_text(*bytes));
                if (!loaded) return 2;
            }
        }
        eol_ = loaded->eol;
        encoding_ = loaded->encoding;
        keep_bytes_ = loaded->kept_bytes;
        keep_breaks_ = loaded->kept_breaks;
        table_ = PieceTable(std::move(loaded->text));
    }
    // Only a mapped file can be KeptBytesNotUtf8, since binary bytes kept in memory are labelled
    // with a UTF-8 encoding. insert() and erase() do nothing on a read-only document.
    read_only_reason_ = (keep_bytes_ && !is_utf8(encoding_)) ? ReadOnlyReason::KeptBytesNotUtf8
                                                             : ReadOnlyReason::None;
    path_ = path;
    extension_ = lower_extension(path);
    // Runs after the table, line-break kind and encoding are set, because it records them as the
    // clean revision. Listeners come last and so see the finished state.
    reset_history();
    notify(replaced_change(old_bytes, old_newlines));
    return 0;
}

bool Document::load(const std::filesystem::path& path) {
    return open(path) == 0;
}

// With `keep_mixed_breaks`, a text such as "a\r\nb\n" keeps its breaks and takes the majority
// kind; without it, or when the breaks are of one kind, they are normalised. The old history is
// dropped, and the new text counts as unmodified.
void Document::set_text(std::string text, TextEncoding encoding, bool keep_mixed_breaks) {
    const uint64_t old_bytes = table_.size();
    const uint64_t old_newlines = known_newlines();
    keep_breaks_ = false;
    if (keep_mixed_breaks) {
        const LineBreakCounts breaks = count_line_breaks(text);
        keep_breaks_ = mixed_line_breaks(breaks);
        if (keep_breaks_) eol_ = majority_eol(breaks);
    }
    if (!keep_breaks_) eol_ = normalize_line_endings(text);
    encoding_ = encoding;
    keep_bytes_ = false;
    read_only_reason_ = ReadOnlyReason::None;
    table_ = PieceTable(std::move(text));
    reset_history();
    notify(replaced_change(old_bytes, old_newlines));
}

// Every replacement of the whole text by open() or set_text() ends here. The size class is also
// chosen here and not on edits, so a document keeps its mode while it grows or shrinks.
void Document::reset_history() {
    undo_stack_.clear();
    redo_stack_.clear();
    last_group_ = 0;
    clean_ = current_revision();
    classify_size();
}

// The larger limit is tested first, and a size equal to a limit belongs to the class above it. The
// feature flags are given by position, so they must follow the field order of DocumentFeatures.
void Document::classify_size() {
    const uint64_t size = table_.size();
    if (size >= kHugeSliceBytes) {
        mode_ = DocumentMode::HugeSlice;
        features_ = DocumentFeatures{false, false, false, false, false, false, false, false, false};
        highlight_window_ = 65'536;
        find_all_cap_ = 1'000;
    } else if (size >= kLargeTextBytes) {
        mode_ = DocumentMode::LargeText;
        features_ = DocumentFeatures{false, false, false, true, false, false, false, true, false};
        highlight_window_ = 262'144;
        find_all_cap_ = 10'000;
    } else {
        mode_ = DocumentMode::Normal;
        features_ = DocumentFeatures{};
        highlight_window_ = 1'048'576;
        find_all_cap_ = 100'000;
    }
}

// Rebuilding gives the tree a new root, and is_modified() compares roots, so an untouched document
// would look modified if the clean revision were not retaken. With steps on either stack the
// current state need not be the clean one, so it is left alone.
void Document::leave_huge_mode() {
    if (!table_.huge_mode()) return;
    table_.build_tree();
    // The text is unchanged; only the tree was rebuilt with exact line counts.
    if (undo_stack_.empty() && redo_stack_.empty()) clean_ = current_revision();
}

// Must be called before the change, as it saves the state to return to. The redo steps are dropped
// because they no longer follow from the new state.
void Document::push_undo_step() {
    undo_stack_.push_back(current_revision());
    redo_stack_.clear();
}

// Edits with the same nonzero group share one undo step: three inserts in group 7 push one
// revision, three in group 0 push three. Joining a group cannot leave stale redo steps, because
// undo() resets last_group_ and the next edit therefore pushes a step, which clears them.
void Document::begin_edit(uint64_t group) {
    leave_huge_mode();
    if (group == 0 || group != last_group_) push_undo_step();
    last_group_ = group;
}

void Document::insert(uint64_t offset, std::string_view text, uint64_t group) {
    if (text.empty() || read_only()) return;
    begin_edit(group);
    // Counted after begin_edit(), which has left huge mode, so that the difference of the two
    // counts is exact. Inserting "x\ny\n" reports 4 bytes and 2 newlines.
    const uint64_t newlines_before = table_.snapshot().newlines;
    table_.insert(offset, text);
    Change change{Change::Inserted, offset, table_.last_added(text.size())};
    change.bytes_inserted = text.size();
    change.newlines_inserted = table_.snapshot().newlines - newlines_before;
    change.first_line = table_.line_of(offset);
    notify(change);
}

void Document::erase(uint64_t offset, uint64_t length, uint64_t group) {
    if (length == 0 || offset >= table_.size() || read_only()) return;
    begin_edit(group);
    // The removed bytes stay where they are: the undo step's tree and the change both refer to
    // them, so a selection of any size is deleted without a copy.
    PieceTable::Snapshot removed = table_.cut(offset, length);
    if (removed.bytes == 0) return;
    Change change{Change::Erased, offset, {}};
    // Bytes of one piece are lent where they lie; only bytes of several are joined.
    std::string joined;
    // Up to this size the change carries the erased text itself; above it `text` stays empty and a
    // listener has to go through `removed`.
    if (removed.bytes <= Change::kErasedTextBytes) {
        std::string_view first;
        std::size_t pieces = 0;
        table_.for_each_chunk(removed.root, 0, removed.bytes, [&](std::string_view chunk) {
            // For chunks "ab", "cd" and "ef", the first is only remembered; the second reserves 6
            // bytes, copies "ab" and appends "cd"; the third appends "ef". A single chunk is never
            // copied.
            if (++pieces == 1) {
                first = chunk;
                return true;
            }
            if (pieces == 2) {
                joined.reserve(static_cast<std::size_t>(removed.bytes));
                joined.assign(first);
            }
            joined.append(chunk);
            return true;
        });
        // The view may point into `joined`, which lives until this function returns. A listener
        // that needs the text later must copy it.
        change.text = pieces > 1 ? std::string_view(joined) : first;
    }
    // Uses what was really cut rather than the length asked for.
    change.bytes_removed = removed.bytes;
    change.newlines_removed = removed.newlines;
    change.first_line = table_.line_of(offset);
    change.removed = std::move(removed);
    notify(change);
}

// Sets the state only; the caller moves the revisions between the stacks and notifies.
void Document::restore(const Revision& revision) {
    table_.set_root(revision.root);
    eol_ = revision.eol;
    encoding_ = revision.encoding;
}

// The current revision is taken before restoring, and the change is built from it before it moves
// to the redo stack. Going from 120 bytes back to 100 reports 120 removed and 100 inserted, as one
// replacement of the whole text, even when only the encoding or line-break kind differs.
bool Document::undo() {
    if (undo_stack_.empty()) return false;
    Revision current = current_revision();
    Revision target = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    restore(target);
    last_group_ = 0;
    const Change change = replaced_change(current.bytes, current.newlines);
    redo_stack_.push_back(std::move(current));
    notify(change);
    return true;
}

bool Document::redo() {
    if (redo_stack_.empty()) return false;
    Revision current = current_revision();
    Revision target = std::move(redo_stack_.back());
    redo_stack_.pop_back();
    restore(target);
    last_group_ = 0;
    const Change change = replaced_change(current.bytes, current.newlines);
    // Pushed directly, since push_undo_step() would clear the redo steps that are still to come.
    undo_stack_.push_back(std::move(current));
    notify(change);
    return true;
}

// The text is not touched: only the recorded kind changes, as an undo step of its own. Huge mode
// is left first, so that the step holds the rebuilt tree.
void Document::set_eol(EolKind kind) {
    if (kind == eol_) return;
    leave_huge_mode();
    push_undo_step();
    last_group_ = 0;
    eol_ = kind;
    notify({Change::EolChanged, 0, {}});
}

// Converts nothing in the table; the new encoding is only recorded. Kept bytes were never decoded,
// so giving them another encoding is refused.
void Document::set_encoding(TextEncoding encoding) {
    if (encoding == encoding_ || !features_.encoding_conversion || keep_bytes_) return;
    leave_huge_mode();
    push_undo_step();
    last_group_ = 0;
    encoding_ = encoding;
    notify({Change::EncodingChanged, 0, {}});
}

std::optional<encoding::EncodeError> Document::first_unencodable() const {
    if (keep_bytes_ || is_utf8(encoding_)) return std::nullopt;
    encoding::Encoder encoder(encoding_);
    std::string out;
    constexpr uint64_t kSlice = 1'048'576;
    bool refused = false;
    table_.for_each_chunk(table_.root(), 0, table_.size(), [&](std::string_view chunk) {
        // Encoding in slices of 1 MiB keeps the scratch output small even when one chunk is the
        // whole text. A chunk of 2,500,000 bytes goes in as 1,048,576, 1,048,576 and 402,848. The
        // same encoder takes them all, and the first refusal ends the walk.
        for (uint64_t at = 0; at < chunk.size(); at += kSlice) {
            out.clear();
            if (!encoder.feed(chunk.substr(at, kSlice), out)) {
                refused = true;
                return false;
            }
        }
        return true;
    });
    if (!refused) {
        out.clear();
        encoder.finish(out);
    }
    return encoder.error;
}

bool Document::add_line_block(uint64_t block, std::vector<uint32_t> offsets, uint64_t stamp) {
    return line_block_added(table_.add_line_block(block, std::move(offsets), stamp));
}

bool Document::add_line_block(std::shared_ptr<const ScannedLineBlock> scanned, uint64_t stamp) {
    return line_block_added(table_.add_line_block(std::move(scanned), stamp));
}

// Listeners get Reindexed whether or not `done` is true. The clean revision is retaken only
// without history, when the current state is still the loaded one, so that a new root does not
// count as an edit.
bool Document::line_block_added(bool done) {
    if (done && undo_stack_.empty() && redo_stack_.empty()) clean_ = current_revision();
    notify({Change::Reindexed, 0, {}});
    return done;
}

// The index must have been made from this same text: only its completeness and the text size are
// checked here. A refused index changes nothing and notifies nobody.
bool Document::install_line_index(SparseLineIndex index) {
    // Outside huge mode the tree may hold edits that resetting to the base text would drop.
    if (!table_.huge_mode() || !index.is_complete() || index.text_size() != table_.base_size()) {
        return false;
    }
    table_.reset_to_base(std::move(index));
    clean_ = current_revision();
    notify({Change::Reindexed, 0, {}});
    return true;
}

// A listener added while a change is being delivered first hears the next one, because notify()
// works on a copy.
Document::Subscription Document::add_listener(Listener callback) {
    const uint64_t id = listeners_->next_id++;
    listeners_->entries.push_back({id, std::move(callback)});
    return Subscription(listeners_, id);
}

// In huge mode the line index is asked, and it may not cover the whole text yet, so the count can
// rise as blocks are added.
uint64_t Document::known_newlines() const {
    return table_.huge_mode() ? table_.line_index().known_newlines() : table_.snapshot().newlines;
}

// Call it once the new text is in place, with the counts of the old one: the inserted side is read
// from the table as it now stands.
Document::Change Document::replaced_change(uint64_t bytes, uint64_t newlines) const {
    Change change{Change::Replaced, 0, {}};
    change.bytes_removed = bytes;
    change.newlines_removed = newlines;
    change.bytes_inserted = table_.size();
    change.newlines_inserted = known_newlines();
    return change;
}

void Document::notify(const Change& change) const {
    // Copies: listeners may subscribe or unsubscribe while being called. A tab's listeners fit
    // on the stack, so a keystroke allocates nothing here.
    constexpr std::size_t kOnStack = 16;
    const std::vector<ListenerRegistry::Entry>& entries = listeners_->entries;
    if (entries.size() > kOnStack) {
        const std::vector<ListenerRegistry::Entry> copy = entries;
        for (const auto& entry : copy) entry.callback(change);
        return;
    }
    std::array<Listener, kOnStack> callbacks;
    const std::size_t n = entries.size();
    // All callbacks are copied before the first is called, since a callback may change the entry
    // list under the loop. Sixteen listeners still fit here; the seventeenth makes the vector copy
    // above necessary.
    for (std::size_t i = 0; i < n; ++i) callbacks[i] = entries[i].callback;
    for (std::size_t i = 0; i < n; ++i) callbacks[i](change);
}

// Compares tree roots rather than text, so the cost does not grow with the document. Undoing back
// to the saved revision makes the document unmodified again.
bool Document::is_modified() const {
    if (!clean_) return true;
    return !(clean_->root == table_.root() && clean_->eol == eol_ && clean_->encoding == encoding_);
}

void Document::mark_clean() {
    clean_ = current_revision();
    // Ends the current group, so typing that continues after a save starts a new undo step.
    // Otherwise one undo would jump past the saved state, which would be on neither stack.
    last_group_ = 0;
}

}  // namespace editor
