// The version-control provider over the git command line. Every entry runs git from an argument
// list with "--" before paths, answers within a fixed time or fails, and fails quietly outside a
// repository or without git. No state is shared between calls, so entries may overlap.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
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

// The limit covers a whole entry, not a single run of git: Call turns it into one deadline.
constexpr auto kCallLimit = std::chrono::seconds(15);
// The status of a large tree, and a commit (hooks and signing run inside it), may take longer.
constexpr auto kLongCallLimit = std::chrono::seconds(120);
// Another writer may hold the index for a moment: writes try again until then.
constexpr auto kLockRetry = std::chrono::seconds(1);

// The file's folder, where git runs, and its name there.
struct Target {
    // "." for a bare file name, so it can be handed to -C as it is.
    std::string folder;
    // Relative to `folder`; more than one segment when it comes from located().
    std::string name;
};

// "/a/b.c" gives {"/a", "b.c"} and "b.c" gives {".", "b.c"}. A null or empty path, or one that
// ends in a slash, gives nothing.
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
    // The clock starts here, so an entry constructs its Call right before its first run of git and
    // passes it down to the helpers.
    explicit Call(Clock::duration limit = kCallLimit) : deadline_(Clock::now() + limit) {}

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

    // A write, run again while git reports that another process holds the index lock.
    RunResult write(const std::string& folder, const std::vector<std::string>& args,
                    const std::string* input = nullptr) const {
        // This shorter limit covers the retries only. An attempt already running may go on to the
        // Call's own deadline. The input is sent again from its start on each attempt.
        const auto give_up = Clock::now() + kLockRetry;
        for (;;) {
            RunResult r = git(folder, args, false, input);
            if (r.exited(0) || r.err.find("index.lock") == std::string::npos || Clock::now() >= give_up ||
                expired())
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

  private:
    Clock::time_point deadline_;
};

// Git ends its answers with a line feed; without one the text is returned whole.
std::string first_line_of(const std::string& out) {
    const size_t end = out.find_first_of("\r\n");
    return end == std::string::npos ? out : out.substr(0, end);
}

// Nothing when git fails or prints no folder, so a result is never an empty path.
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
    // "./" makes git resolve the name from the folder given to -C rather than from the top of the
    // repository.
    RunResult r = call.git(t.folder, {"cat-file", "blob", "HEAD:./" + t.name});
    if (r.exited(0)) {
        in_repo = true;
        return std::move(r.out);
    }
    // The failure above has several causes: no repository, no commit yet, or no such file in HEAD.
    // Finding a top folder rules out the first.
    if (!toplevel(call, t)) return std::nullopt;
    in_repo = true;
    // Just whether anything is printed matters. A file in the index but not in HEAD yields an
    // empty old text, so its lines all show as added.
    r = call.git(t.folder, {"ls-files", "--cached", "-z", "--", t.name});
    if (r.exited(0) && !r.out.empty()) return std::string();
    return std::nullopt;
}

// Empty when HEAD names no commit yet or git fails; the label is then blank and the caller goes
// on.
std::string short_head(const Call& call, const Target& t) {
    const RunResult r = call.git(t.folder, {"rev-parse", "--short", "HEAD"});
    return r.exited(0) ? first_line_of(r.out) : std::string();
}

