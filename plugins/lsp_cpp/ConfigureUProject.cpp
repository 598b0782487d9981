/*
 * Brings the managed block of a project's .clangd in line with its .vcxproj. configure_uproject
 * checks the request and turns exceptions into a result code, while configure does the work:
 * locate the project, read the compile flags, compare stamps, then merge and write. The .vcxproj
 * modification time serves as the stamp, so an unchanged project ends before .clangd is written,
 * unless the request forces it.
 */
#include "lsp_cpp/ConfigureUProject.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "editor/AtomicFile.h"
#include "editor/platform/FileSystem.h"
#include "lsp_cpp/ClangdBlock.h"
#include "lsp_cpp/UProjectScan.h"

namespace qel_plugin::uproject {

namespace fs = std::filesystem;

namespace {

// The codes configure_uproject returns across the plug-in interface.
enum class Result : int32_t {
    kNothing = 0,
    kUpToDate = 1,
    kWritten = 2,
    kNoIdeProject = 3,
    kFailed = 4
};

// Going through u8string makes the path decode the bytes as UTF-8 whatever the platform's narrow
// encoding is. The text must not be null.
fs::path from_utf8(const char* text) {
    const std::string bytes(text);
    return fs::path(std::u8string(bytes.begin(), bytes.end()));
}

Result configure(const EditorProjectRequest& request) {
    const bool has_document = request.current_document && *request.current_document;
    const UProjectInfo project =
        find_uproject(from_utf8(has_document ? request.current_document : request.project_root));
    if (!project.found) {
        return Result::kNothing;
    }
    if (!project.readable) {
        return Result::kFailed;
    }
    const fs::path folder = project.uproject_path.parent_path();
    const fs::path vcxproj = folder / "Intermediate" / "ProjectFiles" /
                             from_utf8((project.project_name + ".vcxproj").c_str());
    std::error_code ec;
    if (!fs::exists(vcxproj, ec)) {
        return Result::kNoIdeProject;
    }
    VcxprojRead read = read_vcxproj(vcxproj, project.project_name);
    // Flags without a forced include under the project's name lead to a second read under the
    // module's name, whose result replaces the first, good or bad.
    if (read.readable && read.flags.ok && read.flags.forced_include.empty() &&
        project.module_name != project.project_name) {
        read = read_vcxproj(vcxproj, project.module_name);
    }
    if (!read.readable || !read.flags.ok) {
        return Result::kFailed;
    }
    const auto info = editor::platform::file_info(vcxproj);
    const uint64_t stamp = info ? info->modified.stamp_ticks() : 0;

    const fs::path clangd = folder / ".clangd";
    std::string existing;
    // Merging after a refused read could write back a text that lacks the user's own lines.
    if (read_file_bytes(clangd, existing) == ReadStatus::Refused) {
        return Result::kFailed;
    }
    // Zero means both an unknown file time and a text without a block; without the stamp != 0 test
    // the two would match and pass for up to date.
    if (!request.force && stamp != 0 && stamp == read_clangd_stamp(existing)) {
        return Result::kUpToDate;
    }
    const std::string text = merge_managed_block(existing, write_clangd_block(read.flags, stamp));
    // The user's own text around the block must survive a failed write.
    editor::AtomicFile file;
    if (!file.open(clangd) || !file.write(std::string_view(text)) || !file.commit()) {
        return Result::kFailed;
    }
    return Result::kWritten;
}

}  // namespace

int32_t configure_uproject(const EditorProjectRequest* request) {
    if (!request || !request->project_root) {
        return static_cast<int32_t>(Result::kNothing);
    }
    try {
        return static_cast<int32_t>(configure(*request));
    } catch (...) {
        return static_cast<int32_t>(Result::kFailed);
    }
}

}  // namespace qel_plugin::uproject
