#pragma once

// The host's side of the version-control role: each call copies what the provider returned into
// owned values and hands every non-null result back to its free entry exactly once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/PluginAPI.h"

namespace editor {

struct VcsLineChange {
    uint32_t kind = 0;
    uint32_t first_line = 0;
    uint32_t line_count = 0;
};

struct VcsStatusEntry {
    std::string path;  // joined to the root with '/'
    int32_t index_code = 0;
    int32_t worktree_code = 0;
};

struct VcsSpan {
    uint64_t start = 0;   // in characters of the line
    uint64_t length = 0;  // in characters
};

struct VcsDiffLine {
    int32_t kind = 0;
    uint32_t number_a = 0;
    uint32_t number_b = 0;
    std::string text;
    std::vector<VcsSpan> spans;
};

struct VcsDiff {
    std::vector<VcsDiffLine> lines;
    int32_t first_count = 0;
    int32_t second_count = 0;
    std::string label;  // Latin-1 bytes, at most 16
    std::vector<EditorVcsHunkItem> hunks;  // header pointers cleared
    std::vector<std::string> hunk_headers;
};

struct VcsHunk {
    int32_t index = 0;
    int32_t first_line = 0;
    int32_t last_line = 0;
    std::string text;
    std::string label;
};

// The outcome of staging the hunk under the caret; message is empty on success.
struct VcsStageResult {
    bool staged = false;
    std::string message;
};

// The axis and mode values the plug-in interface's vcs_diff and vcs_apply_hunk take.
enum class VcsDiffAxis : int32_t {
    kVcsDiffUnstaged = 0,  // index against the working copy
    kVcsDiffStaged = 1,    // last commit against the index
};
enum class VcsHunkMode : int32_t {
    kVcsHunkStage = 0,
    kVcsHunkDiscard = 2,
};

std::optional<std::vector<VcsLineChange>> vcs_line_changes(const EditorPluginInfo& p, const std::string& path,
                                                           std::string_view text);
std::optional<int32_t> vcs_file_status(const EditorPluginInfo& p, const std::string& path);
std::optional<std::string> vcs_branch(const EditorPluginInfo& p, const std::string& path);
// Skips the editor's own lock files.
std::optional<std::vector<VcsStatusEntry>> vcs_status(const EditorPluginInfo& p, const std::string& root);
std::optional<VcsDiff> vcs_diff(const EditorPluginInfo& p, const std::string& path,
                                VcsDiffAxis axis);
std::optional<VcsHunk> vcs_hunk_at(const EditorPluginInfo& p, const std::string& path, std::string_view text,
                                   uint64_t line);
bool vcs_stage(const EditorPluginInfo& p, const std::string& path);
bool vcs_unstage(const EditorPluginInfo& p, const std::string& path);
// The provider's result; EDITOR_ERR_INVALID when the entry is missing.
int32_t vcs_commit(const EditorPluginInfo& p, const std::string& root, const std::string& message);
int32_t vcs_discard(const EditorPluginInfo& p, const std::string& path);
int32_t vcs_ignore(const EditorPluginInfo& p, const std::string& path);
int32_t vcs_apply_hunk(const EditorPluginInfo& p, const std::string& path, VcsHunkMode mode,
                       int32_t hunk);

// Whether a hunk covers the 0-based line.
bool hunk_covers_line(const EditorVcsHunkItem& item, uint64_t line);
// Index of the first hunk covering the line.
std::optional<int32_t> hunk_for_line(const std::vector<EditorVcsHunkItem>& hunks, uint64_t line);
// Diff on the unstaged axis, then stage the hunk that covers the caret line.
VcsStageResult stage_hunk_at(const EditorPluginInfo& p, const std::string& path, uint64_t caret_line);

// The message shown for a failed commit; empty for 0.
std::string vcs_commit_message(int32_t result);

// Characters (code points) of UTF-8 text before a byte offset, the offset clamped to the text.
uint64_t utf8_chars_before(std::string_view text, uint64_t byte_offset);

}  // namespace editor