// A private folder for the two texts of a comparison, removed with everything in it.
class TempPair {
  public:
    TempPair() {
        const char* base = std::getenv("TMPDIR");
        // The six X's are the part mkdtemp replaces, in place, to make the name unique.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-git-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;  // mkdtemp makes it 0700
    }
    TempPair(const TempPair&) = delete;
    TempPair& operator=(const TempPair&) = delete;
    ~TempPair() {
        if (folder_.empty()) return;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    bool ok() const { return !folder_.empty(); }
    const std::string& folder() const { return folder_; }
    bool write(const char* name, const char* data, size_t size) const {
        std::ofstream out(fs::path(folder_) / name, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        // The flush pushes out what the stream still buffers, so a full disk shows here. A file
        // that could not be opened also ends as false.
        return static_cast<bool>(out.flush());
    }

  private:
    // Empty when the folder could not be made; the destructor then removes nothing.
    std::string folder_;
};

// --text: a NUL byte anywhere must not turn the file's changes into "Binary files differ".
const std::vector<std::string> kDiffOptions = {"--no-color", "--no-ext-diff", "--no-renames", "--text",
                                               "--src-prefix=a/", "--dst-prefix=b/"};

// The hunks between the file's HEAD text and the unsaved text, without context.
// Fails outside a repository; no hunks for an untracked file.
std::optional<FileDiff> text_against_head(const Call& call, const Target& t, const char* text, uint64_t length,
                                          std::string* label) {
    bool in_repo = false;
    const std::optional<std::string> old = head_text(call, t, in_repo);
    // Two outcomes are kept apart from here on: outside a repository the call fails, while an
    // untracked file inside one succeeds with no hunks.
    if (!in_repo) return std::nullopt;
    if (!old) return FileDiff{};
    // Costs another run of git, so it is made just for the caller that shows a label.
    if (label != nullptr) *label = short_head(call, t);
    TempPair pair;
    if (!pair.ok() || !pair.write("old", old->data(), old->size()) ||
        !pair.write("new", text == nullptr ? "" : text, text == nullptr ? 0 : static_cast<size_t>(length)))
        return std::nullopt;
    // -U0 keeps context out of the hunks, as mark_of needs: with context an insertion would have a
    // nonzero old count and be taken for a change.
    std::vector<std::string> args = {"diff", "--no-index", "-U0"};
    args.insert(args.end(), kDiffOptions.begin(), kDiffOptions.end());
    args.insert(args.end(), {"--", "old", "new"});
    const RunResult r = call.git(pair.folder(), args);
    // With --no-index git exits 0 for equal texts and 1 for different ones; any other code is a
    // failure.
    if (!r.exited(0) && !r.exited(1)) return std::nullopt;
    return git_status::parse_file_diff(r.out);
}

// `parsed` holds byte offsets into `raw`, so the two belong together and `raw` must stay
// unaltered.
struct AxisDiff {
    FileDiff parsed;
    std::string raw;         // git's output, for applying one hunk of it again
    bool untracked = false;  // the working-tree side of a file git does not track
};

// Asks the index, so a file that was added but never committed counts as tracked.
bool is_tracked(const Call& call, const Target& t) {
    const RunResult r = call.git(t.folder, {"ls-files", "--cached", "-z", "--", t.name});
    return r.exited(0) && !r.out.empty();
}

// The file's diff on an axis: 1 HEAD against the index, 0 the index against the working tree;
// on axis 0 a file git does not track is all new.
std::optional<AxisDiff> file_diff(const Call& call, const Target& t, int32_t axis) {
    // --no-relative keeps the paths in the header counted from the top of the repository even if
    // the configuration says otherwise; apply_hunk runs git there and relies on it. The three
    // context lines help git apply find the place.
    std::vector<std::string> args = {"diff", "-U3", "--no-relative"};
    if (axis == 1) args.emplace_back("--cached");
    args.insert(args.end(), kDiffOptions.begin(), kDiffOptions.end());
    args.insert(args.end(), {"--", t.name});
    RunResult r = call.git(t.folder, args);
    // Without --no-index or --exit-code, git diff exits 0 whether or not there are differences, so
    // 1 is not accepted here.
    if (!r.exited(0)) return std::nullopt;
    AxisDiff found;
    std::error_code ec;
    // Empty output means either no change or a file git does not track. The check on the file
    // comes first because is_tracked costs another run.
    if (axis == 0 && r.out.empty() && fs::is_regular_file(fs::path(t.folder) / t.name, ec) && !is_tracked(call, t)) {
        args = {"diff", "--no-index", "-U3"};
        args.insert(args.end(), kDiffOptions.begin(), kDiffOptions.end());
        // Comparing /dev/null with the file makes its lines all additions; git then exits with 1,
        // as differences were found.
        args.insert(args.end(), {"--", "/dev/null", t.name});
        r = call.git(t.folder, args);
        if (!r.exited(0) && !r.exited(1)) return std::nullopt;
        found.untracked = true;
    }
    // Parsed before the move below empties r.out. The parser copies the text it keeps, and its
    // offsets hold for `raw`, which receives the same bytes.
    found.parsed = git_status::parse_file_diff(r.out);
    found.raw = std::move(r.out);
    return found;
}

// The copy is released with std::free. Failure is thrown, so builders of records undo their work
// in one catch block.
char* c_copy(const std::string& s) {
    char* out = editor::copy_c_string(s);
    if (out == nullptr) throw std::bad_alloc();
    return out;
}

// Gives zeroed memory, which the free functions depend on: a record left half built has null
// pointers where nothing was stored yet. A count of 0 still allocates one element, so null can
// only mean failure.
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
    // Checked ahead of the guarded part because both results are reset before any work; a failure
    // later leaves null and 0 with the caller.
    if (items == nullptr || count == nullptr) return EDITOR_ERR_INVALID;
    *items = nullptr;
    *count = 0;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        const std::optional<FileDiff> diff = text_against_head(call, *t, text, length, nullptr);
        if (!diff) return EDITOR_ERR_INVALID;
        // Success without changes hands out no array: the pointer stays null and the count 0.
        if (diff->hunks.empty()) return EDITOR_OK;
        // Nothing between this allocation and the assignment to *items can throw, so the array
        // needs no guard. It passes to the caller, who returns it through free_line_changes.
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

// Clears the fields after freeing, so a second release does no harm.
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
        // The source-control panel asks with its folder, the editor with a file.
        std::error_code ec;
        // target_of has already turned down a null path, so it can be tested as a folder here. A
        // folder is used itself, not its parent.
        const std::string folder = fs::is_directory(path, ec) ? std::string(path) : t->folder;
        const Call call;
        // With -q git exits 1, silently, when HEAD is detached, and with another code on real
        // errors. On a branch without commits it still names the branch.
        RunResult r = call.git(folder, {"symbolic-ref", "--short", "-q", "HEAD"});
        std::string name;
        if (r.exited(0)) {
            name = first_line_of(r.out);
        } else if (r.exited(1)) {
            // Detached: the commit's short hash stands for the branch.
            r = call.git(folder, {"rev-parse", "--short", "HEAD"});
            if (!r.exited(0)) return EDITOR_ERR_INVALID;
            name = first_line_of(r.out);
        } else {
            return EDITOR_ERR_INVALID;
        }
        out->data = reinterpret_cast<uint8_t*>(c_copy(name));
        out->size = name.size();
        // The capacity counts the terminating NUL, the size does not.
        out->capacity = name.size() + 1;
        out->release = release_buffer;
        return EDITOR_OK;
    });
}

