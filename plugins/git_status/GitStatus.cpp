// The version-control provider over the git command line. Every entry runs git from an argument
// list with "--" before paths, answers within a fixed time or fails, and fails quietly outside a
// repository or without git. No state is shared between calls, so entries may overlap.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"
#include "editor/PluginCopy.h"
#include "git_status/GitDiff.h"
#include "git_status/GitRun.h"

namespace {

namespace fs = std::filesystem;
using git_status::Clock;
using git_status::FileDiff;
using git_status::RunOptions;
using git_status::RunResult;

constexpr auto kCallLimit = std::chrono::seconds(15);

// The file's folder, where git runs, and its name there.
struct Target {
    std::string folder;
    std::string name;
};

std::optional<Target> target_of(const char* path) {
    if (path == nullptr || *path == '\0') return std::nullopt;
    const fs::path p(path);
    if (!p.has_filename()) return std::nullopt;
    const fs::path parent = p.parent_path();
    return Target{parent.empty() ? std::string(".") : parent.string(), p.filename().string()};
}

// One entry's calls of git share its time limit.
class Call {
  public:
    Call() : deadline_(Clock::now() + kCallLimit) {}

    RunResult git(const std::string& folder, std::vector<std::string> args, bool read_only = true,
                  const std::string* input = nullptr) const {
        RunOptions options;
        options.folder = folder;
        options.read_only = read_only;
        options.input = input;
        options.deadline = deadline_;
        return git_status::run_git(args, options);
    }
    bool expired() const { return Clock::now() >= deadline_; }

