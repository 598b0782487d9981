#pragma once

// A walk of the page tree alone, for readers that hand the document to a library which cannot be
// stopped inside its own walk: too deep, repeated (cyclic or shared) or huge trees are found
// before that library sees them.

#include <cstdint>
#include <span>

#include "PDFParser.h"

namespace pdfimport {

enum class PageTreeVerdict {
    ok,
    unreadable,  // our parser cannot open the document
    encrypted,   // not checked: our parser cannot decrypt the document
    too_deep,    // a node lies more levels below the root than inherited entries are looked up
    repeated,    // a node is reached twice: a cycle, or a subtree shared by two parents
    too_large,   // more nodes than the walk visits
};

struct PageTreeLimits {
    int max_depth = PDFParser::kMaxParentLevels;
    int64_t max_nodes = 100000;
};

// The tree of a started parser.
PageTreeVerdict check_page_tree(const PDFParser& parser, const PageTreeLimits& limits = {});
// Opens the bytes (streams capped as the extraction caps them), then checks.
PageTreeVerdict check_page_tree(std::span<const uint8_t> bytes, const PageTreeLimits& limits = {});

}  // namespace pdfimport
