/*
 * Ties the text runs and images of a PDF to the marked content they belong to, then reads the
 * structure tree through that table. Runs go into the builder one by one, and finishing it adds
 * the images and the layout lines. The index then serves two readers: a check that weighs the
 * tree's depth, roles, coverage and order, and a walker that turns the tree into items and notes
 * in tree order. The walker marks contents as consumed in the shared index and claims each element
 * once, so text reached twice is emitted once.
 */
#include "TaggedContent.h"

#include <algorithm>
#include <array>

#include "TextHelpers.h"

namespace pdfimport {

namespace {

// Accepts H and H1 to H6, not H7. The only two-letter names that pass have a digit from 1 to 6,
// which classify_struct_role uses to read the level.
bool is_heading_role(std::string_view role) {
    return role == "H" || (role.size() == 2 && role[0] == 'H' && role[1] >= '1' && role[1] <= '6');
}

// Elements with these roles continue the text around them: walk_struct_children adds them to the
// pending item instead of ending it.
bool is_inline_role(std::string_view role) {
    static constexpr std::array<std::string_view, 17> kInline = {
        "Span", "Link", "Quote", "Reference", "BibEntry", "Annot", "Lbl", "Em",  "Strong",
        "Sub",  "Ruby", "RB",    "RT",        "RP",       "Warichu", "WT", "WP"};
    return std::find(kInline.begin(), kInline.end(), role) != kInline.end();
}

struct StructTreeStats {
    const PdfModel& model;
    TaggedContentIndex& index;
    std::vector<bool> visited;
    // One entry per page: the first line of the last content seen there, or -1 before the first.
    // Order is judged within a page only.
    std::vector<int32_t> last_first_line;
    int32_t deepest = 0;
    uint8_t structure_roles = 0;
    uint64_t steps = 0;
    uint64_t forward_steps = 0;
};

// Visits the tree depth first in kid order and marks each content it meets as referenced, which
// the tagged share in struct_tree_is_usable depends on.
void struct_tree_statistics(StructTreeStats& stats, int32_t element, int32_t depth) {
    stats.deepest = std::max(stats.deepest, depth);
    const StructElement& e = stats.model.struct_elements[static_cast<size_t>(element)];
    if (!stats.structure_roles && (is_heading_role(e.type) || e.type == "L" || e.type == "LI"))
        stats.structure_roles = 1;
    for (const StructKid& kid : e.kids) {
        if (kid.element < 0) {
            TaggedContent* content = stats.index.find(kid.page, kid.mcid);
            if (content == nullptr) continue;
            content->referenced = 1;
            // A content without a line has no position to compare, and the page test keeps the
            // access to last_first_line, sized by the page count, in range.
            if (content->first_line == kNoTaggedLine ||
                static_cast<size_t>(kid.page) >= stats.model.pages.size())
                continue;
            int32_t& last = stats.last_first_line[static_cast<size_t>(kid.page)];
            if (last >= 0) {
                ++stats.steps;
                if (content->first_line >= last) ++stats.forward_steps;
            }
            last = content->first_line;
        } else if (depth < kMaxStructDepth &&
                   claim_struct_child(stats.model, element, kid.element, stats.visited)) {
            struct_tree_statistics(stats, kid.element, depth + 1);
        }
    }
}

}  // namespace

// The page fills the upper 32 bits and the mcid the lower: page 2, mcid 5 gives
// 0x0000000200000005. Going through uint32_t keeps a negative mcid from spreading its sign over
// the page bits.
uint64_t tagged_content_key(int32_t page, int32_t mcid) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(page)) << 32) |
           static_cast<uint64_t>(static_cast<uint32_t>(mcid));
}

namespace {

// The slot comes from the low bits, and the low bits of a product depend only on the low bits of
// the key. Without folding the high bits down, the same mcid on different pages would collide.
size_t content_slot_hash(uint64_t key) {
    const uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 31));
}

}  // namespace

