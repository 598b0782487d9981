#pragma once

// Which keys pressed in a page go to the program's window: its shortcuts must work while the page
// has the focus, but select-all and the clipboard stay the page's, and undo and redo too while a
// block editor is open in it.

#include <Qt>

namespace webpaint {

// The page's own editing keys, which it keeps even where the window has a shortcut for them.
inline bool page_keeps_key(int key, Qt::KeyboardModifiers modifiers, bool editing) {
    if ((modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) !=
        Qt::ControlModifier)
        return false;
    if (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X) return true;
    return editing && (key == Qt::Key_Y || key == Qt::Key_Z);
}

// The key to hand to the window, or 0 to leave the key to the page.
inline int handed_off_key(int key, Qt::KeyboardModifiers modifiers, bool editing) {
    if (!modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier)) return 0;
    if (page_keeps_key(key, modifiers, editing)) return 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) ||
        (key >= Qt::Key_F1 && key <= Qt::Key_F12))
        return key;
    return 0;
}

}  // namespace webpaint
