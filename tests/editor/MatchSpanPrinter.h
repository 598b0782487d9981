#pragma once

// Prints match spans as [begin, end) in test failures.

#include <ostream>

#include "editor/TextQuery.h"

namespace editor {

inline void PrintTo(const MatchSpan& span, std::ostream* os) {
    *os << "[" << span.begin << ", " << span.end << ")";
}

}  // namespace editor
