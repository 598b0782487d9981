#include "editor/DirWatcher.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>

#include "editor/RootRules.h"
#include "editor/platform/ChangeNotifier.h"

namespace editor {
namespace {

using platform::ChangeNotifier;
using platform::FolderChange;
using Kind = FolderChange::Kind;

// One read of queued changes; lives inside the watcher.
constexpr std::size_t kBufferSize = 65536;

// How long the second half of a folder's rename may lag behind the first. A folder moved out of
// the tree delays its batch by this much; one misjudged as moved out is watched anew.
constexpr int kRenameWaitMs = 5;

std::string call_error(const char* call, unsigned code) {
    return std::string(call) + " failed, error " + std::to_string(code);
}

bool same_name(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (fold) {
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) return false;
    }
    return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.empty()) path.push_back('/');
    path.append(name);
    return path;
}

// The path to report for an entry: a name that is not valid UTF-8 is replaced by its nearest
// folder whose path is; "" when none is left.
std::string reported_path(std::string path) {
    while (!valid_utf8(path)) {
        auto slash = path.rfind('/');
        if (slash == std::string::npos) return {};
        path.resize(slash);
    }
    return path;
}

// Errors that leave part of the tree unwatched for good, as opposed to a folder that vanished or
// turned out to be something else while it was being reached.
bool lost_watching(int err) {
    return err == ENOSPC || err == ENOMEM;
}

// How much of a watched folder's changes can ever be reported: everything (Full), or only the
// rule file ".git/info/exclude" (Git: the excluded ".git" and ".git/info", watched only so that
// a change of that file is seen).
enum class Reach : uint8_t { Full, Git };

class InotifyWatcher final : public DirWatcher {
  public:
    InotifyWatcher(std::string root, std::shared_ptr<const RootRules> rules, Callback callback,
                   std::unique_ptr<ChangeNotifier> notifier)
        : root_(std::move(root)),
          notifier_(std::move(notifier)),
          rules_(std::move(rules)),
          callback_(std::move(callback)) {}

    ~InotifyWatcher() override {
        notifier_->request_stop();
        if (thread_.joinable()) thread_.join();
    }

    void run(std::promise<uint32_t> started);

    std::thread thread_;

  private:
    struct Watched {
        std::string path;
        Reach reach = Reach::Full;
    };

    std::string absolute(const std::string& path) const {
        return path.empty() ? root_ : root_ + "/" + path;
    }

    std::optional<Reach> child_reach(const std::string& parent, Reach reach,
                                     std::string_view name) const;
    void report(std::string path, bool added, Batch& batch) const;
    int walk(const std::string& top, Reach reach, Batch* report_to, bool at_start);
    void remember(int watch, const std::string& path, Reach reach);
    void forget(int watch);
    std::vector<int> take_subtree(const std::string& path);
    int renamed(const std::string& old_path, const std::string& path, std::optional<Reach> reach,
                Batch& batch);
    int moved_in(const std::string& path, std::optional<Reach> reach, Batch& batch);
    void moved_out();
    void process(std::vector<FolderChange>& changes, Batch& batch);

    std::string root_;
    std::unique_ptr<ChangeNotifier> notifier_;
    std::shared_ptr<const RootRules> rules_;
    Callback callback_;
    std::array<char, kBufferSize> buffer_{};

    std::unordered_map<int, Watched> by_watch_;
    std::map<std::string, int> by_path_;  // sorted, so a subtree is one range
    int root_watch_ = -1;
    // A folder moved away whose new name has not been seen yet.
    struct {
        bool active = false;
        uint32_t cookie = 0;
        std::string path;
    } pending_move_;
};

std::optional<Reach> InotifyWatcher::child_reach(const std::string& parent, Reach reach,
                                                 std::string_view name) const {
    if (name.ends_with(".qelcidx")) return std::nullopt;
    const RootRules& rules = *rules_;
    if (reach == Reach::Full) {
        if (!rules.root_chain->ignored(join(parent, name), true)) return Reach::Full;
        if (rules.use_gitignore && parent.empty() &&
            same_name(name, ".git", rules.case_insensitive)) {
            return Reach::Git;
        }
        return std::nullopt;
    }
    if (parent.find('/') == std::string::npos && same_name(name, "info", rules.case_insensitive))
        return Reach::Git;
    return std::nullopt;
}

