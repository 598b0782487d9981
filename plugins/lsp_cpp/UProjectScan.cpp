/*
 * Finds the Unreal project that a path belongs to and gathers compile settings from its generated
 * Visual Studio project. find_uproject climbs the folders and picks a module name; read_vcxproj
 * takes such a name, loads the project and its property file, and hands both texts to
 * collect_compile_flags. From there the work is plain text searching, not XML or JSON parsing, so
 * the results depend on the literal spelling of tags and keys. Text that is not found comes back
 * empty rather than as an error, while file problems are reported through status values.
 */
#include "lsp_cpp/UProjectScan.h"

#include <algorithm>
#include <system_error>

#include "editor/platform/FileSystem.h"

namespace qel_plugin::uproject {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool has_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// ".." above the root is dropped, so the result never leaves its root.
std::string normalize(std::string_view path) {
    // The root is kept apart from the segments so that ".." cannot pop it: "C:\a\..\..\b" becomes
    // "C:\b". Forward slashes come out as backslashes.
    std::string root;
    size_t pos = 0;
    if (has_drive(path)) {
        root = std::string(path.substr(0, 2)) + '\\';
        pos = 2;
        if (pos < path.size() && is_separator(path[pos])) ++pos;
    } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        root = "\\\\";
        pos = 2;
    } else if (!path.empty() && is_separator(path[0])) {
        root = "\\";
        pos = 1;
    }
    std::vector<std::string_view> kept;
    // The bound includes path.size(), so an empty path or a trailing separator costs one more pass
    // with an empty segment, which is ignored.
    while (pos <= path.size()) {
        size_t next = pos;
        while (next < path.size() && !is_separator(path[next])) ++next;
        const std::string_view segment = path.substr(pos, next - pos);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        pos = next + 1;
    }
    std::string result = root;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) result += '\\';
        result.append(kept[i]);
    }
    return result;
}

}  // namespace

// u8string gives UTF-8 on each platform, whereas string() would use the native narrow encoding on
// Windows. Its characters are char8_t, hence the copy into a std::string.
std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Missing is kept apart from Refused so that callers can treat an absent file as normal. Unless
// the result is Read, out is left empty.
ReadStatus read_file_bytes(const fs::path& path, std::string& out) {
    out.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        return ReadStatus::Missing;
    }
    auto handle = editor::platform::open_regular_for_read(path);
    if (!handle) {
        return ReadStatus::Refused;
    }
    const auto info = editor::platform::file_info(*handle);
    if (!info || !info->regular || info->size > kMaxProjectFileBytes) {
        return ReadStatus::Refused;
    }
    out.resize(static_cast<size_t>(info->size));
    const int64_t got = editor::platform::read_at(*handle, 0, out.data(), out.size());
    if (got < 0) {
        out.clear();
        return ReadStatus::Refused;
    }
    // The file may have shrunk since its size was taken, so the buffer is cut to the bytes really
    // read.
    out.resize(static_cast<size_t>(got));
    return ReadStatus::Read;
}

// A file path starts the search in its parent folder. The climb ends at a folder that is its own
// parent, or at an empty path when start was relative. The nearest folder with a match wins;
// inside one folder it is the first entry the iterator gives, and that order is unspecified.
UProjectInfo find_uproject(const fs::path& start) {
    UProjectInfo info;
    std::error_code ec;
    fs::path folder = fs::is_directory(start, ec) ? start : start.parent_path();
    while (!folder.empty()) {
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& entry = it->path();
            if (entry.extension() != ".uproject") {
                continue;
            }
            info.found = true;
            info.uproject_path = entry;
            info.project_name = to_utf8(entry.stem());
            std::string text;
            const ReadStatus read = read_file_bytes(entry, text);
            info.readable = read == ReadStatus::Read;
            // After a failed read the text is empty, so the module name falls back to the project
            // name while readable stays false.
            info.module_name = first_module_name(text);
            if (info.module_name.empty()) info.module_name = info.project_name;
            return info;
        }
        // A folder that cannot be listed is passed over, and the search goes on in its parent.
        ec.clear();
        const fs::path parent = folder.parent_path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    return UProjectInfo{};
}