  private:
    Clock::time_point deadline_;
};

std::string first_line_of(const std::string& out) {
    const size_t end = out.find_first_of("\r\n");
    return end == std::string::npos ? out : out.substr(0, end);
}

std::optional<std::string> toplevel(const Call& call, const Target& t) {
    const RunResult r = call.git(t.folder, {"rev-parse", "--show-toplevel"});
    if (!r.exited(0)) return std::nullopt;
    std::string top = first_line_of(r.out);
    if (top.empty()) return std::nullopt;
    return top;
}

// The text the file has in HEAD: empty for a file only in the index (also on an unborn branch);
// nothing for a file git does not track or outside a repository (`in_repo` tells them apart).
std::optional<std::string> head_text(const Call& call, const Target& t, bool& in_repo) {
    in_repo = false;
    RunResult r = call.git(t.folder, {"cat-file", "blob", "HEAD:./" + t.name});
    if (r.exited(0)) {
        in_repo = true;
        return std::move(r.out);
    }
    if (!toplevel(call, t)) return std::nullopt;
    in_repo = true;
    r = call.git(t.folder, {"ls-files", "--cached", "-z", "--", t.name});
    if (r.exited(0) && !r.out.empty()) return std::string();
    return std::nullopt;
}

std::string short_head(const Call& call, const Target& t) {
    const RunResult r = call.git(t.folder, {"rev-parse", "--short", "HEAD"});
    return r.exited(0) ? first_line_of(r.out) : std::string();
}

// A private folder for the two texts of a comparison, removed with everything in it.
class TempPair {
  public:
    TempPair() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-git-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;  // mkdtemp makes it 0700
    }
    TempPair(const TempPair&) = delete;
    TempPair& operator=(const TempPair&) = delete;
    ~TempPair() {
        if (folder_.empty()) return;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    bool ok() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }
    bool write(const char* name, const char* data, size_t size) const {
        std::ofstream out(fs::path(folder_) / name, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(out.flush());
    }

  private:
    std::string folder_;
};

const std::vector<std::string> kDiffOptions = {"--no-color", "--no-ext-diff", "--no-renames",
                                               "--src-prefix=a/", "--dst-prefix=b/"};

// The hunks between the file's HEAD text and the unsaved text, without context.
// Fails outside a repository; no hunks for an untracked file.
std::optional<FileDiff> text_against_head(const Call& call, const Target& t, const char* text, uint64_t length,
                                          std::string* label) {
    bool in_repo = false;
    const std::optional<std::string> old = head_text(call, t, in_repo);
    if (!in_repo) return std::nullopt;
    if (!old) return FileDiff{};
    if (label != nullptr) *label = short_head(call, t);
    TempPair pair;
    if (!pair.ok() || !pair.write("old", old->data(), old->size()) ||
        !pair.write("new", text == nullptr ? "" : text, text == nullptr ? 0 : static_cast<size_t>(length)))
        return std::nullopt;
    std::vector<std::string> args = {"diff", "--no-index", "-U0"};
    args.insert(args.end(), kDiffOptions.begin(), kDiffOptions.end());
    args.insert(args.end(), {"--", "old", "new"});
    const RunResult r = call.git(pair.folder(), args);
    if (!r.exited(0) && !r.exited(1)) return std::nullopt;
    return git_status::parse_file_diff(r.out);
}

// The file's diff on an axis: 1 HEAD against the index, 0 the index against the working tree.
std::optional<std::pair<FileDiff, std::string>> file_diff(const Call& call, const Target& t, int32_t axis) {
    std::vector<std::string> args = {"diff", "-U3", "--no-relative"};
    if (axis == 1) args.emplace_back("--cached");
    args.insert(args.end(), kDiffOptions.begin(), kDiffOptions.end());
    args.insert(args.end(), {"--", t.name});
    RunResult r = call.git(t.folder, args);
    if (!r.exited(0)) return std::nullopt;
    FileDiff parsed = git_status::parse_file_diff(r.out);
    return std::make_pair(std::move(parsed), std::move(r.out));
}

char* c_copy(const std::string& s) {
    char* out = editor::copy_c_string(s);
    if (out == nullptr) throw std::bad_alloc();
    return out;
}

template <class T>
T* c_array(size_t n) {
    void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

void copy_label(char (&label)[16], const std::string& text) {
    std::memset(label, 0, sizeof label);
    std::memcpy(label, text.data(), std::min(text.size(), sizeof label));
}

// ---- entries ----

void free_line_changes(EditorVcsLineChange* items) { std::free(items); }

int32_t line_changes(const char* path, const char* text, uint64_t length, EditorVcsLineChange** items,
                     uint64_t* count) {
    if (items == nullptr || count == nullptr) return EDITOR_ERR_INVALID;
    *items = nullptr;
    *count = 0;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        const std::optional<FileDiff> diff = text_against_head(call, *t, text, length, nullptr);
        if (!diff) return EDITOR_ERR_INVALID;
        if (diff->hunks.empty()) return EDITOR_OK;
        auto* out = c_array<EditorVcsLineChange>(diff->hunks.size());
        for (size_t i = 0; i < diff->hunks.size(); ++i) {
            const git_status::LineMark m = git_status::mark_of(diff->hunks[i]);
            out[i] = {static_cast<uint64_t>(m.kind), static_cast<uint64_t>(m.first_line),
                      static_cast<uint64_t>(m.line_count)};
        }
        *items = out;
        *count = diff->hunks.size();
        return EDITOR_OK;
    });
}

void release_buffer(EditorBuffer* buffer) {
    if (buffer == nullptr) return;
    std::free(buffer->data);
    buffer->data = nullptr;
    buffer->size = 0;
    buffer->capacity = 0;
}

int32_t branch(const char* path, EditorBuffer* out) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        RunResult r = call.git(t->folder, {"symbolic-ref", "--short", "-q", "HEAD"});
        std::string name;
        if (r.exited(0)) {
            name = first_line_of(r.out);
        } else if (r.exited(1)) {
            // Detached: the commit's short hash stands for the branch.
            r = call.git(t->folder, {"rev-parse", "--short", "HEAD"});
            if (!r.exited(0)) return EDITOR_ERR_INVALID;
            name = first_line_of(r.out);
        } else {
            return EDITOR_ERR_INVALID;
        }
        out->data = reinterpret_cast<uint8_t*>(c_copy(name));
        out->size = name.size();
        out->capacity = name.size() + 1;
        out->release = release_buffer;
        return EDITOR_OK;
    });
}

