#pragma once

// What the window reads and changes of a rich tab when it saves one under a new name or exports
// it, or restores into it: the document, the codec it was read with, the cursor and the recovery
// base.

class QTextDocument;

namespace editor::recovery {
struct Record;
}

namespace richtext {
class IRichFormatCodec;
}

namespace qel_app {

class RichTabAccess {
  public:
    virtual ~RichTabAccess() = default;
    // Null while the tab holds no document.
    virtual QTextDocument* rich_document() = 0;
    virtual const richtext::IRichFormatCodec* rich_codec() const = 0;
    virtual int cursor_position() const = 0;
    virtual void set_cursor_position(int position) = 0;
    // Forgets the file bytes and codec its recovery patches were made against.
    virtual void drop_recovery_base() = 0;
    // Brings a recovery record of the last session back into the tab (which may hold no file).
    virtual void restore_session(const editor::recovery::Record& record) = 0;
};

}  // namespace qel_app
