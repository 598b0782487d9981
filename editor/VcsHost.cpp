/*
 * Wraps the optional function pointers of a version-control plug-in so that callers work with
 * owned C++ values. A query checks that its entry exists, calls it, copies the provider's memory
 * when the result code is 0, and then hands that memory back whatever the code was. An empty
 * optional means there is no answer, while an empty list is a successful call with nothing to
 * report. Staging at the caret chains these pieces: fetch the unstaged diff, find the covering
 * hunk, pass its index back to the provider.
 */
#include "editor/VcsHost.h"

#include <algorithm>
#include <cstring>

namespace editor {
namespace {

constexpr std::string_view kLockSuffix = ".editor.lock";

// Provider strings may be null, and building a std::string from a null pointer is undefined, so
// null becomes an empty string.
std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : std::string(text); }

// The label need not be terminated: strnlen stops at 16, so a label that fills the array is copied
// whole and nothing beyond it is read.
std::string label_of(const char (&label)[16]) {
    return std::string(label, strnlen(label, sizeof label));
}

// The length test must come first: for a shorter s the subtraction would wrap and substr would
// throw.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a character counts as soon
// as its lead byte is passed. In the bytes 61 C3 A9 62, offset 3 gives 2, and offset 2, in the
// middle of the second character, gives 2 as well.
uint64_t utf8_chars_before(std::string_view text, uint64_t byte_offset) {
    const uint64_t end = std::min<uint64_t>(byte_offset, text.size());
    uint64_t chars = 0;
    for (uint64_t i = 0; i < end; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) ++chars;
    }
    return chars;
}

std::optional<std::vector<VcsLineChange>> vcs_line_changes(const EditorPluginInfo& p, const std::string& path,
                                                           std::string_view text) {
    if (p.vcs_line_changes == nullptr) return std::nullopt;
    EditorVcsLineChange* items = nullptr;
    uint64_t count = 0;
    const int32_t rc = p.vcs_line_changes(path.c_str(), text.data(), text.size(), &items, &count);
    std::optional<std::vector<VcsLineChange>> out;
    if (rc == 0) {
        // Engaged before the array is looked at, so result 0 with a null array reads as no changes
        // rather than as a failure.
        out.emplace();
        if (items != nullptr) {
            out->reserve(static_cast<size_t>(count));
            for (uint64_t i = 0; i < count; ++i) {
                out->push_back({static_cast<uint32_t>(items[i].kind), static_cast<uint32_t>(items[i].first_line),
                                static_cast<uint32_t>(items[i].line_count)});
            }
        }
    }
    // Does not depend on rc: a provider that allocated and then failed still gets its array back.
    if (items != nullptr && p.vcs_free_line_changes != nullptr) p.vcs_free_line_changes(items);
    return out;
}

