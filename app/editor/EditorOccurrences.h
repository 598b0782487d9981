#pragma once

// The occurrences of the word at the caret: marked around the view a moment after the caret
// stops or the view scrolls, and the moves to the next or previous one in the whole text. Kept
// apart from the find bar's session, which it shares nothing with but the window of lines.

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "app/view/ViewTypes.h"

class QTimer;

namespace qel_app {

class EditorWidget;

class EditorOccurrences : public QObject {
    Q_OBJECT

  public:
    // Connects itself to the tab's view, which must exist.
    explicit EditorOccurrences(EditorWidget& tab);

    void next_occurrence();
    void prev_occurrence();
    void update_occurrence_highlight();

  private:
    struct CaretWord {
        TextRange range;
        std::string needle;
    };
    // The word at the primary caret and its bytes; none when the caret is on no word.
    std::optional<CaretWord> caret_word() const;
    // Puts the caret at `offset`, a step of its own, and scrolls to it.
    void jump_to(uint64_t offset);
    // The visible lines as bytes, at least 4 KiB: how far one step of a move reads.
    uint64_t search_chunk_size() const;

    EditorWidget& tab_;
    QTimer* timer_ = nullptr;
};

}  // namespace qel_app
