#pragma once

// Watches one root folder and its whole subtree for changes of names, sizes and times, and
// reports them in batches of root-relative paths on a thread of its own.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

class RootRules;

class DirWatcher {
  public:
    struct Batch {
        // Every reported change relative to the root ("/" separators), in notification order;
        // a path may repeat.
        std::vector<std::string> paths;
        // Not every change could be read: the receiver must list the root again.
        bool overflow = false;
        // Watching has ended; no batch follows. Always comes with `overflow`.
        bool failed = false;
        // The paths of `paths` that appeared: created, or the new name of a rename.
        std::vector<std::string> added;
    };

    using Callback = std::function<void(Batch)>;

    // Test seams: a smaller change queue and a lower watch limit than the system's (0 keeps the
    // system's own).
    struct Limits {
        std::size_t queue_limit = 0;
        std::size_t watch_limit = 0;
    };

    // Null on failure, with the reason in *error when error is not null. When a watcher is
    // returned, every folder of the tree is already watched, so no later change is missed.
    // The callback runs on the watcher's thread and must not destroy its own watcher. `rules`
    // must not be null.
    static std::unique_ptr<DirWatcher> start(const std::filesystem::path& root,
                                             std::shared_ptr<const RootRules> rules,
                                             Callback callback, std::string* error);
    static std::unique_ptr<DirWatcher> start(const std::filesystem::path& root,
                                             std::shared_ptr<const RootRules> rules,
                                             Callback callback, std::string* error,
                                             const Limits& limits);

    // Stops the thread and waits for it (and for a callback that is running); no batch is
    // delivered after it returns.
    virtual ~DirWatcher();

  protected:
    DirWatcher() = default;
};

// Whether a change of `path` is reported: not below a folder the root's rules exclude (a change
// of ".git/info/exclude" always is, when ignore files are read), and never one of this program's
// own table and index files.
bool should_report(std::string_view path, const RootRules& rules);

}  // namespace editor
