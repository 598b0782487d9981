#include "lsp_cpp/ClangdBlock.h"

#include <sstream>

namespace qel_plugin::uproject {

std::string write_clangd_block(const VcxprojFlags& flags, uint64_t stamp) {
    std::ostringstream out;
    out << kBeginMarker << " (generated; stamp=" << stamp << ") \u2014 do not edit\n";
    // A document of its own, so whatever the user wrote above stays a separate document.
    out << "---\n"
        << "CompileFlags:\n"
        << "  Compiler: clang-cl\n"
        << "  Add:\n";
    write_yaml_item(out, "-ferror-limit=0");
    for (const std::string& flag : flags.flags) write_yaml_item(out, flag);
    if (!flags.forced_include.empty()) {
        write_yaml_item(out, "/FI" + flags.forced_include);
    }
    for (const std::string& dir : flags.include_dirs) write_yaml_item(out, "-I" + dir);
    out << kEndMarker << '\n';
    return out.str();
}

void write_yaml_item(std::ostream& out, std::string_view value) {
    out << "    - '";
    for (const char c : value) {
        if (c == '\\') {
            out << '/';
        } else if (c == '\'') {
            out << "''";
        } else {
            out << c;
        }
    }
    out << "'\n";
}

uint64_t read_clangd_stamp(std::string_view text) {
    if (text.size() <= 13) {
        return 0;
    }
    const size_t begin = text.find(kBeginMarker);
    if (begin == std::string_view::npos) {
        return 0;
    }
    constexpr std::string_view kStamp = "stamp=";
    const size_t at = text.find(kStamp, begin);
    if (at == std::string_view::npos) {
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = at + kStamp.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return value;
}

std::string merge_managed_block(std::string_view text, std::string_view block) {
    const size_t begin = text.size() > 13 ? text.find(kBeginMarker) : std::string_view::npos;
    std::string result;
    if (begin != std::string_view::npos) {
        size_t end = text.find(kEndMarker, begin);
        if (end == std::string_view::npos) {
            end = text.size();
        } else {
            end += kEndMarker.size();
            if (end < text.size() && text[end] == '\n') ++end;
        }
        result.reserve(text.size() + block.size());
        result.append(text.substr(0, begin));
        result.append(block);
        result.append(text.substr(end));
        return result;
    }
    result.assign(text);
    if (!result.empty()) {
        if (result.back() != '\n') result += '\n';
        result += '\n';
    }
    result.append(block);
    return result;
}

}  // namespace qel_plugin::uproject