// Probes linearly from the hashed slot. The search ends because content_find_or_add keeps at least
// half of the slots empty, and the mask works because the table size is a power of two. The
// pointer holds only until a new content makes the list grow.
TaggedContent* TaggedContentIndex::find(int32_t page, int32_t mcid) {
    // With no slots the mask would wrap around and the first access would be out of range.
    if (page < 0 || mcid < 0 || content_slots.empty()) return nullptr;
    const uint64_t key = tagged_content_key(page, mcid);
    const size_t mask = content_slots.size() - 1;
    for (size_t i = content_slot_hash(key) & mask;; i = (i + 1) & mask) {
        const int32_t at = content_slots[i];
        if (at < 0) return nullptr;
        if (content_keys[static_cast<size_t>(at)] == key) return &contents[static_cast<size_t>(at)];
    }
}

namespace {

// Returns the position of the key's content, adding an empty one if needed. Positions never
// change, but addresses may, so callers that go on adding must keep the number.
int32_t content_find_or_add(std::vector<TaggedContent>& contents, std::vector<uint64_t>& keys,
                            std::vector<int32_t>& slots, uint64_t key) {
    // Room is made before the lookup: 1024 slots take 512 contents, and the next call doubles the
    // table even if its key is already present.
    if ((contents.size() + 1) * 2 > slots.size()) {
        slots.assign(slots.empty() ? 1024 : slots.size() * 2, -1);
        const size_t mask = slots.size() - 1;
        // Growing wiped the slots, so each key is placed again under its old position. The keys
        // are distinct, so a free slot is all that has to be found.
        for (size_t at = 0; at < keys.size(); ++at) {
            size_t i = content_slot_hash(keys[at]) & mask;
            while (slots[i] >= 0) i = (i + 1) & mask;
            slots[i] = static_cast<int32_t>(at);
        }
    }
    const size_t mask = slots.size() - 1;
    for (size_t i = content_slot_hash(key) & mask;; i = (i + 1) & mask) {
        const int32_t at = slots[i];
        if (at >= 0 && keys[static_cast<size_t>(at)] == key) return at;
        if (at < 0) {
            // Keys and contents grow together, so one number addresses both.
            const auto added = static_cast<int32_t>(contents.size());
            slots[i] = added;
            keys.push_back(key);
            contents.emplace_back();
            return added;
        }
    }
}

}  // namespace

int32_t TaggedContentIndex::find_or_add(uint64_t key) {
    return content_find_or_add(contents, content_keys, content_slots, key);
}

TaggedContentBuilder::TaggedContentBuilder(const PdfModel& model)
    : model_(model),
      next_run_(model.runs.size(), -1),
      content_number_(model.runs.size(), -1) {}

void TaggedContentBuilder::add_run(size_t r, const TextRun& run) {
    add_run(r, run, run.artifact ? 0 : count_utf8_chars(run.text));
}

// Appends the run to the chain of its content, so a chain keeps the order of the calls. Characters
// are counted before the early return: untagged text raises the total but no content's share.
void TaggedContentBuilder::add_run(size_t r, const TextRun& run, uint64_t chars) {
    chars_ += chars;
    if (run.mcid < 0 || run.page < 0 || r >= next_run_.size()) return;
    // Runs of one content mostly follow each other: the last key's content is kept at hand.
    const uint64_t key = tagged_content_key(run.page, run.mcid);
    if (last_ < 0 || key != last_key_) {
        last_ = content_find_or_add(contents_, keys_, slots_, key);
        last_key_ = key;
        // last_run_ runs parallel to contents_, with -1 for a content that has no run yet.
        if (last_run_.size() < contents_.size()) last_run_.resize(contents_.size(), -1);
    }
    TaggedContent& content = contents_[static_cast<size_t>(last_)];
    content.chars += chars;
    ++content.run_count;
    // The first run becomes the head and later ones hang on the tail: adding 3, 7 and 8 sets
    // first_run to 3, next_run_[3] to 7 and next_run_[7] to 8.
    int32_t& tail = last_run_[static_cast<size_t>(last_)];
    (tail < 0 ? content.first_run : next_run_[static_cast<size_t>(tail)]) = static_cast<int32_t>(r);
    tail = static_cast<int32_t>(r);
    content_number_[r] = last_;
}