void InotifyWatcher::report(std::string path, bool added, Batch& batch) const {
    bool named = !path.empty();
    path = reported_path(std::move(path));
    if (path.empty()) {
        if (named) batch.overflow = true;
        return;
    }
    if (!should_report(path, *rules_)) return;
    if (added) batch.added.push_back(path);
    batch.paths.push_back(std::move(path));
}

void InotifyWatcher::remember(int watch, const std::string& path, Reach reach) {
    auto known = by_watch_.find(watch);
    if (known != by_watch_.end()) {
        auto old = by_path_.find(known->second.path);
        if (old != by_path_.end() && old->second == watch) by_path_.erase(old);
    }
    auto [slot, inserted] = by_path_.try_emplace(path, watch);
    if (!inserted && slot->second != watch) {
        // The folder now at this path is another one; the watch on the old one is of no use.
        by_watch_.erase(slot->second);
        notifier_->unwatch(slot->second);
        slot->second = watch;
    }
    by_watch_[watch] = Watched{path, reach};
    if (path.empty()) root_watch_ = watch;
}

void InotifyWatcher::forget(int watch) {
    auto known = by_watch_.find(watch);
    if (known == by_watch_.end()) return;
    auto old = by_path_.find(known->second.path);
    if (old != by_path_.end() && old->second == watch) by_path_.erase(old);
    by_watch_.erase(known);
}

std::vector<int> InotifyWatcher::take_subtree(const std::string& path) {
    std::vector<int> watches;
    auto take = [&](std::map<std::string, int>::iterator from,
                    std::map<std::string, int>::iterator to) {
        for (auto it = from; it != to; ++it) {
            watches.push_back(it->second);
            by_watch_.erase(it->second);
        }
        by_path_.erase(from, to);
    };
    if (path.empty()) {
        take(by_path_.begin(), by_path_.end());
        return watches;
    }
    auto self = by_path_.find(path);
    if (self != by_path_.end()) take(self, std::next(self));
    // "0" is the byte after "/": the range holds exactly the paths below.
    take(by_path_.lower_bound(path + "/"), by_path_.lower_bound(path + "0"));
    return watches;
}

// Adds a watch to every folder of the subtree at `top`, each before it is read, so nothing made
// inside it afterwards goes unseen. With `report_to`, the entries of every folder that was not
// watched before are reported as added: changes made there before its watch existed were never
// notified. Answers 0 or the errno that stops watching.
int InotifyWatcher::walk(const std::string& top, Reach reach, Batch* report_to, bool at_start) {
    std::vector<std::pair<std::string, Reach>> stack;
    stack.emplace_back(top, reach);
    std::vector<platform::EntryName> entries;
    while (!stack.empty()) {
        auto [path, folder_reach] = std::move(stack.back());
        stack.pop_back();
        std::string where = absolute(path);
        // The root may be reached through a link, as when it was opened; links below it are
        // never followed.
        int watch = notifier_->watch_folder(where, path.empty());
        if (watch < 0) {
            int err = -watch;
            if (lost_watching(err) || (at_start && path.empty())) return err;
            continue;
        }
        bool fresh = !by_watch_.contains(watch);
        remember(watch, path, folder_reach);
        entries.clear();
        if (!platform::read_entry_names(where, entries)) continue;
        for (const auto& entry : entries) {
            if (report_to != nullptr && fresh) report(join(path, entry.name), true, *report_to);
            if (!entry.folder) continue;
            if (auto child = child_reach(path, folder_reach, entry.name))
                stack.emplace_back(join(path, entry.name), *child);
        }
    }
    return 0;
}

