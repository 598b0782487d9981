#pragma once

// Which keys pressed in a page go to the program's window: its shortcuts must work while the page
// has the focus, but select-all and the clipboard stay the page's, and undo and redo too while a
// block editor is open in it.

#include <Qt>

namespace webpaint {

// The key to hand to the window, or 0 to leave the key to the page.
inline int handed_off_key(int key, Qt::KeyboardModifiers modifiers, bool editing) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (!ctrl && !alt) return 0;
    if (ctrl && !shift && !alt) {
        if (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X) return 0;
        if (editing && (key == Qt::Key_Y || key == Qt::Key_Z)) return 0;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        (key >= Qt::Key_F1 && key <= Qt::Key_F12))
        return key;
    return 0;
}

}  // namespace webpaint