// Moves the builder's tables into the index, so it can be called once, after the last add_run.
TaggedContentIndex TaggedContentBuilder::finish(const std::vector<LayoutLine>& lines) {
    const PdfModel& model = model_;
    TaggedContentIndex index{model,
                             lines,
                             std::move(contents_),
                             std::move(keys_),
                             std::move(slots_),
                             std::move(next_run_),
                             {},
                             {},
                             {},
                             chars_};
    // A run that stays at -1 is in no layout line, and take_content leaves it out.
    index.line_of_run.assign(model.runs.size(), -1);
    index.next_image.assign(model.images.size(), -1);
    // Walking backwards leaves every image chain in ascending model order.
    for (size_t i = model.images.size(); i-- > 0;) {
        const ImagePlacement& image = model.images[i];
        if (image.mcid < 0 || image.page < 0 || image.artifact) continue;
        // An image may bring in a content that has no text run, so the list can still grow here
        // and no pointer into it may be kept yet.
        TaggedContent& content = index.contents[static_cast<size_t>(
            index.find_or_add(tagged_content_key(image.page, image.mcid)))];
        // Each image goes to the head of its chain: with images 2 and 5, 5 is put in first, then 2
        // in front of it, so next_image[2] is 5.
        index.next_image[i] = content.first_image;
        content.first_image = static_cast<int32_t>(i);
    }
    // The list is complete: its entries stay where they are from here on.
    index.content_of_run.assign(model.runs.size(), nullptr);
    for (size_t r = 0; r < model.runs.size(); ++r)
        if (content_number_[r] >= 0)
            index.content_of_run[r] = &index.contents[static_cast<size_t>(content_number_[r])];
    // The lines come in ascending order, so a run listed in two lines keeps the later one, while a
    // content keeps the smallest line of its runs.
    for (size_t j = 0; j < lines.size(); ++j)
        for (const int32_t r : lines[j].runs) {
            if (r < 0 || static_cast<size_t>(r) >= model.runs.size()) continue;
            index.line_of_run[static_cast<size_t>(r)] = static_cast<int32_t>(j);
            if (TaggedContent* content = index.content_of_run[static_cast<size_t>(r)])
                content->first_line = std::min(content->first_line, static_cast<int32_t>(j));
        }
    // content_of_run points into contents. Moving the index keeps those addresses, but a copy
    // would still point into the list of the original.
    return index;
}

TaggedContentIndex build_tagged_content_index(const PdfModel& model,
                                              const std::vector<LayoutLine>& lines) {
    TaggedContentBuilder builder(model);
    for (size_t r = 0; r < model.runs.size(); ++r) builder.add_run(r, model.runs[r]);
    return builder.finish(lines);
}

// Gives the child to the first parent that asks and refuses it afterwards, so an element listed
// under two parents is walked once. Element 3 may claim 7, but not 3 or 2.
bool claim_struct_child(const PdfModel& model, int32_t parent, int32_t child,
                        std::vector<bool>& visited) {
    // Children must come after their parent, so a tree pointing backwards cannot loop.
    if (child <= parent || static_cast<size_t>(child) >= model.struct_elements.size() ||
        static_cast<size_t>(child) >= visited.size() || visited[static_cast<size_t>(child)])
        return false;
    visited[static_cast<size_t>(child)] = true;
    return true;
}

// The tree must be deep enough, hold a heading or list role, cover enough of the characters and
// mostly follow the line order. The visited table is local, so a later walk can claim the same
// elements again.
bool struct_tree_is_usable(const PdfModel& model, TaggedContentIndex& index,
                           const StructureOptions& options) {
    if (model.struct_elements.empty()) return false;
    StructTreeStats stats{model, index, std::vector<bool>(model.struct_elements.size(), false),
                          std::vector<int32_t>(model.pages.size(), -1)};
    stats.visited[0] = true;
    struct_tree_statistics(stats, 0, 1);
    // The characters were counted per content when the index was built.
    const uint64_t all = index.chars;
    // Summing over the contents, not over the references, counts a content once even if several
    // kids name it.
    uint64_t tagged = 0;
    for (const TaggedContent& content : index.contents)
        if (content.referenced) tagged += content.chars;
    if (stats.deepest < options.struct_min_depth || !stats.structure_roles) return false;
    // A document without characters skips this test. With a share of 0.8, 900 tagged characters
    // out of 1000 pass, and 700 do not.
    if (all != 0 && !(static_cast<double>(tagged) >=
                      static_cast<double>(options.struct_min_tagged_share) * static_cast<double>(all)))
        return false;
    // Without two comparable contents on a page there is no order to judge, and the tree passes.
    return stats.steps == 0 ||
           static_cast<double>(stats.forward_steps) >=
               static_cast<double>(options.struct_min_order_share) * static_cast<double>(stats.steps);
}