// A folder of the tree renamed from `old_path` to `path`. Its watches stay with its folders, and
// events already queued for them may name either path, so they are kept (under the new paths)
// even where the rules now leave the folder out: the report filter drops what must not be
// reported. Folders that were not watched before get watches and report what they hold.
int InotifyWatcher::renamed(const std::string& old_path, const std::string& path,
                            std::optional<Reach> reach, Batch& batch) {
    std::vector<std::pair<std::string, int>> moved;
    auto take = [&](std::map<std::string, int>::iterator from,
                    std::map<std::string, int>::iterator to) {
        for (auto it = from; it != to; ++it) moved.emplace_back(it->first, it->second);
        by_path_.erase(from, to);
    };
    auto self = by_path_.find(old_path);
    if (self != by_path_.end()) take(self, std::next(self));
    take(by_path_.lower_bound(old_path + "/"), by_path_.lower_bound(old_path + "0"));
    for (auto& [old_key, watch] : moved) {
        Reach kept = by_watch_[watch].reach;
        remember(watch, path + old_key.substr(old_path.size()), kept);
    }
    return reach ? walk(path, *reach, &batch, false) : 0;
}

// A folder that came into the tree from outside, or from a folder that was not watched.
int InotifyWatcher::moved_in(const std::string& path, std::optional<Reach> reach, Batch& batch) {
    return reach ? walk(path, *reach, &batch, false) : 0;
}

void InotifyWatcher::moved_out() {
    if (!pending_move_.active) return;
    pending_move_.active = false;
    for (int watch : take_subtree(pending_move_.path)) notifier_->unwatch(watch);
}

void InotifyWatcher::process(std::vector<FolderChange>& changes, Batch& batch) {
    bool rewalk = false;
    for (auto& change : changes) {
        if (change.kind == Kind::Overflow) {
            batch.overflow = true;
            rewalk = true;
            pending_move_.active = false;
            continue;
        }
        if (pending_move_.active &&
            !(change.kind == Kind::MovedTo && change.cookie == pending_move_.cookie)) {
            moved_out();
        }
        bool of_root = change.watch == root_watch_;
        switch (change.kind) {
            case Kind::WatchEnded:
            case Kind::SelfDeleted:
            case Kind::SelfMoved:
            case Kind::Unmounted:
                // Below the root these are seen again as changes in the parent folder.
                if (of_root) {
                    batch.overflow = true;
                    batch.failed = true;
                    return;
                }
                if (change.kind == Kind::WatchEnded) forget(change.watch);
                continue;
            default:
                break;
        }
        auto watched = by_watch_.find(change.watch);
        if (watched == by_watch_.end() || change.name.empty()) continue;
        const std::string folder = watched->second.path;
        const Reach reach = watched->second.reach;
        std::string path = join(folder, change.name);
        int err = 0;
        switch (change.kind) {
            case Kind::Created:
                report(path, true, batch);
                if (change.folder) {
                    if (auto child = child_reach(folder, reach, change.name))
                        err = walk(path, *child, &batch, false);
                }
                break;
            case Kind::MovedTo: {
                report(path, true, batch);
                if (!change.folder) break;
                bool paired = pending_move_.active && change.cookie == pending_move_.cookie;
                pending_move_.active = false;
                auto child = child_reach(folder, reach, change.name);
                err = paired ? renamed(pending_move_.path, path, child, batch)
                             : moved_in(path, child, batch);
                break;
            }
            case Kind::MovedFrom:
                report(path, false, batch);
                if (change.folder) {
                    pending_move_.active = true;
                    pending_move_.cookie = change.cookie;
                    pending_move_.path = path;
                }
                break;
            default:
                report(path, false, batch);
                break;
        }
        if (err != 0) {
            batch.overflow = true;
            batch.failed = true;
            return;
        }
    }
    // The new name of a rename is queued just after the old one, but a read can fall between
    // them; only when it does not follow at once has the folder left the tree.
    if (pending_move_.active && !notifier_->readable(kRenameWaitMs)) moved_out();
    if (rewalk) {
        // Changes were lost: find every folder again, including those made meanwhile, and drop
        // the watches of folders that are gone or moved out.
        std::vector<int> stale = take_subtree("");
        int err = walk("", Reach::Full, nullptr, true);
        for (int watch : stale) {
            if (!by_watch_.contains(watch)) notifier_->unwatch(watch);
        }
        if (err != 0) batch.failed = true;
    }
}

