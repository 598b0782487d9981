/*
 * Wraps dlopen, dlsym and dlclose behind a plain handle. open_library first lets resolve swap a
 * .dll path for an existing .so beside it, then has loader_name make sure the result holds a
 * slash, and only then calls dlopen. When that fails, the text from dlerror becomes the caller's
 * error string.
 */
#include "editor/platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <system_error>

namespace editor::platform {
namespace {

bool is_dll_name(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.size() != 4 || ext[0] != '.') return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[1]) == 'd' && lower(ext[2]) == 'l' && lower(ext[3]) == 'l';
}

// dlopen searches the library path for a name without a slash; plug-ins are always files.
std::string loader_name(const std::filesystem::path& path) {
    std::string name = path.string();
    if (name.find('/') == std::string::npos) name = "./" + name;
    return name;
}

// A file that really exists under the .dll name wins. Otherwise "mods/foo.dll" tries
// "mods/libfoo.so", then "mods/foo.so". If neither exists the path goes on unchanged, so it is
// dlopen that reports the failure.
std::filesystem::path resolve(const std::filesystem::path& path) {
    if (!is_dll_name(path)) return path;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
    std::filesystem::path stem = path.stem();
    for (std::filesystem::path candidate : {path.parent_path() / ("lib" + stem.string() + ".so"),
                                            path.parent_path() / (stem.string() + ".so")}) {
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return path;
}

}  // namespace

LibraryHandle open_library(const std::filesystem::path& path, std::string& error) {
    error.clear();
    ::dlerror();
    void* handle = ::dlopen(loader_name(resolve(path)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "unknown loader error";
    }
    return handle;
}

void* library_symbol(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    ::dlerror();
    return ::dlsym(library, name);
}

void close_library(LibraryHandle library) {
    if (library != nullptr) ::dlclose(library);
}

}  // namespace editor::platform