StructWalker::StructWalker(const PdfModel& model, TaggedContentIndex& index)
    : model_(model),
      index_(index),
      visited_(model.struct_elements.size(), false),
      used_images_(model.images.size(), false) {
    if (!visited_.empty()) visited_[0] = true;
}

bool StructWalker::claim(int32_t parent, int32_t child) {
    return claim_struct_child(model_, parent, child, visited_);
}

// Moves a content's runs into the given list, once: a second reference adds nothing. Consuming it
// also closes it to emit_struct_figure, which skips consumed contents.
void StructWalker::take_content(const StructKid& kid, std::vector<int32_t>& runs) {
    TaggedContent* content = index_.find(kid.page, kid.mcid);
    if (content == nullptr || content->consumed) return;
    content->consumed = 1;
    // Room for the whole chain at once, growing by doubling across the item's contents.
    const size_t wanted = runs.size() + content->run_count;
    // Reserving the exact size each time could reallocate for every content. With 9 runs, a
    // capacity of 10 and a chain of 4, it reserves 20, not 13.
    if (wanted > runs.capacity()) runs.reserve(std::max(wanted, 2 * runs.capacity()));
    for (int32_t r = content->first_run; r >= 0; r = index_.next_run[static_cast<size_t>(r)])
        if (index_.line_of_run[static_cast<size_t>(r)] != -1) runs.push_back(r);
}

// An item without runs leaves no trace. Otherwise a copy goes to the notes or the items, and the
// caller's item stays usable: a heading split by a figure gives two items of the same kind and
// level.
void StructWalker::finish_item(TaggedItem& item) {
    if (item.runs.empty()) return;
    item.in_contents = contents_depth_ > 0 ? 1 : 0;
    // The runs move to the finished item; the pending one goes on empty with its other fields.
    std::vector<int32_t> runs = std::move(item.runs);
    item.runs.clear();
    TaggedItem& out = (item.kind == TaggedKind::note ? notes_ : items_).emplace_back(item);
    out.runs = std::move(runs);
}

// Loose content and inline children gather in one pending item, and a block child ends it, so the
// text before the block is emitted first.
void StructWalker::walk_struct_children(int32_t element, int32_t section_depth, int32_t depth) {
    if (element < 0 || static_cast<size_t>(element) >= model_.struct_elements.size()) return;
    TaggedItem pending;
    for (const StructKid& kid : model_.struct_elements[static_cast<size_t>(element)].kids) {
        if (kid.element < 0) {
            take_content(kid, pending.runs);
            continue;
        }
        if (depth >= kMaxStructDepth || !claim(element, kid.element)) continue;
        const std::string& role = model_.struct_elements[static_cast<size_t>(kid.element)].type;
        // A note does not end the pending item: the text on both sides of it stays together.
        if (role == "Note") {
            collect_struct_note(kid.element, depth + 1);
        } else if (is_inline_role(role)) {
            emit_struct_element(kid.element, pending, section_depth, depth + 1);
        } else {
            finish_item(pending);
            classify_struct_role(kid.element, section_depth, depth + 1);
        }
    }
    finish_item(pending);
}