// Frees the text alone; the record itself is the caller's storage.
void free_hunk(EditorVcsHunk* hunk) {
    if (hunk == nullptr) return;
    std::free(const_cast<char*>(hunk->text));
    hunk->text = nullptr;
}

// Compares the unsaved text with HEAD and fills `out` from the first hunk whose mark covers the
// 0-based `line`. A line in no hunk is answered with EDITOR_ERR_INVALID, as are a bad path and a
// failed run of git.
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
            // The clamp keeps a line number above INT64_MAX from turning negative in the cast.
            if (!git_status::mark_covers(m, static_cast<int64_t>(std::min<uint64_t>(line, INT64_MAX)))) continue;
            // The record's leading field carries the kind, and its third the line count.
            out->index = static_cast<int32_t>(m.kind);
            out->first_line = static_cast<int32_t>(m.first_line);
            // A removal's mark spans one line for the gutter but stands for no line of the new
            // text, so its count goes out as 0.
            out->last_line = m.kind == 2 ? 0 : static_cast<int32_t>(m.line_count);
            // The old lines pass to the caller, who gives them back through free_hunk. For a pure
            // addition this is an empty string, not null.
            out->text = c_copy(git_status::old_text_of(hunk));
            copy_label(out->label, label);
            return EDITOR_OK;
        }
        return EDITOR_ERR_INVALID;
    });
}

// Also takes a record that diff_record abandoned midway: line_count covers the lines begun so far,
// and the pointers not yet set are null, which std::free accepts.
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

// Takes one carriage return off for display. The patch that apply_hunk builds comes from the raw
// bytes and keeps it.
std::string without_cr(const std::string& text) {
    if (!text.empty() && text.back() == '\r') return text.substr(0, text.size() - 1);
    return text;
}