// Takes the first "Name" value after "Modules": {"Modules":[{"Name":"Game"}]} gives Game. The key
// with its quotes is 9 characters long, so a text of 8 or fewer cannot hold it.
std::string first_module_name(std::string_view json_text) {
    if (json_text.size() <= 8) {
        return {};
    }
    const size_t modules = json_text.find("\"Modules\"");
    if (modules == std::string_view::npos) return {};
    const size_t name = json_text.find("\"Name\"", modules);
    if (name == std::string_view::npos) return {};
    const size_t colon = json_text.find(':', name);
    if (colon == std::string_view::npos) return {};
    const size_t open = json_text.find('"', colon);
    if (open == std::string_view::npos) return {};
    const size_t close = json_text.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(json_text.substr(open + 1, close - open - 1));
}

// A missing project returns the default result, and a missing property file just adds no include
// folders. A file that exists but cannot be read clears readable, so that partial flags are not
// taken for complete ones.
VcxprojRead read_vcxproj(const fs::path& vcxproj, const std::string& module) {
    VcxprojRead result;
    std::string project_text;
    const ReadStatus project = read_file_bytes(vcxproj, project_text);
    if (project == ReadStatus::Missing) {
        return result;
    }
    std::string props_text;
    const ReadStatus props = read_file_bytes(vcxproj.parent_path() / "UECommon.props", props_text);
    if (project == ReadStatus::Refused || props == ReadStatus::Refused) {
        result.readable = false;
        return result;
    }
    // The project folder lies two levels above the generated files: for
    // "D:\G\Intermediate\ProjectFiles\G.vcxproj" it is "D:\G". Relative include entries are
    // resolved against the files folder, the solution macro against the project folder.
    const fs::path files_folder = vcxproj.parent_path();
    const fs::path project_folder = files_folder.parent_path().parent_path();
    result.flags = collect_compile_flags(project_text, props_text, module, to_utf8(project_folder),
                                         to_utf8(files_folder));
    return result;
}

VcxprojFlags collect_compile_flags(std::string_view vcxproj_text, std::string_view props_text,
                                   const std::string& module, const std::string& project_folder,
                                   const std::string& project_files_folder) {
    VcxprojFlags result;
    std::vector<std::string> raw;
    split_msbuild_list(xml_first_text(vcxproj_text, "IncludePath"), raw);
    split_msbuild_list(xml_first_text(props_text, "NMakeIncludeSearchPath"), raw);
    xml_all_texts(vcxproj_text, "ProjectAdditionalIncludeDirectories", raw);
    // Only the first copy of a folder is kept, which preserves the search order of the three
    // sources. Equality is by exact spelling, so the same folder in another letter case counts as
    // a second entry.
    for (const std::string& entry : raw) {
        std::string dir = absolute_path(entry, project_files_folder);
        if (std::find(result.include_dirs.begin(), result.include_dirs.end(), dir) ==
            result.include_dirs.end()) {
            result.include_dirs.push_back(std::move(dir));
        }
    }

    const std::string options = xml_first_text(vcxproj_text, "AdditionalOptions");
    // The search includes "c++" but the value starts 5 characters in, right after "/std:". From
    // "/std:c++20 /W4" it cuts "c++20", up to the space or the end of the text.
    const size_t standard = options.find("/std:c++");
    if (standard != std::string::npos) {
        const size_t value = standard + 5;
        const size_t space = options.find(' ', value);
        // clangd runs the clang-cl driver, which honours only the cl spelling of the standard.
        result.flags.push_back("/std:" + options.substr(value, space == std::string::npos
                                                                   ? std::string::npos
                                                                   : space - value));
    }
    if (options.find("/permissive-") != std::string::npos) result.flags.push_back("/permissive-");
    if (options.find("/Zc:__cplusplus") != std::string::npos) {
        result.flags.push_back("/Zc:__cplusplus");
    }

    // The entry is cut from the raw text, back to the nearest ';' or '>', because
    // split_msbuild_list would drop it for its "$(" macro. In
    // ";$(SolutionDir)x\Definitions.Game.h" the cut starts at the macro, which is then expanded.
    const std::string header = "Definitions." + module + ".h";
    const size_t match = vcxproj_text.find(header);
    if (match != std::string_view::npos) {
        const size_t cut = vcxproj_text.substr(0, match).find_last_of(";>");
        const size_t from = cut == std::string_view::npos ? 0 : cut + 1;
        result.forced_include = expand_solution_dir(
            vcxproj_text.substr(from, match + header.size() - from), project_folder);
    }
    // Include folders alone decide success; a missing standard or definitions header does not.
    result.ok = !result.include_dirs.empty();
    return result;
}