std::optional<int32_t> vcs_file_status(const EditorPluginInfo& p, const std::string& path) {
    if (p.vcs_file_status == nullptr) return std::nullopt;
    int32_t status = 0;
    if (p.vcs_file_status(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

std::optional<std::string> vcs_branch(const EditorPluginInfo& p, const std::string& path) {
    if (p.vcs_branch == nullptr) return std::nullopt;
    EditorBuffer out;
    // Zeroed so that data and release read as null if the provider fails without touching the
    // buffer.
    std::memset(&out, 0, sizeof out);
    std::optional<std::string> name;
    if (p.vcs_branch(path.c_str(), &out) == 0) {
        name.emplace();
        if (out.data != nullptr) name->assign(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.size));
    }
    if (out.release != nullptr) out.release(&out);
    return name;
}

std::optional<std::vector<VcsStatusEntry>> vcs_status(const EditorPluginInfo& p, const std::string& root) {
    if (p.vcs_status == nullptr) return std::nullopt;
    EditorVcsStatusList* list = nullptr;
    const int32_t rc = p.vcs_status(root.c_str(), &list);
    std::optional<std::vector<VcsStatusEntry>> out;
    if (rc == 0 && list != nullptr) {
        out.emplace();
        for (uint64_t i = 0; list->entries != nullptr && i < list->count; ++i) {
            const EditorVcsStatusEntry& e = list->entries[i];
            const std::string rel = text_or_empty(e.path);
            if (ends_with(rel, kLockSuffix)) continue;
            out->push_back({root + "/" + rel, e.index_code, e.worktree_code});
        }
    } else if (rc == 0) {
        // Success without a list gives an empty vector, not nullopt.
        out.emplace();
    }
    if (list != nullptr && p.vcs_free_status != nullptr) p.vcs_free_status(list);
    return out;
}

std::optional<VcsDiff> vcs_diff(const EditorPluginInfo& p, const std::string& path,
                                VcsDiffAxis axis) {
    if (p.vcs_diff == nullptr) return std::nullopt;
    EditorVcsDiff* diff = nullptr;
    EditorVcsHunkList* hunks = nullptr;
    const int32_t rc = p.vcs_diff(path.c_str(), static_cast<int32_t>(axis), &diff, &hunks);
    std::optional<VcsDiff> out;
    if (rc == 0) {
        out.emplace();
        // The diff and the hunk list are independent: either may be null on success and then
        // leaves its part of the result empty.
        if (diff != nullptr) {
            out->first_count = diff->first_count;
            out->second_count = diff->second_count;
            out->label = label_of(diff->label);
            for (uint64_t i = 0; diff->lines != nullptr && i < diff->line_count; ++i) {
                const EditorVcsDiffLine& l = diff->lines[i];
                VcsDiffLine line;
                line.kind = l.kind;
                line.number_a = static_cast<uint32_t>(l.number_a);
                line.number_b = static_cast<uint32_t>(l.number_b);
                line.text = text_or_empty(l.text);
                for (uint64_t s = 0; l.spans != nullptr && s < l.span_count; ++s) {
                    // Byte offsets from the provider, clamped to the line, as characters.
                    const uint64_t start = static_cast<uint64_t>(std::max(0, l.spans[s].start));
                    const uint64_t end = start + static_cast<uint64_t>(std::max(0, l.spans[s].length));
                    // Both ends are converted and then subtracted, since a byte length is not a
                    // character count. With the line bytes 61 C3 A9 62, start 1 and length 2 give
                    // end 3; these map to characters 1 and 2, so the span is one character long.
                    const uint64_t a = utf8_chars_before(line.text, start);
                    line.spans.push_back({a, utf8_chars_before(line.text, end) - a});
                }
                out->lines.push_back(std::move(line));
            }
        }
        if (hunks != nullptr) {
            for (uint64_t i = 0; hunks->items != nullptr && i < hunks->count; ++i) {
                EditorVcsHunkItem item = hunks->items[i];
                out->hunk_headers.push_back(text_or_empty(item.header));
                // The header was copied to the same index of hunk_headers; the pointer belongs to
                // the list freed below and would dangle in the stored item.
                item.header = nullptr;
                out->hunks.push_back(item);
            }
        }
    }
    if (diff != nullptr && p.vcs_free_diff != nullptr) p.vcs_free_diff(diff);
    if (hunks != nullptr && p.vcs_free_text != nullptr) p.vcs_free_text(hunks);
    return out;
}

std::optional<VcsHunk> vcs_hunk_at(const EditorPluginInfo& p, const std::string& path, std::string_view text,
                                   uint64_t line) {
    if (p.vcs_hunk_at == nullptr) return std::nullopt;
    EditorVcsHunk out;
    std::memset(&out, 0, sizeof out);
    const int32_t rc = p.vcs_hunk_at(path.c_str(), text.data(), text.size(), line, &out);
    std::optional<VcsHunk> hunk;
    if (rc == 0 && out.text != nullptr) {
        hunk = VcsHunk{out.index, out.first_line, out.last_line, out.text, label_of(out.label)};
    }
    // Runs after the text is copied, and on failure too, so the provider's entry has to accept a
    // hunk that is still zeroed.
    if (p.vcs_free_hunk != nullptr) p.vcs_free_hunk(&out);
    return hunk;
}

// True says that the provider was called, not that it staged anything; its outcome is not passed
// on.
bool vcs_stage(const EditorPluginInfo& p, const std::string& path) {
    if (p.vcs_stage == nullptr) return false;
    p.vcs_stage(path.c_str());
    return true;
}

bool vcs_unstage(const EditorPluginInfo& p, const std::string& path) {
    if (p.vcs_unstage == nullptr) return false;
    p.vcs_unstage(path.c_str());
    return true;
}

int32_t vcs_commit(const EditorPluginInfo& p, const std::string& root, const std::string& message) {
    return p.vcs_commit == nullptr ? EDITOR_ERR_INVALID : p.vcs_commit(root.c_str(), message.c_str());
}

int32_t vcs_discard(const EditorPluginInfo& p, const std::string& path) {
    return p.vcs_discard == nullptr ? EDITOR_ERR_INVALID : p.vcs_discard(path.c_str());
}

int32_t vcs_ignore(const EditorPluginInfo& p, const std::string& path) {
    return p.vcs_ignore == nullptr ? EDITOR_ERR_INVALID : p.vcs_ignore(path.c_str());
}

int32_t vcs_apply_hunk(const EditorPluginInfo& p, const std::string& path, VcsHunkMode mode,
                       int32_t hunk) {
    return p.vcs_apply_hunk == nullptr
               ? EDITOR_ERR_INVALID
               : p.vcs_apply_hunk(path.c_str(), static_cast<int32_t>(mode), hunk);
}

bool hunk_covers_line(const EditorVcsHunkItem& item, uint64_t line) {
    // Capped before the cast, so a huge line number cannot turn negative.
    const int64_t l = static_cast<int64_t>(std::min<uint64_t>(line, INT64_MAX));
    if (item.new_count == 0 && item.old_count > 0) return l == std::max<int64_t>(item.new_start, 0);
    if (item.new_count > 0 || item.old_count == 0) {
        const int64_t s = std::max<int64_t>(int64_t{item.new_start} - 1, 0);
        return s <= l && l < s + item.new_count;
    }
    return false;
}

std::optional<int32_t> hunk_for_line(const std::vector<EditorVcsHunkItem>& hunks, uint64_t line) {
    // The index is returned as int32_t, so the search ends where it would no longer fit.
    for (size_t i = 0; i < hunks.size() && i <= static_cast<size_t>(INT32_MAX); ++i) {
        if (hunk_covers_line(hunks[i], line)) return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

VcsStageResult stage_hunk_at(const EditorPluginInfo& p, const std::string& path, uint64_t caret_line) {
    const std::optional<VcsDiff> diff = vcs_diff(p, path, VcsDiffAxis::kVcsDiffUnstaged);
    if (!diff) return {false, "Failed to stage hunk"};
    // The index is a position in the diff just fetched, and the provider is asked to stage by that
    // number, so a list from an earlier diff must not be used here.
    const std::optional<int32_t> hunk = hunk_for_line(diff->hunks, caret_line);
    if (!hunk) return {false, "Changes in this hunk are already staged"};
    if (vcs_apply_hunk(p, path, VcsHunkMode::kVcsHunkStage, *hunk) != 0)
        return {false, "Could not apply hunk"};
    return {true, {}};
}

std::string vcs_commit_message(int32_t result) {
    switch (result) {
    case 0: return {};
    case EDITOR_ERR_NO_IDENTITY: return "Set git user.name and user.email to commit";
    case EDITOR_ERR_NOTHING_STAGED: return "Nothing staged to commit";
    default: return "Commit failed";
    }
}

}  // namespace editor