// Counts the lines of the hunks first so that one array holds them, then fills it hunk by hunk and
// pairs removed with added lines for the spans. The caller owns the result and releases it with
// free_diff.
EditorVcsDiff* diff_record(const FileDiff& diff, const std::string& label) {
    size_t n = 0;
    for (const auto& h : diff.hunks) n += h.lines.size();
    auto* record = c_array<EditorVcsDiff>(1);
    try {
        record->lines = c_array<EditorVcsDiffLine>(n);
        copy_label(record->label, label);
        size_t k = 0;
        for (const auto& h : diff.hunks) {
            // The running line numbers of the old and the new side, starting from the hunk header.
            // A context line advances both, an added line just `b`, a removed one just `a`.
            int64_t a = h.old_start;
            int64_t b = h.new_start;
            const size_t first = k;
            for (const auto& line : h.lines) {
                EditorVcsDiffLine& out = record->lines[k++];
                // Raised before the text is allocated, so that free_diff reaches this line if the
                // copy throws.
                record->line_count = k;
                out.text = c_copy(without_cr(line.text));
                if (line.sign == ' ') {
                    out.number_a = static_cast<uint64_t>(a++);
                    out.number_b = static_cast<uint64_t>(b++);
                } else if (line.sign == '+') {
                    out.kind = 1;
                    out.number_b = static_cast<uint64_t>(b++);
                    // first_count totals the added lines, second_count the removed ones.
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
                // With 2 removed and 3 added lines, two pairs are compared and the third added
                // line gets no span.
                const size_t pairs = std::min(removed_end - i, added_end - removed_end);
                for (size_t p = 0; p < pairs; ++p) {
                    EditorVcsDiffLine& r = record->lines[i + p];
                    EditorVcsDiffLine& ad = record->lines[removed_end + p];
                    // Offsets are in bytes and fall on the text without its carriage return. "int
                    // a = 1;" against "int a = 12;" shares 9 bytes in front and 1 behind, giving
                    // {9,0} and {9,1}.
                    const auto [rs, as] = git_status::changed_spans(r.text, ad.text);
                    for (auto [line, span] : {std::pair{&r, rs}, std::pair{&ad, as}}) {
                        // One side of a pure insertion or deletion has nothing to highlight; its
                        // span pointer stays null and its count 0.
                        if (span.length <= 0) continue;
                        line->spans = c_array<EditorVcsSpan>(1);
                        line->spans[0] = {span.start, span.length};
                        line->span_count = 1;
                    }
                }
                // A context line is neither removed nor added, leaving both ends at `i`; without
                // the single step the loop would not move on.
                i = added_end == i ? i + 1 : added_end;
            }
        }
    } catch (...) {
        free_diff(record);
        throw;
    }
    return record;
}

// Keeps the order of the parsed hunks, so an item's position is the index apply_hunk expects.
EditorVcsHunkList* hunk_list(const FileDiff& diff) {
    auto* list = c_array<EditorVcsHunkList>(1);
    try {
        list->items = c_array<EditorVcsHunkItem>(diff.hunks.size());
        for (const auto& h : diff.hunks) {
            EditorVcsHunkItem& item = list->items[list->count];
            item = {h.old_start, h.old_count, h.new_start, h.new_count, nullptr};
            // Counted while the header is still null, so that free_hunk_list covers the item
            // whether or not the next copy succeeds.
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
        // Belongs to this function until both results exist. If the hunk list fails, the record is
        // freed, so the caller gets both or neither.
        EditorVcsDiff* record = diff_record(found->parsed, short_head(call, *t));
        try {
            *hunks_out = hunk_list(found->parsed);
        } catch (...) {
            free_diff(record);
            throw;
        }
        *diff_out = record;
        return EDITOR_OK;
    });
}

// `op` 0 stages a hunk, 1 takes it out of the index, 2 removes it from the working tree. `index`
// counts in a diff made now, in the order the hunk list has.
int32_t apply_hunk(const char* path, int32_t op, int32_t index) {
    if (op < 0 || op > 2 || index < 0) return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = target_of(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        const std::optional<std::string> top = toplevel(call, *t);
        if (!top) return EDITOR_ERR_INVALID;
        // Unstaging needs the hunks between HEAD and the index; the other two work on those
        // between the index and the working tree.
        const auto found = file_diff(call, *t, op == 1 ? 1 : 0);
        if (!found || static_cast<size_t>(index) >= found->parsed.hunks.size()) return EDITOR_ERR_INVALID;
        if (found->untracked) {
            // A new file is one hunk: staging it adds the file; it is never discarded.
            if (op != 0) return EDITOR_ERR_INVALID;
            return call.write(t->folder, {"add", "--", t->name}).exited(0) ? EDITOR_OK : EDITOR_ERR_INVALID;
        }
        const git_status::DiffHunk& hunk = found->parsed.hunks[static_cast<size_t>(index)];
        const std::string patch =
            found->parsed.file_header + found->raw.substr(hunk.raw_begin, hunk.raw_end - hunk.raw_begin);
        // The three cases become "--cached" to stage, "--cached -R" to unstage and "-R" to
        // discard; the final "-" makes git read the patch from standard input.
        std::vector<std::string> args = {"apply", "--whitespace=nowarn"};
        if (op != 2) args.emplace_back("--cached");
        if (op != 0) args.emplace_back("-R");
        args.emplace_back("-");
        // Runs at the top of the repository because the patch names its file from there.
        return call.write(*top, args, &patch).exited(0) ? EDITOR_OK : EDITOR_ERR_INVALID;
    });
}