void free_hunk(EditorVcsHunk* hunk) {
    if (hunk == nullptr) return;
    std::free(const_cast<char*>(hunk->text));
    hunk->text = nullptr;
}

int32_t hunk_at(const char* path, const char* text, uint64_t length, uint64_t line, EditorVcsHunk* out) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        std::string label;
        const std::optional<FileDiff> diff = text_against_head(call, *t, text, length, &label);
        if (!diff) return EDITOR_ERR_INVALID;
        for (const git_status::DiffHunk& hunk : diff->hunks) {
            const git_status::LineMark m = git_status::mark_of(hunk);
            if (!git_status::mark_covers(m, static_cast<int64_t>(std::min<uint64_t>(line, INT64_MAX)))) continue;
            // The record's leading field carries the kind, and its third the line count.
            out->index = static_cast<int32_t>(m.kind);
            out->first_line = static_cast<int32_t>(m.first_line);
            out->last_line = m.kind == 2 ? 0 : static_cast<int32_t>(m.line_count);
            out->text = c_copy(git_status::old_text_of(hunk));
            copy_label(out->label, label);
            return EDITOR_OK;
        }
        return EDITOR_ERR_INVALID;
    });
}

void free_diff(EditorVcsDiff* diff) {
    if (diff == nullptr) return;
    for (uint64_t i = 0; diff->lines != nullptr && i < diff->line_count; ++i) {
        std::free(const_cast<char*>(diff->lines[i].text));
        std::free(diff->lines[i].spans);
    }
    std::free(diff->lines);
    std::free(diff);
}

void free_hunk_list(EditorVcsHunkList* hunks) {
    if (hunks == nullptr) return;
    for (uint64_t i = 0; hunks->items != nullptr && i < hunks->count; ++i)
        std::free(const_cast<char*>(hunks->items[i].header));
    std::free(hunks->items);
    std::free(hunks);
}

std::string without_cr(const std::string& text) {
    if (!text.empty() && text.back() == '\r') return text.substr(0, text.size() - 1);
    return text;
}

EditorVcsDiff* diff_record(const FileDiff& diff, const std::string& label) {
    size_t n = 0;
    for (const auto& h : diff.hunks) n += h.lines.size();
    auto* record = c_array<EditorVcsDiff>(1);
    try {
        record->lines = c_array<EditorVcsDiffLine>(n);
        copy_label(record->label, label);
        size_t k = 0;
        for (const auto& h : diff.hunks) {
            int64_t a = h.old_start;
            int64_t b = h.new_start;
            const size_t first = k;
            for (const auto& line : h.lines) {
                EditorVcsDiffLine& out = record->lines[k++];
                record->line_count = k;
                out.text = c_copy(without_cr(line.text));
                if (line.sign == ' ') {
                    out.number_a = static_cast<uint64_t>(a++);
                    out.number_b = static_cast<uint64_t>(b++);
                } else if (line.sign == '+') {
                    out.kind = 1;
                    out.number_b = static_cast<uint64_t>(b++);
                    ++record->first_count;
                } else {
                    out.kind = 2;
                    out.number_a = static_cast<uint64_t>(a++);
                    ++record->second_count;
                }
            }
            // Spans: the i-th removed line of a block against the i-th added line after it.
            for (size_t i = first; i < k;) {
                size_t removed_end = i;
                while (removed_end < k && record->lines[removed_end].kind == 2) ++removed_end;
                size_t added_end = removed_end;
                while (added_end < k && record->lines[added_end].kind == 1) ++added_end;
                const size_t pairs = std::min(removed_end - i, added_end - removed_end);
                for (size_t p = 0; p < pairs; ++p) {
                    EditorVcsDiffLine& r = record->lines[i + p];
                    EditorVcsDiffLine& ad = record->lines[removed_end + p];
                    const auto [rs, as] = git_status::changed_spans(r.text, ad.text);
                    for (auto [line, span] : {std::pair{&r, rs}, std::pair{&ad, as}}) {
                        if (span.length <= 0) continue;
                        line->spans = c_array<EditorVcsSpan>(1);
                        line->spans[0] = {span.start, span.length};
                        line->span_count = 1;
                    }
                }
                i = added_end == i ? i + 1 : added_end;
            }
        }
    } catch (...) {
        free_diff(record);
        throw;
    }
    return record;
}

