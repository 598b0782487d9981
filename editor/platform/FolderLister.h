#pragma once

// Listing one folder through the OS. Only folders and regular files come out: a link to a file is
// reported as a file with its target's size and time, a link to a folder, a broken link, FIFOs,
// sockets, devices and entries that vanish while being read are left out. Tests derive from the
// lister to fake folders the OS would refuse (access denied cannot be produced as root).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "editor/platform/FileSystem.h"

namespace editor::platform {

enum class EntryKind : uint8_t { folder, file };

struct FolderEntry {
    std::string_view name;  // raw bytes of the name, valid until the sink returns
    EntryKind kind = EntryKind::file;
    uint64_t size = 0;  // files only
    FileTime modified;  // files only
    // False for a file whose size and time were not read (the sink did not ask for them).
    bool has_details = true;
};

class FolderEntrySink {
  public:
    // False stops the listing; what was reported so far stands.
    virtual bool entry(const FolderEntry& entry) = 0;
    // False lets the lister skip reading sizes and times of files whose type the folder itself
    // tells: reading them costs a lookup per file, more than listing the folder.
    virtual bool wants_file_details() const { return true; }

  protected:
    ~FolderEntrySink() = default;
};

enum class ListStatus {
    listed,      // also when reading stopped early on an error: what was read stands
    denied,      // the folder exists but may not be read: it counts as empty
    unlistable,  // missing, not a folder, or any other failure to open it
};

class FolderLister {
  public:
    virtual ~FolderLister() = default;
    virtual ListStatus list(const std::filesystem::path& folder, FolderEntrySink& sink) const;
};

// The lister of this system (getdents64 with the entry types, fstatat for sizes and times).
const FolderLister& system_folder_lister();

}  // namespace editor::platform
