// Searches arbitrary text with an arbitrary pattern, in memory and in a document cut into pieces,
// and stops when the two disagree or a match falls outside the text.
//
// Input: one flags byte (bit 0 match case, bit 1 whole word, bit 2 regex), one pattern length
// byte, one piece cut byte, then the pattern and the text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "editor/Document.h"
#include "editor/DocumentFind.h"
#include "editor/TextQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const editor::QueryFlags flags{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0};
    const size_t pattern_length = std::min<size_t>(data[1], size - 3);
    const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string_view pattern = input.substr(0, pattern_length);
    const std::string_view text = input.substr(pattern_length);

    const auto query = editor::make_text_query(pattern, flags);
    const auto spans = editor::match_ranges(*query, text);
    uint64_t last_end = 0;
    for (const auto& s : spans) {
        if (s.begin >= s.end || s.end > text.size() || s.begin < last_end) std::abort();
        last_end = s.end;
    }
    if (!query->may_match(text) && !spans.empty()) std::abort();

    editor::Document doc;
    const size_t cut = text.empty() ? 0 : data[2] % (text.size() + 1);
    doc.insert(0, text.substr(cut));
    doc.insert(0, text.substr(0, cut));
    if (query->is_usable()) {
        const auto found = editor::find_matches(doc, pattern, flags, {});
        if (found != spans) std::abort();
    }
    if (!flags.regex && !pattern.empty()) {
        // Overlapping matches in the flat text, the same rules as in the document.
        std::vector<editor::MatchSpan> flat;
        const editor::LiteralMatcher matcher(pattern, flags.match_case != 0);
        for (auto hit = matcher.find(text, 0); hit; hit = matcher.find(text, *hit + 1)) {
            if (!flags.whole_word || editor::is_whole_word(text, *hit, *hit + pattern.size())) {
                flat.push_back({*hit, *hit + pattern.size()});
            }
        }
        if (editor::find_all(doc, pattern, 0, text.size(), flags) != flat) std::abort();
    }
    return 0;
}
