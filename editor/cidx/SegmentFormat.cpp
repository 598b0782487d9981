/*
 * Checks a relative path one component at a time; "a//b" or a trailing slash yields an empty
 * component, which goes through the same name test.
 */
#include "editor/cidx/SegmentFormat.h"

#include "editor/FileTable.h"

namespace editor::cidx {

bool is_storable_relative_path(std::string_view path) {
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (!is_storable_name(path.substr(start, end - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace editor::cidx
