/*
 * Lets an editing test write text, carets and selections as one string and compare the result in
 * the same form. Parsing splits the string into plain text and ranges, the editor struct loads
 * both and edits them through its controller, and rendering puts the marks back.
 */
#pragma once

// Texts with carets and selections written into them: "@" is a caret, "<" and ">" are the anchor
// and caret of a selection. A test document with its selections and controller.

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/editing/EditController.h"
#include "app/editing/SelectionSet.h"
#include "editor/Document.h"

namespace qel_app::test {

struct MarkedText {
    std::string text;
    SelectionSet selections;
};

// Offsets count the text already copied, not the marks: "a<bc>" gives "abc" with anchor 1 and
// caret 3. The three mark characters cannot be part of the text itself.
inline MarkedText parse_marked(std::string_view marked) {
    MarkedText out;
    out.selections.ranges.clear();
    uint64_t anchor = 0;
    for (char c : marked) {
        const uint64_t at = out.text.size();
        if (c == '@')
            out.selections.ranges.push_back({at, at});
        else if (c == '<')
            anchor = at;
        else if (c == '>')
            out.selections.ranges.push_back({anchor, at});
        else
            out.text.push_back(c);
    }
    return out;
}

// Start and end are written, not anchor and caret, so a backward selection renders like a forward
// one.
inline std::string render_marked(const editor::Document& document, const SelectionSet& set) {
    std::string text = document.table().text(0, document.table().size());
    std::vector<std::pair<uint64_t, char>> marks;
    for (const SelectionRange& r : set.ranges) {
        if (r.empty()) {
            marks.push_back({r.caret, '@'});
        } else {
            marks.push_back({r.start(), '<'});
            marks.push_back({r.end(), '>'});
        }
    }
    // Inserting from the back keeps the offsets still to come valid.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, c] : marks)
        text.insert(size_t(std::min<uint64_t>(at, text.size())), 1, c);
    return text;
}

struct TestEditor {
    editor::Document document;
    SelectionSet selections;
    // Points at the two members above, which must therefore be declared first.
    EditController controller{&document, &selections};

    explicit TestEditor(std::string_view marked = "@") { load(marked); }

    void load(std::string_view marked) {
        MarkedText parsed = parse_marked(marked);
        document.set_text(parsed.text, editor::encoding::TextEncoding::Utf8);
        selections = parsed.selections;
        controller.set_document(&document);
    }
    std::string marked() const { return render_marked(document, selections); }
    std::string text() const { return document.table().text(0, document.table().size()); }
};

inline void set_clipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}
inline QString clipboard_text() {
    return QGuiApplication::clipboard()->text();
}

}  // namespace qel_app::test
