#pragma once

#include <QString>

namespace qel_app::help {

// One help article: "section/article" and an anchor inside it (empty: the top).
struct HelpTarget {
    QString slug;
    QString anchor;

    bool operator==(const HelpTarget&) const = default;
};

}  // namespace qel_app::help
