#pragma once

// The thin OS layer under plug-in loading: open a shared library, look up one symbol, close it.
// The plug-in manager speaks only these names; a Windows build supplies the other half.

#include <filesystem>
#include <string>

namespace editor::platform {

// An opaque library handle; null means none.
using LibraryHandle = void*;

// Opens a library with every symbol bound at once and none of them made visible to other
// libraries. A name ending in ".dll" means the same plug-in built here: "lib<stem>.so", then
// "<stem>.so" beside it. A bare name is taken as a file in the current folder, never searched
// for on the system's library path. On failure returns null and sets `error` to the loader's text.
LibraryHandle open_library(const std::filesystem::path& path, std::string& error);

// The address of an exported symbol, or null.
void* library_symbol(LibraryHandle library, const char* name);

// Unloads a library opened by open_library; a null handle is ignored.
void close_library(LibraryHandle library);

}  // namespace editor::platform