void StructWalker::classify_struct_role(int32_t element, int32_t section_depth, int32_t depth) {
    const std::string& role = model_.struct_elements[static_cast<size_t>(element)].type;
    if (is_heading_role(role) || role == "P" || role == "TOCI" || role == "Caption") {
        TaggedItem item;
        // Of the roles admitted here only H1 to H6 have two characters, so H3 gives level 3.
        if (role.size() == 2) {
            item.kind = TaggedKind::heading;
            item.heading_level = role[1] - '0';
        } else if (role == "H") {
            item.kind = TaggedKind::heading;
            // A plain H takes its level from the nesting of Sect elements: depth 0 gives level 1,
            // and depth 8 gives level 6.
            item.heading_level = std::clamp(section_depth, 1, 6);
        }
        item.caption = role == "Caption" ? 1 : 0;
        emit_struct_element(element, item, section_depth, depth);
        finish_item(item);
    } else if (role == "L" || role == "LI") {
        // An LI outside a list becomes a list of its own at depth 1, without numbering.
        TaggedItem item;
        item.kind = TaggedKind::list;
        if (role == "L")
            collect_struct_list(element, 1, item, depth);
        else
            collect_list_item(element, 1, {}, item, depth);
        // The text of a list sits in its entries and not in runs, so finish_item would drop it as
        // empty.
        if (!item.list_entries.empty()) items_.push_back(std::move(item));
    } else if (role == "Figure") {
        emit_struct_figure(element, section_depth, depth);
    } else if (role == "Note") {
        collect_struct_note(element, depth);
    } else if (role == "TOC") {
        // A counter, because a TOC can contain another one: items finished after the inner one
        // ends still belong to the outer.
        ++contents_depth_;
        walk_struct_children(element, section_depth, depth);
        --contents_depth_;
    } else if (role == "Sect") {
        walk_struct_children(element, section_depth + 1, depth);
    } else {
        // Other roles are transparent: their children are handled as if they stood in the parent,
        // at the same section depth.
        walk_struct_children(element, section_depth, depth);
    }
}

// Gathers the text below the element into the item, whatever the roles in between, so a P inside a
// P joins it. A list, figure or TOC splits the item, and the text after it starts a new one with
// the same fields.
void StructWalker::emit_struct_element(int32_t element, TaggedItem& item, int32_t section_depth,
                                       int32_t depth) {
    for (const StructKid& kid : model_.struct_elements[static_cast<size_t>(element)].kids) {
        if (kid.element < 0) {
            take_content(kid, item.runs);
            continue;
        }
        if (depth >= kMaxStructDepth || !claim(element, kid.element)) continue;
        const std::string& role = model_.struct_elements[static_cast<size_t>(kid.element)].type;
        if (role == "L" || role == "Figure" || role == "TOC") {
            finish_item(item);
            classify_struct_role(kid.element, section_depth, depth + 1);
        } else if (role == "Note") {
            collect_struct_note(kid.element, depth + 1);
        } else {
            emit_struct_element(kid.element, item, section_depth, depth + 1);
        }
    }
}

// Collects the contents without consuming them, because emit_struct_figure first has to know
// whether one has an image. Captions are claimed here but kept aside with their depth, so the
// caller must classify them.
void StructWalker::collect_figure_content(int32_t element, std::vector<TaggedContent*>& contents,
                                          std::vector<std::pair<int32_t, int32_t>>& captions,
                                          int32_t depth) {
    for (const StructKid& kid : model_.struct_elements[static_cast<size_t>(element)].kids) {
        if (kid.element < 0) {
            if (TaggedContent* content = index_.find(kid.page, kid.mcid)) contents.push_back(content);
            continue;
        }
        if (depth >= kMaxStructDepth || !claim(element, kid.element)) continue;
        if (model_.struct_elements[static_cast<size_t>(kid.element)].type == "Caption")
            captions.emplace_back(kid.element, depth + 1);
        else
            collect_figure_content(kid.element, contents, captions, depth + 1);
    }
}

void StructWalker::emit_struct_figure(int32_t element, int32_t section_depth, int32_t depth) {
    std::vector<TaggedContent*> contents;
    std::vector<std::pair<int32_t, int32_t>> captions;
    collect_figure_content(element, contents, captions, depth);
    const bool has_image = std::any_of(contents.begin(), contents.end(), [](const TaggedContent* c) {
        return !c->consumed && c->first_image >= 0;
    });
    // Text drawn inside a figure that has an image is dropped with it; a figure without one
    // leaves its text to the untagged pass.
    if (has_image)
        for (TaggedContent* content : contents) {
            // The same content can be in the list twice if two kids name it; the second time it is
            // already consumed.
            if (content->consumed) continue;
            content->consumed = 1;
            for (int32_t i = content->first_image; i >= 0;
                 i = index_.next_image[static_cast<size_t>(i)]) {
                if (used_images_[static_cast<size_t>(i)]) continue;
                used_images_[static_cast<size_t>(i)] = true;
                TaggedItem image;
                image.kind = TaggedKind::image;
                image.image_index = i;
                items_.push_back(std::move(image));
            }
        }
    // Captions follow the images wherever they stand in the figure, and are emitted even if it has
    // no image.
    for (const auto& [caption, caption_depth] : captions)
        classify_struct_role(caption, section_depth, caption_depth);
}