// Where git runs for a path that may be gone, as a deleted file or folder is: the nearest folder
// that exists, and the rest of the path from there.
std::optional<Target> located(const char* path) {
    std::optional<Target> t = target_of(path);
    if (!t) return std::nullopt;
    fs::path folder(t->folder);
    fs::path rest(t->name);
    std::error_code ec;
    // Each step moves the last segment of the folder to the front of the rest. With "/r/a" gone,
    // "/r/a/b/c.txt" ends as {"/r", "a/b/c.txt"}.
    while (!fs::is_directory(folder, ec)) {
        // The file system root has nothing left to move, so the walk ends there without a result.
        if (!folder.has_relative_path()) return std::nullopt;
        rest = folder.filename() / rest;
        folder = folder.parent_path();
        // The parent of a one-segment relative folder is empty; the current folder stands for it,
        // as in target_of.
        if (folder.empty()) folder = ".";
    }
    return Target{folder.string(), rest.generic_string()};
}

// Porcelain status letters as codes: 0 unchanged, 1 modified, 2 added, 3 deleted.
int32_t code_of(char c) {
    switch (c) {
        case ' ': return 0;
        case 'A': return 2;
        case 'D': return 3;
        default: return 1;  // M, T, and anything newer git may print
    }
}

// Git marks a conflict with a U on either side, or with AA or DD. A single A or D is an ordinary
// change, so both letters are needed.
bool is_unmerged(char x, char y) {
    return x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D');
}

struct StatusEntry {
    // As git prints it: counted from the top of the repository, not from the folder it ran in.
    std::string path;
    int32_t index_code = 0;
    // Uses the codes of index_code and adds 4 for untracked and 5 for a conflict.
    int32_t worktree_code = 0;
};