EditorVcsHunkList* hunk_list(const FileDiff& diff) {
    auto* list = c_array<EditorVcsHunkList>(1);
    try {
        list->items = c_array<EditorVcsHunkItem>(diff.hunks.size());
        for (const auto& h : diff.hunks) {
            EditorVcsHunkItem& item = list->items[list->count];
            item = {h.old_start, h.old_count, h.new_start, h.new_count, nullptr};
            ++list->count;
            item.header = c_copy(h.header);
        }
    } catch (...) {
        free_hunk_list(list);
        throw;
    }
    return list;
}

int32_t diff(const char* path, int32_t axis, EditorVcsDiff** diff_out, EditorVcsHunkList** hunks_out) {
    if (diff_out == nullptr || hunks_out == nullptr || (axis != 0 && axis != 1)) return EDITOR_ERR_INVALID;
    *diff_out = nullptr;
    *hunks_out = nullptr;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        const auto found = file_diff(call, *t, axis);
        if (!found) return EDITOR_ERR_INVALID;
        EditorVcsDiff* record = diff_record(found->first, short_head(call, *t));
        try {
            *hunks_out = hunk_list(found->first);
        } catch (...) {
            free_diff(record);
            throw;
        }
        *diff_out = record;
        return EDITOR_OK;
    });
}

int32_t apply_hunk(const char* path, int32_t op, int32_t index) {
    if (op < 0 || op > 2 || index < 0) return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        const std::optional<std::string> top = toplevel(call, *t);
        if (!top) return EDITOR_ERR_INVALID;
        const auto found = file_diff(call, *t, op == 1 ? 1 : 0);
        if (!found || static_cast<size_t>(index) >= found->first.hunks.size()) return EDITOR_ERR_INVALID;
        const git_status::DiffHunk& hunk = found->first.hunks[static_cast<size_t>(index)];
        const std::string patch =
            found->first.file_header + found->second.substr(hunk.raw_begin, hunk.raw_end - hunk.raw_begin);
        std::vector<std::string> args = {"apply", "--whitespace=nowarn"};
        if (op != 2) args.emplace_back("--cached");
        if (op != 0) args.emplace_back("-R");
        args.emplace_back("-");
        // Another writer may hold the index for a moment.
        const auto give_up = Clock::now() + std::chrono::seconds(1);
        for (;;) {
            const RunResult r = call.git(*top, args, false, &patch);
            if (r.exited(0)) return EDITOR_OK;
            if (r.err.find("index.lock") == std::string::npos || Clock::now() >= give_up || call.expired())
                return EDITOR_ERR_INVALID;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "org.qel.vcs.git";
    info.name = "Git";
    info.version = "1.0.0";
    info.author = "Qel";
    info.description = "Version control through the git command line.";
    info.capabilities = EDITOR_CAP_VCS;
    info.vcs_line_changes = line_changes;
    info.vcs_free_line_changes = free_line_changes;
    info.vcs_branch = branch;
    info.vcs_free_diff = free_diff;
    info.vcs_diff = diff;
    info.vcs_free_text = free_hunk_list;
    info.vcs_apply_hunk = apply_hunk;
    info.vcs_hunk_at = hunk_at;
    info.vcs_free_hunk = free_hunk;
    return info;
}

const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) { return &kInfo; }
