#pragma once

// Finding an Unreal Engine project from a document and reading the compiler flags its build tool
// wrote into the generated IDE project. Paths inside the flags stay in the Windows form those
// files use (backslashes, drive roots); the managed block turns them into slashes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lsp_cpp/VcxprojFlags.h"

namespace qel_plugin::uproject {

// Project files are small; anything past this is not one.
inline constexpr uint64_t kMaxProjectFileBytes = 64ull * 1024 * 1024;

enum class ReadStatus {
    Read,
    Missing,  // nothing at the path
    Refused,  // not a regular file, too large, or unreadable
};

struct UProjectInfo {
    std::filesystem::path uproject_path;
    std::string project_name;
    std::string module_name;
    bool found = false;
    bool readable = true;  // false when the project file exists but could not be read
};

struct VcxprojRead {
    VcxprojFlags flags;
    bool readable = true;  // false when a file exists but could not be read
};

UProjectInfo find_uproject(const std::filesystem::path& start);
std::string first_module_name(std::string_view json_text);
VcxprojRead read_vcxproj(const std::filesystem::path& vcxproj, const std::string& module);
VcxprojFlags collect_compile_flags(std::string_view vcxproj_text, std::string_view props_text,
                                   const std::string& module, const std::string& project_folder,
                                   const std::string& project_files_folder);
std::string xml_first_text(std::string_view xml, std::string_view tag);
void xml_all_texts(std::string_view xml, std::string_view tag, std::vector<std::string>& out);
void split_msbuild_list(std::string_view value, std::vector<std::string>& out);
std::string absolute_path(std::string_view path, std::string_view base_folder);
std::string expand_solution_dir(std::string_view path, std::string_view project_folder);
// The whole file; only regular files of at most kMaxProjectFileBytes are read, and a FIFO or
// device is refused without waiting on it.
ReadStatus read_file_bytes(const std::filesystem::path& path, std::string& out);
std::string to_utf8(const std::filesystem::path& path);

}  // namespace qel_plugin::uproject