// The note's text goes to its own list, so a note can be met in the middle of a paragraph without
// breaking it.
void StructWalker::collect_struct_note(int32_t element, int32_t depth) {
    TaggedItem item;
    item.kind = TaggedKind::note;
    emit_struct_element(element, item, 0, depth);
    finish_item(item);
}

// Flattens nested lists into the entries of one item, where the depth alone tells the nesting.
// Content directly under the list becomes an entry of its own, and a kid other than L is read as a
// list item whatever its role.
void StructWalker::collect_struct_list(int32_t element, int32_t list_depth, TaggedItem& item,
                                       int32_t depth) {
    const StructElement& list = model_.struct_elements[static_cast<size_t>(element)];
    const std::string_view numbering = list.list_numbering;
    for (const StructKid& kid : list.kids) {
        if (kid.element < 0) {
            TaggedListEntry entry;
            entry.depth = list_depth;
            entry.numbering = numbering;
            take_content(kid, entry.runs);
            if (!entry.runs.empty()) item.list_entries.push_back(std::move(entry));
            continue;
        }
        if (depth >= kMaxStructDepth || !claim(element, kid.element)) continue;
        if (model_.struct_elements[static_cast<size_t>(kid.element)].type == "L")
            collect_struct_list(kid.element, list_depth + 1, item, depth + 1);
        else
            collect_list_item(kid.element, list_depth, numbering, item, depth + 1);
    }
}

// The entry is stored before its nested lists, so a parent precedes its children. An item with
// text a, a list of b and c, then text d gives a and d together at depth 1, then b and c at depth
// 2.
void StructWalker::collect_list_item(int32_t element, int32_t list_depth,
                                     std::string_view numbering, TaggedItem& item, int32_t depth) {
    TaggedListEntry entry;
    entry.depth = list_depth;
    entry.numbering = numbering;
    std::vector<std::pair<int32_t, int32_t>> nested;
    collect_list_item_body(element, entry, nested, depth);
    item.list_entries.push_back(std::move(entry));
    for (const auto& [list, list_element_depth] : nested)
        collect_struct_list(list, list_depth + 1, item, list_element_depth);
}

void StructWalker::collect_list_item_body(int32_t element, TaggedListEntry& entry,
                                          std::vector<std::pair<int32_t, int32_t>>& nested_lists,
                                          int32_t depth) {
    for (const StructKid& kid : model_.struct_elements[static_cast<size_t>(element)].kids) {
        if (kid.element < 0) {
            take_content(kid, entry.runs);
            continue;
        }
        if (depth >= kMaxStructDepth || !claim(element, kid.element)) continue;
        const std::string& role = model_.struct_elements[static_cast<size_t>(kid.element)].type;
        if (role == "L") {
            // Only noted here, with its depth: walking it now would put its entries before the one
            // still being filled.
            nested_lists.emplace_back(kid.element, depth + 1);
        } else if (role == "Lbl") {
            // The label is read into a scratch item, which consumes its content, so the marker
            // ends up in entry.label and is not repeated in the entry's runs.
            TaggedItem scratch;
            emit_struct_element(kid.element, scratch, 0, depth + 1);
            for (const int32_t r : scratch.runs) entry.label += model_.runs[static_cast<size_t>(r)].text;
        } else if (role == "Note") {
            collect_struct_note(kid.element, depth + 1);
        } else {
            // Wrappers inside the item are flattened: their text joins the same entry, and lists
            // found deeper still nest one level below it.
            collect_list_item_body(kid.element, entry, nested_lists, depth + 1);
        }
    }
}

}  // namespace pdfimport
