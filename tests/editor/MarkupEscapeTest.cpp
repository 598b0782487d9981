#include "editor/MarkupEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MarkupEscape, QuotesBecomeReferencesOnlyWhenAskedFor) {
    using namespace editor;
    const std::string text = "a&b<c>d\"e'f";
    const struct {
        unsigned quotes;
        const char* expected;
    } cases[] = {
        {kEscapeNoQuotes, "a&amp;b&lt;c&gt;d\"e'f"},
        {kEscapeDoubleQuote, "a&amp;b&lt;c&gt;d&quot;e'f"},
        {kEscapeApostrophe, "a&amp;b&lt;c&gt;d\"e&apos;f"},
        {kEscapeDoubleQuote | kEscapeApostrophe, "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
    };
    for (const auto& c : cases) {
        std::string out = "kept:";
        append_escaped(out, text, c.quotes);
        EXPECT_EQ(std::string("kept:") + c.expected, out) << c.quotes;
    }
}

TEST(MarkupEscape, PlainStretchesArriveWholeAndOtherUnitsUntouched) {
    // UTF-16 text, as the Qt plug-ins hand it over: a surrogate pair, a control character and an
    // existing reference pass as they are, split only around what is escaped.
    const std::u16string text = u"\U0001F600\x01&amp;<";
    std::u16string out;
    int stretches = 0;
    editor::escape_markup(
        std::u16string_view(text), editor::kEscapeNoQuotes,
        [&](const char16_t* p, size_t n) {
            ++stretches;
            out.append(p, n);
        },
        [&](const char* entity) {
            for (const char* e = entity; *e != '\0'; ++e) out += char16_t(*e);
        });
    EXPECT_EQ(u"\U0001F600\x01&amp;amp;&lt;", out);
    EXPECT_EQ(2, stretches);
}

}  // namespace
