#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

inline constexpr int32_t kNoTaggedLine = 2147483647;
inline constexpr int32_t kMaxStructDepth = 64;

struct TaggedContent {
    int32_t first_run = -1;
    int32_t first_image = -1;
    int32_t first_line = kNoTaggedLine;
    uint8_t referenced = 0;
    uint8_t consumed = 0;
    uint64_t chars = 0;      // characters of its runs that are not artifacts
    uint32_t run_count = 0;  // the runs in its chain
};

// Ties each (page, MCID) to the runs and images that carry it and the lines that hold them.
struct TaggedContentIndex {
    const PdfModel& model;
    const std::vector<LayoutLine>& lines;
    // The contents in one list, found through an open-addressed table of their keys.
    std::vector<TaggedContent> contents;
    std::vector<uint64_t> content_keys;
    std::vector<int32_t> content_slots;
    std::vector<int32_t> next_run;
    std::vector<int32_t> next_image;
    std::vector<int32_t> line_of_run;
    // The content of each run (null: none), so that walks over all runs hash nothing.
    std::vector<TaggedContent*> content_of_run;
    uint64_t chars = 0;  // characters of all runs that are not artifacts

    TaggedContent* find(int32_t page, int32_t mcid);
    // The content of the key, made when missing; its index in `contents`.
    int32_t find_or_add(uint64_t key);
    TaggedContent* content_for_run(size_t run) const {
        return run < content_of_run.size() ? content_of_run[run] : nullptr;
    }
};

uint64_t tagged_content_key(int32_t page, int32_t mcid);

TaggedContentIndex build_tagged_content_index(const PdfModel& model,
                                              const std::vector<LayoutLine>& lines);

// The index in two steps: the runs, fed in model order (so that the walk over the runs that
// the driver makes anyway can serve it), then the images and the lines.
class TaggedContentBuilder {
  public:
    explicit TaggedContentBuilder(const PdfModel& model);
    void add_run(size_t r, const TextRun& run);
    void add_run(size_t r, const TextRun& run, uint64_t chars);  // chars counted (0: artifact)
    // Once, after every run was added.
    TaggedContentIndex finish(const std::vector<LayoutLine>& lines);

  private:
    const PdfModel& model_;
    std::vector<TaggedContent> contents_;
    std::vector<uint64_t> keys_;
    std::vector<int32_t> slots_;
    std::vector<int32_t> next_run_;
    std::vector<int32_t> content_number_;  // of each run, -1: none
    std::vector<int32_t> last_run_;        // of each content, while its chain grows
    uint64_t chars_ = 0;
    uint64_t last_key_ = 0;
    int32_t last_ = -1;
};

bool claim_struct_child(const PdfModel& model, int32_t parent, int32_t child,
                        std::vector<bool>& visited);

bool struct_tree_is_usable(const PdfModel& model, TaggedContentIndex& index,
                           const StructureOptions& options);

enum class TaggedKind : int32_t { paragraph = 0, heading = 1, list = 2, image = 3, note = 4 };

struct TaggedListEntry {
    int32_t depth = 1;
    std::string_view numbering;  // into the "L" element
    std::string label;
    std::vector<int32_t> runs;
};

struct TaggedItem {
    TaggedKind kind = TaggedKind::paragraph;
    int32_t heading_level = 0;
    uint8_t caption = 0;
    uint8_t in_contents = 0;
    int32_t image_index = -1;
    std::vector<int32_t> runs;
    std::vector<TaggedListEntry> list_entries;
};

// The role walk: the tree's elements, by role, in document order.
class StructWalker {
  public:
    StructWalker(const PdfModel& model, TaggedContentIndex& index);

    void walk_struct_children(int32_t element, int32_t section_depth, int32_t depth);

    const std::vector<TaggedItem>& items() const { return items_; }
    const std::vector<TaggedItem>& notes() const { return notes_; }
    const std::vector<bool>& used_images() const { return used_images_; }

  private:
    void classify_struct_role(int32_t element, int32_t section_depth, int32_t depth);
    void emit_struct_element(int32_t element, TaggedItem& item, int32_t section_depth,
                             int32_t depth);
    void emit_struct_figure(int32_t element, int32_t section_depth, int32_t depth);
    void collect_figure_content(int32_t element, std::vector<TaggedContent*>& contents,
                                std::vector<std::pair<int32_t, int32_t>>& captions, int32_t depth);
    void collect_struct_list(int32_t element, int32_t list_depth, TaggedItem& item, int32_t depth);
    void collect_list_item(int32_t element, int32_t list_depth, std::string_view numbering,
                           TaggedItem& item, int32_t depth);
    void collect_list_item_body(int32_t element, TaggedListEntry& entry,
                                std::vector<std::pair<int32_t, int32_t>>& nested_lists,
                                int32_t depth);
    void collect_struct_note(int32_t element, int32_t depth);

    bool claim(int32_t parent, int32_t child);
    void take_content(const StructKid& kid, std::vector<int32_t>& runs);
    void finish_item(TaggedItem& item);

    const PdfModel& model_;
    TaggedContentIndex& index_;
    std::vector<bool> visited_;
    int32_t contents_depth_ = 0;
    std::vector<bool> used_images_;
    std::vector<TaggedItem> items_;
    std::vector<TaggedItem> notes_;
};

}  // namespace pdfimport
