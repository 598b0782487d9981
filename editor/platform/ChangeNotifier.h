#pragma once

// Change notification for folders: the only code that knows about inotify. One watch covers one
// folder (not its subtree), so the caller adds a watch for every folder it wants to hear about.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace editor::platform {

struct FolderChange {
    enum class Kind : uint8_t {
        Created,      // a name appeared in the folder
        Deleted,      // a name left the folder
        Modified,     // contents, size, time or attributes of an entry changed
        MovedFrom,    // old name of a rename; `cookie` pairs it with its MovedTo
        MovedTo,      // new name of a rename
        SelfDeleted,  // the watched folder itself was deleted
        SelfMoved,    // the watched folder itself was renamed or moved
        Unmounted,    // the file system holding the folder went away
        WatchEnded,   // the watch is gone; its id may be reused later
        Overflow,     // changes were dropped because the queue was full
    };
    Kind kind = Kind::Modified;
    int watch = -1;
    uint32_t cookie = 0;
    bool folder = false;  // the entry named is a folder
    std::string name;     // empty for changes of the watched folder itself
};

struct EntryName {
    std::string name;
    bool folder = false;  // a real folder, never a link to one
};

class ChangeNotifier {
  public:
    // Test seams: a queue that holds fewer changes than the system's, and a lower watch limit.
    // 0 keeps the system's own limit.
    struct Limits {
        std::size_t queue_limit = 0;
        std::size_t watch_limit = 0;
    };

    enum class Wake { Stop, Changes, Error };

    ChangeNotifier() = default;
    ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    // 0, or the errno of the call that failed, whose name is stored in *failed_call.
    int open(const Limits& limits, const char** failed_call);

    // Watches one folder, through a symbolic link only when `follow_link`: the watch id (>= 0),
    // or -errno. Watching a folder that is already watched answers its existing id.
    int watch_folder(const std::string& path, bool follow_link = false);
    void unwatch(int watch);

    // Blocks until a stop is requested or changes are queued. On Error, *error holds errno.
    Wake wait(int* error);
    // Safe from any thread, any number of times.
    void request_stop();
    // Changes are queued, or arrive within `wait_ms` milliseconds.
    bool readable(int wait_ms = 0) const;

    // Reads the queued changes through `buffer` and appends them to `out`: 0 (also when none were
    // queued), or errno. Without a queue limit one buffer's worth is read; with one, everything
    // queued is read and what lies beyond the limit is replaced by one Overflow change.
    int read(std::span<char> buffer, std::vector<FolderChange>& out);

  private:
    int decode(const char* data, std::size_t size, std::vector<FolderChange>& out);

    int queue_fd_ = -1;
    int stop_fd_ = -1;
    Limits limits_;
    std::unordered_set<int> watches_;  // kept only under a watch limit
};

// The names in a folder and which of them are real folders (links never count), without the
// size and time of each file that a full listing reads: walking a tree to watch it costs one
// read per folder. "." and ".." are left out, and so are entries whose type cannot be read;
// false when the folder cannot be opened.
bool read_entry_names(const std::string& path, std::vector<EntryName>& out);

}  // namespace editor::platform
