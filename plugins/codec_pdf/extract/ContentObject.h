#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfimport {

// One operand of a content stream, as our content reader builds it: a plain value, not a qpdf
// object, so that a page's operands cost no shared ownership and no document lookups.
struct ContentObject {
    enum class Kind : uint8_t {
        null_value,
        boolean,
        integer,
        real,
        string,
        name,
        array,
        dictionary,
        keyword
    };
    using enum Kind;

    Kind kind = null_value;
    bool flag = false;  // a boolean's value
    union {
        int64_t int_value = 0;
        double real_value;
    };
    // A string's bytes, a name without its slash (escapes decoded), a keyword inside an array or
    // a dictionary.
    std::string bytes;
    // An array's elements; a dictionary's keys (names) and values in turn.
    std::vector<ContentObject> items;

    bool is_number() const { return kind == integer || kind == real; }
    bool is_string() const { return kind == string; }
    bool is_name() const { return kind == name; }
    // A number as a double; anything else reads as 0.
    double number() const {
        if (kind == integer) return static_cast<double>(int_value);
        return kind == real ? real_value : 0.0;
    }
    // A dictionary's value for a key (without slash), or null.
    const ContentObject* find(const std::string& key) const;
};

}  // namespace pdfimport