void InotifyWatcher::run(std::promise<uint32_t> started) {
    int err = 0;
    try {
        err = walk("", Reach::Full, nullptr, true);
    } catch (const std::exception&) {
        err = ENOMEM;
    }
    started.set_value(static_cast<uint32_t>(err));
    if (err != 0) return;

    std::vector<FolderChange> changes;
    for (;;) {
        int wait_error = 0;
        auto wake = notifier_->wait(&wait_error);
        if (wake == ChangeNotifier::Wake::Stop) return;
        Batch batch;
        if (wake == ChangeNotifier::Wake::Error) {
            batch.overflow = true;
            batch.failed = true;
        } else {
            try {
                changes.clear();
                if (notifier_->read(buffer_, changes) != 0) {
                    batch.overflow = true;
                    batch.failed = true;
                } else {
                    process(changes, batch);
                }
            } catch (const std::exception&) {
                batch.paths.clear();
                batch.added.clear();
                batch.overflow = true;
            }
        }
        bool failed = batch.failed;
        if (!batch.paths.empty() || batch.overflow) callback_(std::move(batch));
        if (failed) return;
    }
}

}  // namespace

DirWatcher::~DirWatcher() = default;

std::unique_ptr<DirWatcher> DirWatcher::start(const std::filesystem::path& root,
                                              std::shared_ptr<const RootRules> rules,
                                              Callback callback, std::string* error) {
    return start(root, std::move(rules), std::move(callback), error, Limits{});
}

std::unique_ptr<DirWatcher> DirWatcher::start(const std::filesystem::path& root,
                                              std::shared_ptr<const RootRules> rules,
                                              Callback callback, std::string* error,
                                              const Limits& limits) {
    auto fail = [error](std::string text) -> std::unique_ptr<DirWatcher> {
        if (error != nullptr) *error = std::move(text);
        return nullptr;
    };
    try {
        std::string root_text = root.string();
        int fd = ::open(root_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return fail(call_error("open", static_cast<unsigned>(errno)));
        ::close(fd);
        while (root_text.size() > 1 && root_text.back() == '/') root_text.pop_back();

        auto notifier = std::make_unique<ChangeNotifier>();
        const char* call = "";
        if (int err = notifier->open({limits.queue_limit, limits.watch_limit}, &call))
            return fail(call_error(call, static_cast<unsigned>(err)));

        auto watcher = std::make_unique<InotifyWatcher>(std::move(root_text), std::move(rules),
                                                        std::move(callback), std::move(notifier));
        std::promise<uint32_t> started;
        std::future<uint32_t> first = started.get_future();
        try {
            watcher->thread_ = std::thread(
                [w = watcher.get(), p = std::move(started)]() mutable { w->run(std::move(p)); });
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            return fail(std::string("starting the watcher thread failed: ") + e.what());
        }
        uint32_t code = first.get();
        if (code != 0) {
            watcher.reset();
            return fail(call_error("inotify_add_watch", code));
        }
        return watcher;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

bool should_report(std::string_view path, const RootRules& rules) {
    if (path.empty()) return false;
    if (rules.use_gitignore && is_git_info_exclude(path, rules.case_insensitive)) return true;
    for (auto slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (rules.root_chain->ignored(path.substr(0, slash), true)) return false;
    }
    std::string_view before_last;
    std::string_view last;
    std::size_t begin = 0;
    for (;;) {
        auto slash = path.find('/', begin);
        std::string_view part = path.substr(begin, slash - begin);
        if (part.ends_with(".qelcidx")) return false;
        before_last = last;
        last = part;
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    if (before_last == ".qel" &&
        (last == "index-report.txt" ||
         (last.starts_with(".index-report.txt") && last.ends_with(".tmp")))) {
        return false;
    }
    if (last.ends_with(".qelftab")) return false;
    if (last.starts_with('.') && last.ends_with(".tmp") && last.size() > 8 &&
        last.find(".qelftab.") != std::string_view::npos) {
        return false;
    }
    return true;
}

}  // namespace editor
