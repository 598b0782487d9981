/*
 * Puts links and pictures into the rich text page and takes links out again. The link command
 * looks at the text under the cursor: on a link it opens a small popover, elsewhere it opens a
 * dialog. The popover's signals lead back to the methods that change, open, copy or break the
 * link, and these look the link up afresh at the page's cursor. Picture commands end in one insert
 * method, which stores the decoded image, the raw bytes and the text in the same document. Methods
 * that change the document first check that it may be edited and that the metadata view is closed.
 */
#include "app/rich/RichEditorWidget.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QToolButton>
#include <QUrl>

#include <vector>

#include "app/frame/ExternalLinks.h"
#include "app/rich/ImageDialog.h"
#include "app/rich/LinkDialog.h"
#include "app/rich/LinkPopover.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichImages.h"
#include "app/rich/RichLinks.h"
#include "app/rich/RichPrompts.h"

namespace qel_app {

namespace {

// A click that closed the popover must not open it again at once.
constexpr qint64 kPopoverReopenMs = 200;

// The link keys belong to the tab: on X11 a text edit takes Ctrl+K for deleting to the end of the
// line, which would cut the text that a link was asked for.
class LinkKeysFirst : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Qt offers a key to the focused widget as ShortcutOverride before it looks for a shortcut.
    // Ignoring the event and returning true keeps the text edit from claiming the key, so the
    // tab's own action fires.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The mask drops flags such as the keypad one, which would otherwise make the
            // comparisons below fail.
            const Qt::KeyboardModifiers mods =
                key->modifiers() &
                (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
            if (key->key() == Qt::Key_K && (mods == Qt::ControlModifier ||
                                            mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void RichEditorWidget::add_link_shortcuts() {
    const auto action = [this](const QKeySequence& key, const char* name, auto slot) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        // The shortcut works while the tab or a child of it has the focus, so two open tabs do not
        // compete for the same key.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
    };
    page_->installEventFilter(new LinkKeysFirst(this));
    action(QKeySequence(Qt::CTRL | Qt::Key_K), "richLink", [this] { link_action(); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), "richRemoveLink",
           [this] { remove_link(); });
}

// Null goes back to the standard prompts, and the constructor sets those too, so the dialog code
// uses prompts_ without a check. The object is kept by pointer and must outlive its use here.
void RichEditorWidget::set_prompts(RichPrompts* prompts) {
    prompts_ = prompts != nullptr ? prompts : &RichPrompts::standard();
}

// Links

void RichEditorWidget::link_action() {
    if (metadata_shown_ || !can_edit()) return;
    // The code reads an empty range as "no link at the cursor"; the other link methods rely on the
    // same test.
    if (link_range_at(page_->textCursor()).hasSelection()) {
        // A second use of the command closes the popover. If the click itself has just dismissed
        // it, the timer says so: after 30 ms nothing opens, after 500 ms the popover opens. Before
        // the first dismissal the timer is invalid and does not hold it back.
        if (link_popover_ != nullptr && link_popover_->isVisible())
            link_popover_->close();
        else if (!popover_timer_.isValid() || popover_timer_.elapsed() >= kPopoverReopenMs)
            show_link_popover();
    } else {
        edit_link();
    }
    // The link button is checkable and flips itself on a click, so its state is read back from the
    // page.
    sync_toolbar();
}

// Handles both cases with one dialog. On a link the whole link is the target; otherwise the target
// is the selection, or the bare cursor, where the new link text goes in.
void RichEditorWidget::edit_link() {
    if (metadata_shown_ || !can_edit()) return;
    const QTextCursor range = link_range_at(page_->textCursor());
    const bool editing = range.hasSelection();
    QTextCursor target = editing ? range : page_->textCursor();
    const QString old_text = target.selectedText();
    const QString old_address = editing ? target.charFormat().anchorHref() : QString();

    LinkDialog dialog(old_text, old_address, editing, this);
    if (prompts_->link(dialog) != QDialog::Accepted) return;
    // A load or a recovery may have begun while the dialog was open.
    if (!can_edit()) return;
    QString text = dialog.text();
    const QString address = dialog.url();
    // An emptied address keeps the link; breaking it is its own command.
    if (address.isEmpty()) return;
    // Without a text the address itself becomes the visible text, so the link cannot end up with
    // nothing to click.
    if (text.isEmpty()) text = address;

    const QTextCharFormat format = link_format(address);
    // With the text unchanged the new address is merged in and the link keeps its other
    // formatting, such as bold on one word. A new or changed text has to be inserted, which
    // replaces the target and gives it a single format.
    const bool merge = editing && old_text == text;
    target.beginEditBlock();
    if (merge)
        target.mergeCharFormat(format);
    else
        target.insertText(text, format);
    target.endEditBlock();
    page_->setTextCursor(target);
    // What is typed after a new link is plain text.
    if (!merge) page_->setCurrentCharFormat(without_link(page_->currentCharFormat()));
    sync_toolbar();
}

void RichEditorWidget::show_link_popover() {
    if (metadata_shown_ || !can_edit()) return;
    const QTextCursor range = link_range_at(page_->textCursor());
    if (!range.hasSelection()) return;
    const QString address = range.charFormat().anchorHref();
    // The popover is built on first use and then reused, so its signals are connected once.
    if (link_popover_ == nullptr) {
        link_popover_ = new LinkPopover(this);
        connect(link_popover_, &LinkPopover::urlEntered, this, &RichEditorWidget::set_link_address);
        connect(link_popover_, &LinkPopover::openRequested, this, &RichEditorWidget::open_link);
        connect(link_popover_, &LinkPopover::copyRequested, this, [](const QString& href) {
            if (!href.isEmpty()) QApplication::clipboard()->setText(href);
        });
        connect(link_popover_, &LinkPopover::breakRequested, this, &RichEditorWidget::remove_link);
        connect(link_popover_, &LinkPopover::dismissed, this, [this] { popover_timer_.start(); });
    }
    link_popover_->set_url(address);
    // Just below the link button, 4 pixels under its lower edge, in screen coordinates.
    link_popover_->move(link_->mapToGlobal(QPoint(0, link_->height() + 4)));
    link_popover_->show();
}

// The popover hands over an address but no position, so the link is searched for again at the
// cursor. The format holds the address alone, and merging it leaves the rest of the look as it
// was.
void RichEditorWidget::set_link_address(const QString& address) {
    if (metadata_shown_ || !can_edit() || address.isEmpty()) return;
    QTextCursor range = link_range_at(page_->textCursor());
    if (!range.hasSelection()) return;
    QTextCharFormat format;
    format.setAnchorHref(address);
    range.mergeCharFormat(format);
    sync_toolbar();
}

// With a selection this clears the links inside it, even where a link reaches further; without one
// it clears the whole link at the cursor.
void RichEditorWidget::remove_link() {
    if (metadata_shown_ || !can_edit()) return;
    const QTextCursor cursor = page_->textCursor();
    const QTextCursor range = cursor.hasSelection() ? cursor : link_range_at(cursor);
    const int start = range.selectionStart();
    const int end = range.selectionEnd();
    if (start == end) return;

    struct Part {
        int from, to;
        QTextCharFormat format;
    };
    // The pieces are collected first because changing formats can split or join the fragments
    // being walked. Their positions stay good, since no text is added or removed.
    std::vector<Part> parts;
    QTextDocument* doc = document();
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the wanted range: for a selection from 5 to 20 and a link from
            // 10 to 30, the piece is 10 to 20.
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from >= to || !fragment.charFormat().isAnchor()) continue;
            // Each piece keeps its own format apart from the link, so a bold part stays bold.
            parts.push_back({from, to, without_link(fragment.charFormat())});
        }
    }
    if (parts.empty()) return;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (const Part& part : parts) {
        edit.setPosition(part.from);
        edit.setPosition(part.to, QTextCursor::KeepAnchor);
        edit.setCharFormat(part.format);
    }
    edit.endEditBlock();
    sync_toolbar();
}

// Changes nothing, so it works without an edit check. An address such as "#ch2" scrolls to the
// anchor "ch2" in the page.
void RichEditorWidget::open_link(const QString& href) {
    if (href.isEmpty()) return;
    if (href.startsWith(QLatin1Char('#'))) {
        page_->scrollToAnchor(href.mid(1));
        return;
    }
    // Addresses come from the document: only web and mail ones go to the desktop.
    const QUrl url(href);
    if (is_external_link(url)) QDesktopServices::openUrl(url);
}

// Images

void RichEditorWidget::open_image_dialog() {
    if (metadata_shown_ || !can_edit()) return;
    ImageDialog dialog(this, prompts_);
    if (prompts_->image(dialog) != QDialog::Accepted) return;
    // insert_image checks again whether editing is allowed, which covers a load that began while
    // the dialog was open.
    insert_image(dialog.bytes(), dialog.mime(), dialog.caption());
}

// Also serves pictures that the page itself hands over, which come without a caption. Bytes that
// do not decode to an image are dropped before the document is touched.
void RichEditorWidget::insert_image(const QByteArray& bytes, const QString& mime,
                                    const QString& caption) {
    if (metadata_shown_ || !can_edit() || bytes.isEmpty()) return;
    const QImage image = image_from_bytes(bytes, mime);
    if (image.isNull()) return;
    const QString scheme = codec_ != nullptr ? codec_->image_scheme() : QString();
    const int number = next_inserted_image_number();
    const QString name = inserted_image_name(scheme, number, mime);
    const QString url = inserted_image_url(scheme, name);
    QTextDocument* doc = document();
    // The resource goes in before the text that names it, so the layout finds the picture under
    // that address. The raw bytes are kept apart by name; with an empty scheme no bytes are kept.
    doc->addResource(QTextDocument::ImageResource, QUrl(url), image);
    if (scheme == QLatin1String("epub"))
        add_named_image(editor::kRichPropEpubNewImages, editor::kRichPropEpubNewMime, name, bytes,
                        mime);
    else if (!scheme.isEmpty())
        add_named_image(editor::kRichPropFb2BinData, editor::kRichPropFb2BinMime, name, bytes,
                        mime);
    if (!scheme.isEmpty()) doc->setProperty(editor::kRichPropImageScheme, scheme);

    QTextCursor cursor = page_->textCursor();
    // Picture and caption are undone in one step. The resource and the stored bytes lie outside
    // the undo stack and remain, which a redo needs.
    cursor.beginEditBlock();
    QTextImageFormat picture;
    picture.setName(url);
    cursor.insertImage(picture);
    if (!caption.isEmpty()) {
        cursor.insertBlock();
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        cursor.mergeBlockFormat(centred);
        QTextCharFormat italic = cursor.charFormat();
        italic.setFontItalic(true);
        cursor.insertText(caption, italic);
    }
    cursor.endEditBlock();
    page_->setTextCursor(cursor);
    page_->fit_images();
    doc->setModified(true);
    sync_toolbar();
}

void RichEditorWidget::add_named_image(const char* data_property, const char* mime_property,
                                       const QString& name, const QByteArray& bytes,
                                       const QString& mime) {
    QTextDocument* doc = document();
    // A property hands out a copy of the table, so it is read, extended and set again as a whole.
    // A property not set yet gives an empty table, and a name already present is replaced. Both
    // tables use the same key.
    QVariantHash data = doc->property(data_property).toHash();
    QVariantHash types = doc->property(mime_property).toHash();
    data.insert(name, bytes);
    types.insert(name, mime);
    doc->setProperty(data_property, data);
    doc->setProperty(mime_property, types);
}

int RichEditorWidget::next_inserted_image_number() const {
    // The namespace has to be written out: inside the class the plain name finds this method,
    // which takes no document.
    return qel_app::next_inserted_image_number(document());
}

}  // namespace qel_app
