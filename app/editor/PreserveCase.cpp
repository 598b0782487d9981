/*
 * Sorts the match into one of three letter patterns in a single pass over its bytes, then rewrites
 * a copy of the replacement to fit. Bytes of multi-byte UTF-8 characters fall outside both letter
 * ranges, so they pass through unchanged.
 */
#include "app/editor/PreserveCase.h"

namespace qel_app {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
char to_upper(char c) {
    return is_lower(c) ? char(c - 'a' + 'A') : c;
}
char to_lower(char c) {
    return is_upper(c) ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string preserve_case(std::string_view match, std::string_view replacement) {
    bool has_upper = false;
    bool has_lower = false;
    bool first_upper = false;
    bool later_upper = false;
    bool seen_letter = false;
    for (char c : match) {
        const bool upper = is_upper(c);
        if (!upper && !is_lower(c)) continue;
        if (!seen_letter) {
            first_upper = upper;
            seen_letter = true;
        } else if (upper) {
            later_upper = true;
        }
        (upper ? has_upper : has_lower) = true;
    }
    std::string out(replacement);
    if (!seen_letter) return out;
    // Tested first, so a match of one capital counts as all upper: "A" turns "foo" into "FOO".
    if (has_upper && !has_lower) {
        for (char& c : out) c = to_upper(c);
    } else if (first_upper && !later_upper) {
        // "Foo" turns "barBaz" into "Barbaz". Mixed patterns such as "fooBar" or "FooBar" reach no
        // branch and leave the replacement as given.
        bool first = true;
        for (char& c : out) {
            if (!is_upper(c) && !is_lower(c)) continue;
            c = first ? to_upper(c) : to_lower(c);
            first = false;
        }
    } else if (has_lower && !has_upper) {
        for (char& c : out) c = to_lower(c);
    }
    return out;
}

}  // namespace qel_app
