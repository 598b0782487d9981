#include "codec_csv/CsvHighlighter.h"

#include <algorithm>

namespace qel_plugin {

char guess_delimiter(std::string_view text) {
    const size_t limit = std::min<size_t>(text.size(), 4096);
    bool in_quotes = false;
    size_t commas = 0;
    size_t tabs = 0;
    size_t line_feeds = 0;
    for (size_t i = 0; i < limit && line_feeds < 5; ++i) {
        const char c = text[i];
        if (c == '"') {
            in_quotes = !in_quotes;
        } else if (!in_quotes) {
            if (c == ',') {
                ++commas;
            } else if (c == '\t') {
                ++tabs;
            } else if (c == '\n') {
                ++line_feeds;
            }
        }
    }
    return tabs > commas ? '\t' : ',';
}

std::vector<EditorToken> csv_tokens(std::string_view text) {
    const char delimiter = guess_delimiter(text);
    const size_t length = text.size();
    std::vector<EditorToken> tokens;
    tokens.reserve(length / 16 + 16);
    bool in_quotes = false;
    size_t field_start = 0;
    uint64_t line = 0;
    uint64_t delimiters = 0;
    for (size_t i = 0; i <= length; ++i) {
        const bool at_end = i == length;
        const char c = at_end ? '\n' : text[i];
        if (!at_end && c == '"') {
            in_quotes = !in_quotes;
            continue;
        }
        if (in_quotes || (c != delimiter && c != '\n')) {
            continue;
        }
        if (i > field_start) {
            if (line == 0) {
                tokens.push_back({field_start, i - field_start, kCsvHeaderClass});
            } else if (delimiters % 2 == 1) {
                tokens.push_back({field_start, i - field_start, kCsvStringClass});
            }
        }
        if (c == delimiter && !at_end) {
            tokens.push_back({i, 1, kCsvDelimiterClass});
            ++delimiters;
        } else {
            ++line;
            delimiters = 0;
        }
        field_start = i + 1;
    }
    return tokens;
}

}  // namespace qel_plugin
