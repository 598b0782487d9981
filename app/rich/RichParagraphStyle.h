#pragma once

// The rich toolbar's paragraph styles, numbered as the style combo's item values.

class QTextBlock;

namespace qel_app {

inline constexpr int kStyleBody = 0;
inline constexpr int kStyleQuote = 7;
inline constexpr int kStyleCode = 8;
inline constexpr double kQuoteMargin = 32.0;

inline bool is_heading_style(int value) {
    return value >= 1 && value <= 6;
}

// Font size adjustment of heading levels 1 to 6: 3, 2, 1, 0, -1, and 0 again for level 6.
int heading_size_adjustment(int level);

// 0 body, 1-6 heading level, 7 quote, 8 code.
int paragraph_style_of(const QTextBlock& block);

}  // namespace qel_app