// "XY path" records, NUL-terminated. An untracked file is 0/4; a conflict is a change of the working
// tree only (5), resolved by staging it.
std::vector<StatusEntry> parse_status(const std::string& out) {
    std::vector<StatusEntry> entries;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\0', pos);
        // A last record without its NUL is still read.
        if (end == std::string::npos) end = out.size();
        const std::string_view record(out.data() + pos, end - pos);
        pos = end + 1;
        // Two letters, a space and at least one byte of path make 4; anything else is skipped. " M
        // a.c" gives index code 0, working-tree code 1 and path "a.c".
        if (record.size() < 4 || record[2] != ' ') continue;
        const char x = record[0];
        const char y = record[1];
        StatusEntry e;
        e.path = std::string(record.substr(3));
        if (x == '?' && y == '?') {
            e.worktree_code = 4;
        } else if (x == '!' && y == '!') {
            continue;
        } else if (is_unmerged(x, y)) {
            e.worktree_code = 5;
        } else {
            e.index_code = code_of(x);
            e.worktree_code = code_of(y);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// parse_status depends on these: -z ends records with NUL and leaves paths unquoted, and
// --no-renames keeps a second path out of a record. With "all", the files in an untracked folder
// are listed one by one.
const std::vector<std::string> kStatusArgs = {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                              "--no-renames"};

void free_status(EditorVcsStatusList* list) {
    if (list == nullptr) return;
    for (uint64_t i = 0; list->entries != nullptr && i < list->count; ++i)
        std::free(const_cast<char*>(list->entries[i].path));
    std::free(list->entries);
    std::free(list);
}

// Runs git in `root` and converts its records into one allocated list, released with free_status.
// An unchanged tree gives a list with count 0, not null.
int32_t status(const char* root, EditorVcsStatusList** out) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    *out = nullptr;
    return editor::guard_entry([&]() -> int32_t {
        std::error_code ec;
        if (root == nullptr || *root == '\0' || !fs::is_directory(root, ec)) return EDITOR_ERR_INVALID;
        const Call call(kLongCallLimit);
        const RunResult r = call.git(root, kStatusArgs);
        if (!r.exited(0)) return EDITOR_ERR_INVALID;
        const std::vector<StatusEntry> entries = parse_status(r.out);
        auto* list = c_array<EditorVcsStatusList>(1);
        try {
            list->entries = c_array<EditorVcsStatusEntry>(entries.size());
            for (const StatusEntry& e : entries) {
                EditorVcsStatusEntry& item = list->entries[list->count];
                item.path = c_copy(e.path);
                // Raised after the copy: if that throws, this item holds nothing to free, and the
                // list is released with the items before it.
                ++list->count;
                item.index_code = e.index_code;
                item.worktree_code = e.worktree_code;
            }
        } catch (...) {
            free_status(list);
            throw;
        }
        *out = list;
        return EDITOR_OK;
    });
}

int32_t file_status(const char* path, int32_t* out) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    *out = 0;
    return editor::guard_entry([&]() -> int32_t {
        // Used instead of target_of so that a deleted file, even one whose folder is gone, can
        // still be reported as deleted.
        const std::optional<Target> t = located(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        std::vector<std::string> args = kStatusArgs;
        args.insert(args.end(), {"--", t->name});
        const RunResult r = call.git(t->folder, args);
        if (!r.exited(0)) return EDITOR_ERR_INVALID;
        const std::vector<StatusEntry> entries = parse_status(r.out);
        // The working-tree code wins over the index code: "AM" gives 1, "A " gives 2. Without a
        // record the result stays 0. For a folder the first record decides.
        if (!entries.empty()) *out = entries.front().worktree_code != 0 ? entries.front().worktree_code
                                                                        : entries.front().index_code;
        return EDITOR_OK;
    });
}

bool head_exists(const Call& call, const std::string& folder) {
    // "^{commit}" demands that HEAD resolves to a commit, and -q keeps git from complaining when
    // it does not.
    return call.git(folder, {"rev-parse", "-q", "--verify", "HEAD^{commit}"}).exited(0);
}

void stage(const char* path) {
    (void)editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = located(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        // With -A a missing file is staged as a deletion. The entry returns nothing, so a failure
        // goes unreported.
        return call.write(t->folder, {"add", "-A", "--", t->name}).exited(0) ? EDITOR_OK : EDITOR_ERR_INVALID;
    });
}

void unstage(const char* path) {
    (void)editor::guard_entry([&]() -> int32_t {
        // A file staged as deleted may be missing on disk, which located() allows for.
        const std::optional<Target> t = located(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        // Before the first commit there is nothing to restore from: the file leaves the index, and
        // its working copy stays as it is.
        const RunResult r = head_exists(call, t->folder)
                                ? call.write(t->folder, {"restore", "--staged", "--", t->name})
                                : call.write(t->folder, {"rm", "--cached", "-f", "-r", "-q", "--", t->name});
        return r.exited(0) ? EDITOR_OK : EDITOR_ERR_INVALID;
    });
}

int32_t commit(const char* root, const char* message) {
    if (message == nullptr) return EDITOR_ERR_INVALID;
    return editor::guard_entry([&]() -> int32_t {
        std::error_code ec;
        if (root == nullptr || *root == '\0' || !fs::is_directory(root, ec)) return EDITOR_ERR_INVALID;
        const Call call(kLongCallLimit);
        // Asked before anything is written, so that a missing name or address gets its own error
        // code. The same Call serves these checks and the commit, which share its time limit.
        for (const char* ident : {"GIT_AUTHOR_IDENT", "GIT_COMMITTER_IDENT"}) {
            const RunResult r = call.git(root, {"var", ident});
            // A run that never started or was cut off says nothing about the identity, so it is
            // told apart before the exit code is read as "no identity".
            if (!r.started || r.timed_out) return EDITOR_ERR_INVALID;
            if (!r.exited(0)) return EDITOR_ERR_NO_IDENTITY;
        }
        // --quiet makes the exit code the answer: 0 for nothing staged, 1 for something staged,
        // another code for a failure.
        const RunResult staged = call.git(root, {"diff", "--cached", "--quiet", "--no-ext-diff"});
        if (staged.exited(0)) return EDITOR_ERR_NOTHING_STAGED;
        if (!staged.exited(1)) return EDITOR_ERR_INVALID;
        // The message goes in on standard input: git reads it before it runs the hooks, which get
        // no input of their own.
        const std::string text(message);
        // `text` has to outlive the call, since write() keeps a pointer to it and may send it more
        // than once.
        return call.write(root, {"commit", "-q", "-F", "-"}, &text).exited(0) ? EDITOR_OK : EDITOR_ERR_INVALID;
    });
}

int32_t discard(const char* path) {
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = located(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        // Only what git can give back is discarded: a file it does not track is left alone.
        if (!is_tracked(call, *t)) return EDITOR_ERR_INVALID;
        // Restores from the index, not from HEAD, so changes already staged for the file survive
        // and a deleted file comes back.
        return call.write(t->folder, {"restore", "--worktree", "--", t->name}).exited(0) ? EDITOR_OK
                                                                                        : EDITOR_ERR_INVALID;
    });
}