// Matches only an opening tag without attributes, and returns the text up to the first closing tag
// as it stands, with entities left undecoded.
std::string xml_first_text(std::string_view xml, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const size_t start = xml.find(open);
    if (start == std::string_view::npos) return {};
    const size_t text = start + open.size();
    const size_t end = xml.find(close, text);
    if (end == std::string_view::npos) return {};
    return std::string(xml.substr(text, end - text));
}

// Unlike xml_first_text, this accepts attributes such as a condition by skipping to the next '>'.
// The search resumes at the '<' that ended the text, so each round moves forward.
void xml_all_texts(std::string_view xml, std::string_view tag, std::vector<std::string>& out) {
    const std::string open = "<" + std::string(tag);
    size_t pos = 0;
    for (;;) {
        const size_t start = xml.find(open, pos);
        if (start == std::string_view::npos) return;
        const size_t gt = xml.find('>', start + open.size());
        if (gt == std::string_view::npos) return;
        const size_t lt = xml.find('<', gt + 1);
        split_msbuild_list(
            xml.substr(gt + 1, lt == std::string_view::npos ? std::string_view::npos : lt - gt - 1),
            out);
        if (lt == std::string_view::npos) return;
        pos = lt;
    }
}

// Entries are copied into out, so value may be a temporary. Blank items and those with an
// unexpanded macro are dropped: " a ;$(X)\b;; c" adds "a" and "c".
void split_msbuild_list(std::string_view value, std::vector<std::string>& out) {
    constexpr std::string_view kBlank = " \t\r\n";
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t next = value.find(';', pos);
        if (next == std::string_view::npos) next = value.size();
        std::string_view item = value.substr(pos, next - pos);
        const size_t first = item.find_first_not_of(kBlank);
        if (first != std::string_view::npos) {
            item = item.substr(first, item.find_last_not_of(kBlank) - first + 1);
            if (item.find("$(") == std::string_view::npos) out.emplace_back(item);
        }
        pos = next + 1;
    }
}

// Drive and network paths are returned as written, without normalizing. Others are joined to the
// base first: "..\..\Source" under "D:\G\Intermediate\ProjectFiles" becomes "D:\G\Source".
std::string absolute_path(std::string_view path, std::string_view base_folder) {
    if (path.size() >= 2 && (has_drive(path) || (is_separator(path[0]) && is_separator(path[1])))) {
        return std::string(path);
    }
    std::string joined(base_folder);
    if (!joined.empty() && !is_separator(joined.back())) joined += '\\';
    joined.append(path);
    return normalize(joined);
}

// Replaces the first macro only, and adds a separator if the folder lacks one, since the macro is
// followed directly by a name: with "D:\G", "$(SolutionDir)x.h" becomes "D:\G\x.h". A path without
// the macro is returned unchanged, even if relative.
std::string expand_solution_dir(std::string_view path, std::string_view project_folder) {
    constexpr std::string_view kMacro = "$(SolutionDir)";
    const size_t at = path.find(kMacro);
    if (at == std::string_view::npos) {
        return std::string(path);
    }
    std::string folder(project_folder);
    if (!folder.empty() && !is_separator(folder.back())) folder += '\\';
    std::string result(path.substr(0, at));
    result += folder;
    result.append(path.substr(at + kMacro.size()));
    return result;
}

}  // namespace qel_plugin::uproject