// A path from the top of the repository as a .gitignore line that matches exactly it: anchored,
// with the pattern characters and trailing spaces taken literally. Nothing for a name that no line
// can hold.
std::optional<std::string> ignore_line(const std::string& rel) {
    // A line break would split the entry into two patterns.
    if (rel.empty() || rel.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    size_t kept = rel.size();
    while (kept > 0 && rel[kept - 1] == ' ') --kept;
    // The leading slash ties the pattern to the folder of the .gitignore, here the top of the
    // repository.
    std::string line = "/";
    for (size_t i = 0; i < rel.size(); ++i) {
        const char c = rel[i];
        if (std::strchr("#!*?[\\", c) != nullptr || (i >= kept && c == ' ')) line += '\\';
        line += c;
    }
    return line;
}

int32_t ignore(const char* path) {
    return editor::guard_entry([&]() -> int32_t {
        const std::optional<Target> t = located(path);
        if (!t) return EDITOR_ERR_INVALID;
        const Call call;
        // One run prints two lines: the top folder, then the path from there to the folder git
        // runs in. The second is empty at the top and otherwise ends in a slash.
        const RunResult r = call.git(t->folder, {"rev-parse", "--show-toplevel", "--show-prefix"});
        if (!r.exited(0)) return EDITOR_ERR_INVALID;
        const size_t nl = r.out.find('\n');
        if (nl == std::string::npos) return EDITOR_ERR_INVALID;
        const std::string top = r.out.substr(0, nl);
        const std::string prefix = first_line_of(r.out.substr(nl + 1));
        if (top.empty()) return EDITOR_ERR_INVALID;
        // From "/r/src" with the name "a.c" the prefix is "src/", so the line becomes "/src/a.c".
        const std::optional<std::string> line = ignore_line(prefix + t->name);
        if (!line) return EDITOR_ERR_INVALID;
        const fs::path file = fs::path(top) / ".gitignore";
        // Appended, so every line already there stays as it is; a last line without its line feed
        // gets one first.
        bool needs_newline = false;
        {
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            // Opened at its end, so tellg gives the size. For a missing or empty file no line feed
            // is added, and the append below creates the file if need be.
            if (in && in.tellg() > 0) {
                in.seekg(-1, std::ios::end);
                needs_newline = in.get() != '\n';
            }
        }
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!out) return EDITOR_ERR_IO;
        if (needs_newline) out << '\n';
        out << *line << '\n';
        // Flushed here so that a failed write is returned as an error instead of being lost in the
        // destructor.
        return out.flush() ? EDITOR_OK : EDITOR_ERR_IO;
    });
}

EditorPluginInfo make_info() {
    // Zeroed first, so that a field not assigned below stays null or 0.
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
    info.vcs_file_status = file_status;
    info.vcs_branch = branch;
    // Memory goes back through the plugin that allocated it, so an entry handing out an array or
    // record is registered together with its free function.
    info.vcs_free_diff = free_diff;
    info.vcs_status = status;
    info.vcs_free_status = free_status;
    info.vcs_stage = stage;
    info.vcs_unstage = unstage;
    info.vcs_commit = commit;
    info.vcs_discard = discard;
    info.vcs_ignore = ignore;
    info.vcs_diff = diff;
    // This slot takes the hunk list, the second result of vcs_diff; the first goes to
    // vcs_free_diff.
    info.vcs_free_text = free_hunk_list;
    info.vcs_apply_hunk = apply_hunk;
    info.vcs_hunk_at = hunk_at;
    info.vcs_free_hunk = free_hunk;
    return info;
}

// Built when the plugin is loaded and constant from then on; the host receives a pointer to it,
// valid for as long as the plugin stays loaded.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) { return &kInfo; }
