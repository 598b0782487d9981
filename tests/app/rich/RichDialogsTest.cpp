// The link popover and the card dialogs through the real widgets, shown (never run in their own
// event loop): what each signal and key does, where the dialog sits, what the image dialog makes
// of files and drops (also a FIFO and a file over the cap), and how they look in light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include "RichTestSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/ImageDialog.h"
#include "app/rich/ImageDropZone.h"
#include "app/rich/LinkDialog.h"
#include "app/rich/LinkPopover.h"
#include "app/rich/RichGlyphs.h"
#include "app/rich/RichPrompts.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// A window with a widget that counts the presses and keys it receives.
class Target : public QWidget {
  public:
    // The handlers don't ignore their events, so a press or key that arrives here stops here and
    // isn't passed up to the window.
    explicit Target(QWidget* parent) : QWidget(parent) { setGeometry(10, 10, 100, 40); }
    int presses = 0;
    int keys = 0;

  protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// The target belongs to the window through Qt's parent link and is deleted with it. It's created
// before show(), so it becomes visible together with the window.
struct Host {
    QWidget window;
    Target* target = new Target(&window);
    Host() {
        window.setGeometry(120, 90, 900, 640);
        window.show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor
        // can't use it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

class RichDialogs : public ::testing::Test {
  protected:
    void SetUp() override { use_theme("slate", "light"); }
    void TearDown() override { restore_default_theme(); }

    // The QFile closes on return, so the bytes are flushed before the caller opens the path. The
    // file lives until the fixture's temporary directory is removed.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QString png_file(const QString& name, QSize size) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        solid_image(size, Qt::red).save(&buffer, "PNG");
        return write(name, png);
    }

    // Members are built before SetUp() and destroyed after TearDown(), so both theme switches
    // happen while these temporary settings exist.
    TempSettings settings_;
    QTemporaryDir dir_;
};

// Twice as wide as high: rendered at 1280 on the longer side it scales by 1280 / 40 = 32, which
// gives the height 20 × 32 = 640 expected in the image file cases.
const QByteArray kDialogSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' "
    "fill='blue'/></svg>";

// Sends a drag of `data` into the dialog; whether it was accepted, and the drop after it.
bool drag_in(ImageDialog& dialog, QMimeData& data, bool drop) {
    // sendEvent() delivers at once, so the accepted flag can be read on the next line. The
    // position is in the dialog's own coordinates.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    // As in a real drag, a refused enter gets no drop.
    if (drop && enter.isAccepted()) {
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &event);
    }
    // Reports the enter only; what the drop did has to be read from the dialog's bytes, type and
    // text.
    return enter.isAccepted();
}

}  // namespace

TEST_F(RichDialogs, LinkDialogKeysAndButtonsAcceptOrReject) {
    enum Key { kEnterInText, kEnterInAddress, kEscape, kCancel, kPrimary };
    const struct {
        const char* name;
        Key key;
        int result;
    } cases[] = {
        {"Enter in the text", kEnterInText, QDialog::Accepted},
        {"Enter in the address", kEnterInAddress, QDialog::Accepted},
        {"Escape", kEscape, QDialog::Rejected},
        {"Cancel", kCancel, QDialog::Rejected},
        {"Insert", kPrimary, QDialog::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkDialog dialog("word", "", false, nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Connected before any input is sent, so the one emission that closes the dialog can't be
        // missed.
        QSignalSpy finished(&dialog, &QDialog::finished);
        switch (c.key) {
            case kEnterInText:
                QTest::keyClick(dialog.text_field(), Qt::Key_Return);
                break;
            case kEnterInAddress:
                // Key_Enter is the keypad's key and Key_Return the main one; the two cases between
                // them cover both codes.
                QTest::keyClick(dialog.address_field(), Qt::Key_Enter);
                break;
            case kEscape:
                QTest::keyClick(dialog.address_field(), Qt::Key_Escape);
                break;
            case kCancel:
                QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
                break;
            case kPrimary:
                QTest::mouseClick(dialog.primary_button(), Qt::LeftButton);
                break;
        }
        // Exactly one: input handled twice, say by the field and again by the default button,
        // would show up as a second signal.
        ASSERT_EQ(1, finished.count());
        EXPECT_EQ(c.result, dialog.result());
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(RichDialogs, LinkDialogTitlesFocusAndTrimming) {
    {
        LinkDialog dialog("word", "https://a.example", true, nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ("Edit link", dialog.title_label()->text());
        // The button keeps the word "Insert" even when an existing link is edited; only the title
        // changes.
        EXPECT_EQ("Insert", dialog.primary_button()->text());
        EXPECT_TRUE(dialog.primary_button()->isDefault());
        EXPECT_EQ("Ctrl K", dialog.kbd_label()->text());
        EXPECT_TRUE(dialog.kbd_label()->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.address_field()->hasFocus());
        // The whole address is selected on opening, so typing replaces it.
        EXPECT_EQ("https://a.example", dialog.address_field()->selectedText());
        dialog.text_field()->setText("  two words ");
        // Setting the other field's text leaves this one alone, but the selection is made again so
        // that the typed characters replace the old address instead of joining it.
        dialog.address_field()->selectAll();
        QTest::keyClicks(dialog.address_field(), "  https://b.example/x \t");
        // Only the address is trimmed. The link's text keeps its outer spaces, since they may be
        // part of the sentence.
        EXPECT_EQ("https://b.example/x", dialog.url());
        EXPECT_EQ("  two words ", dialog.text());
    }
    LinkDialog fresh("", "", false, nullptr);
    EXPECT_EQ("Insert link", fresh.title_label()->text());
    EXPECT_EQ("", fresh.url());
    // An empty keyboard hint hides its label.
    fresh.set_header(QIcon(), "Title", QString());
    // A child of a hidden dialog reports isVisible() false whatever its own state, so the dialog
    // must be on screen for the check of the label to mean anything.
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    EXPECT_FALSE(fresh.kbd_label()->isVisible());
}

TEST_F(RichDialogs, DialogsAreCardsCentredOnTheParentsWindow) {
    Host host;
    // A small widget far from the middle serves as parent. Its centre lies 175 + 105 = 280 pixels
    // from the window's, so a dialog centred on the widget instead of its window fails clearly.
    auto* inner = new QWidget(&host.window);
    inner->setGeometry(600, 400, 50, 50);
    const struct {
        const char* name;
        // Width of the whole dialog. The card inside is 96 narrower, 420 for the link and 460 for
        // the image, which leaves room at the sides for the shadow.
        int width;
        std::function<RichDialogCard*(QWidget*)> make;
    } cases[] = {
        {"link", 516, [](QWidget* p) { return new LinkDialog("", "", false, p); }},
        {"image", 556, [](QWidget* p) { return new ImageDialog(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the unique_ptr and the Qt parent could delete the dialog. The pointer does so
        // first, at the end of each pass, and a deleted child removes itself from its parent, so
        // there's no second delete.
        std::unique_ptr<RichDialogCard> dialog(c.make(inner));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        EXPECT_EQ(c.width, dialog->width());
        EXPECT_EQ(c.width - 96, dialog->card()->width());
        // QRect::center() rounds to whole pixels, so sizes of different parity may differ by one;
        // the limit of 1 allows for that.
        const QPoint off = dialog->geometry().center() - host.window.geometry().center();
        EXPECT_LE(off.manhattanLength(), 1) << off.x() << "," << off.y();
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(64, dialog->shadow()->blurRadius());
        EXPECT_EQ(ThemeManager::instance().shadowDialog, dialog->shadow()->color());
    }
}

TEST_F(RichDialogs, SizeLabels) {
    // Units are 1024-based: 5000 / 1024 = 4.88 gives 4.9, while 10240 gives 10 with no decimal.
    // The unit is chosen from the byte count before rounding, so 1048575, one byte short of a
    // megabyte, reads 1024 KB and not 1.0 MB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.0 KB"},        {512, "0.5 KB"},     {5000, "4.9 KB"},      {10240, "10 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {25 << 20, "25.0 MB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(text, size_label(bytes)) << bytes;
}

TEST_F(RichDialogs, ImageFilesBecomeTheImageOrTheFailureText) {
    const QString good = png_file("good.png", QSize(30, 20));
    // A name with %1 in it guards the label's formatting: chained QString::arg() calls would take
    // the name's own %1 for a placeholder and put the size or dimensions there.
    const QString percent = png_file("50%1 off.png", QSize(3, 2));
    const QString svg = write("drawing.svg", kDialogSvg);
    const QString svg_in_png = write("drawing.png", kDialogSvg);
    // Starts with the genuine PNG signature, so a look at the first bytes isn't enough to refuse
    // it; the decoding itself has to fail.
    const QString corrupt = write("broken.png", "\x89PNG\r\n\x1a\n not really");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // loader that simply opened the path would hang the test instead of failing it.
    const QString fifo = dir_.filePath("pipe.png");
    ASSERT_EQ(0, ::mkfifo(fifo.toLocal8Bit().constData(), 0600));
    const QString big = dir_.filePath("big.png");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file begins with a complete 4×4 PNG and is then stretched to 65 MiB. Its content
        // would decode, so the refusal has to come from the size.
        QByteArray head;
        QBuffer buffer(&head);
        buffer.open(QIODevice::WriteOnly);
        solid_image(QSize(4, 4), Qt::red).save(&buffer, "PNG");
        f.write(head);
        ASSERT_TRUE(f.resize(qint64(65) << 20));
    }
    const QString failure = QStringLiteral("⚠ failed to load image");
    // Takes the size from the file on disk, because the length of an encoded PNG isn't fixed. The
    // wording of the label has its own test in SizeLabels.
    const auto size_of = [](const QString& path) { return size_label(QFileInfo(path).size()); };
    const struct {
        const char* name;
        QString path;
        QString mime;  // empty: the failure
        QString shown;
    } cases[] = {
        {"a PNG", good, "image/png", "good.png · " + size_of(good) + " · 30×20"},
        {"a name holding %1", percent, "image/png",
         "50%1 off.png · " + size_of(percent) + " · 3×2"},
        // Small drawings are rendered at 1280 on their longer side.
        {"an SVG", svg, "image/svg+xml", "drawing.svg · " + size_of(svg) + " · 1280×640"},
        {"SVG text named png", svg_in_png, "image/png",
         "drawing.png · " + size_of(svg_in_png) + " · 1280×640"},
        {"a corrupt PNG", corrupt, "", failure},
        {"a FIFO", fifo, "", failure},
        {"65 MiB", big, "", failure},
        {"a missing file", dir_.filePath("gone.png"), "", failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDialog dialog(nullptr);
        EXPECT_FALSE(dialog.primary_button()->isEnabled());
        EXPECT_EQ("no file selected", dialog.file_field()->placeholderText());
        // Loading finishes before the call returns, so the state is checked without waiting for an
        // event.
        dialog.load_file(c.path);
        EXPECT_EQ(c.mime, dialog.mime());
        EXPECT_EQ(c.shown, dialog.file_field()->text());
        EXPECT_EQ(!c.mime.isEmpty(), dialog.primary_button()->isEnabled());
        // The dialog hands on the file's own bytes, not a re-encoded picture, even for a drawing
        // that was rendered to measure it. After a failure it holds none.
        EXPECT_EQ(c.mime.isEmpty() ? QByteArray() : read_bytes(c.path), dialog.bytes());
    }
    // A failure gives up the image chosen before; a good file afterwards brings "Insert" back;
    // a path without an image suffix is ignored.
    ImageDialog dialog(nullptr);
    dialog.load_file(good);
    dialog.load_file(corrupt);
    EXPECT_TRUE(dialog.bytes().isEmpty());
    EXPECT_FALSE(dialog.primary_button()->isEnabled());
    dialog.load_file(good);
    EXPECT_TRUE(dialog.primary_button()->isEnabled());
    // Unlike the corrupt PNG, which clears the earlier choice, this path changes nothing: the type
    // is still that of good.png.
    dialog.load_file(write("notes.txt", "text"));
    EXPECT_EQ("image/png", dialog.mime());
}

TEST_F(RichDialogs, DropsOfFilesAndOfImageData) {
    const QString text = write("notes.txt", "plain");
    // The two images differ in size so that their encoded bytes differ, and comparing bytes shows
    // which one was taken.
    const QString first = png_file("first.png", QSize(11, 7));
    const QString second = png_file("second.png", QSize(13, 5));
    const auto urls = [](const QStringList& paths) {
        QList<QUrl> list;
        for (const QString& p : paths) list << QUrl::fromLocalFile(p);
        return list;
    };
    {
        SCOPED_TRACE("a text file then two images");
        ImageDialog dialog(nullptr);
        QMimeData data;
        // The text file comes first to show that an unsuitable entry is skipped, and the second
        // image to show that the first suitable one wins.
        data.setUrls(urls({text, first, second}));
        EXPECT_TRUE(drag_in(dialog, data, true));
        EXPECT_EQ(read_bytes(first), dialog.bytes());
        EXPECT_TRUE(dialog.file_field()->text().startsWith("first.png · "));
    }
    {
        SCOPED_TRACE("a text file alone");
        ImageDialog dialog(nullptr);
        QMimeData data;
        data.setUrls(urls({text}));
        EXPECT_FALSE(drag_in(dialog, data, false));
    }
    {
        SCOPED_TRACE("screenshot data");
        ImageDialog dialog(nullptr);
        QMimeData data;
        // Image data has no file behind it, so the dialog must encode it as PNG itself, and its
        // label starts with the size because there's no name to show.
        data.setImageData(solid_image(QSize(64, 48), Qt::green));
        EXPECT_TRUE(drag_in(dialog, data, true));
        EXPECT_EQ("image/png", dialog.mime());
        // Naming the format stops QImage from guessing, so bytes of another kind would give a null
        // image and an empty size.
        EXPECT_EQ(QSize(64, 48), QImage::fromData(dialog.bytes(), "PNG").size());
        EXPECT_EQ(size_label(dialog.bytes().size()) + " · 64×48", dialog.file_field()->text());
        EXPECT_TRUE(dialog.primary_button()->isEnabled());
    }
}

TEST_F(RichDialogs, ImageDialogBrowsesThroughItsPromptsAndEscapeCancels) {
    // Stands in for the file chooser, so no native dialog opens. It records what it was asked and
    // returns `answer`; an empty one means the user cancelled.
    struct Chooser : RichPrompts {
        QString answer;
        QString caption, filter;
        QString image_file(QWidget*, const QString& c, const QString& f) override {
            caption = c;
            filter = f;
            return answer;
        }
    } chooser;
    const QString good = png_file("pick.png", QSize(8, 8));
    // The dialog gets a plain pointer to the chooser, which is declared earlier and so outlives
    // it.
    ImageDialog dialog(nullptr, &chooser);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.kbd_label()->isVisible());
    EXPECT_EQ("Insert image", dialog.title_label()->text());
    // A cancelled chooser changes nothing.
    QTest::mouseClick(dialog.drop_zone(), Qt::LeftButton);
    EXPECT_EQ("Choose image", chooser.caption);
    EXPECT_EQ("Images (*.png *.jpg *.jpeg *.webp *.svg *.gif)", chooser.filter);
    EXPECT_TRUE(dialog.bytes().isEmpty());
    chooser.answer = good;
    // The labels let every click through to the zone.
    QTest::mouseClick(dialog.drop_zone()->text_label(), Qt::LeftButton);
    EXPECT_EQ(read_bytes(good), dialog.bytes());
    dialog.caption_field()->setText("  A caption  ");
    // The caption is trimmed when read, like the link's address.
    EXPECT_EQ("A caption", dialog.caption());
    // Escape is sent to the field, not the dialog, so it has to pass through the line edit before
    // it can reject.
    QTest::keyClick(dialog.caption_field(), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, dialog.result());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(RichDialogs, PopoverSignalsCarryTheTrimmedAddressThenDismiss) {
    // The order matters: the click below turns an action into a row by subtracting 1, so kOpen,
    // kCopy and kBreak must stay at 1, 2 and 3 to hit rows 0, 1 and 2.
    enum Act { kEnter, kOpen, kCopy, kBreak };
    const struct {
        const char* name;
        Act act;
        QString typed;
        const char* signal;
        QString href;
    } cases[] = {
        {"Enter", kEnter, "  https://x.example/a  ", "urlEntered", "https://x.example/a"},
        {"Open", kOpen, " mailto:a@b.example\t", "openRequested", "mailto:a@b.example"},
        {"Copy", kCopy, "  #chapter-2 ", "copyRequested", "#chapter-2"},
        {"Copy of an empty field", kCopy, "   ", "copyRequested", ""},
        {"Break", kBreak, "x", "breakRequested", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        LinkPopover popover(&host.window);
        QStringList order;
        // Written by the signals that carry an address. Breaking a link carries none, so it stays
        // empty there, as the table expects.
        QString href;
        const auto note = [&](const char* name) {
            // `name` is captured by value because it's a parameter of the outer lambda and is gone
            // by the time the signal fires; the two results are captured by reference to outlive
            // the call.
            return [&order, &href, name](const QString& h) {
                order << name;
                href = h;
            };
        };
        QObject::connect(&popover, &LinkPopover::urlEntered, note("urlEntered"));
        QObject::connect(&popover, &LinkPopover::openRequested, note("openRequested"));
        QObject::connect(&popover, &LinkPopover::copyRequested, note("copyRequested"));
        QObject::connect(&popover, &LinkPopover::breakRequested,
                         [&] { order << "breakRequested"; });
        QObject::connect(&popover, &LinkPopover::dismissed, [&] { order << "dismissed"; });
        popover.set_url("old");
        popover.move(host.window.mapToGlobal(QPoint(300, 200)));
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        EXPECT_EQ(QSize(264, 143), popover.size());
        // The event filter is in place only while the popover is open; the last check of the loop
        // sees it removed again.
        EXPECT_TRUE(popover.filter_installed());
        EXPECT_EQ("old", popover.edit()->selectedText()) << "typing replaces the address";
        popover.edit()->setText(c.typed);
        switch (c.act) {
            case kEnter:
                QTest::keyClick(popover.edit(), Qt::Key_Return);
                break;
            case kOpen:
            case kCopy:
            case kBreak:
                // The click goes to the popover itself at the row's centre, because row_rect()
                // gives areas within it and not separate widgets.
                QTest::mouseClick(&popover, Qt::LeftButton, {},
                                  LinkPopover::row_rect(int(c.act) - 1).center());
                break;
        }
        // Compares the full sequence: the action comes first and the dismissal last, with nothing
        // repeated, so a listener gets the address before the popover reports that it has gone.
        EXPECT_EQ(QStringList({c.signal, "dismissed"}), order);
        EXPECT_EQ(c.href, href);
        EXPECT_FALSE(popover.isVisible());
        EXPECT_FALSE(popover.filter_installed());
    }
}

TEST_F(RichDialogs, PopoverStaysOnAGapAndClosesOnAPressOutsideOrEscape) {
    Host host;
    LinkPopover popover(&host.window);
    QSignalSpy dismissed(&popover, &LinkPopover::dismissed);
    // An ASSERT inside a lambda returns from the lambda only. A failed wait is recorded, but the
    // test body carries on after the call.
    const auto show = [&] {
        popover.move(host.window.mapToGlobal(QPoint(300, 200)));
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    };
    show();
    // Between the field and the first row, and on the separator.
    QTest::mouseClick(&popover, Qt::LeftButton, {}, QPoint(100, 39));
    // Height 102 is on the separator line, the same height at which the looks test samples the
    // border colour.
    QTest::mouseClick(&popover, Qt::LeftButton, {}, QPoint(100, 102));
    EXPECT_TRUE(popover.isVisible());
    EXPECT_EQ(0, dismissed.count());
    // Hovering a row marks it.
    const QPointF over_copy = LinkPopover::row_rect(1).center();
    // A hand-made move event sets the hover without moving the real pointer, so the result doesn't
    // depend on where the mouse happens to be.
    QMouseEvent move(QEvent::MouseMove, over_copy, popover.mapToGlobal(over_copy), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&popover, &move);
    EXPECT_EQ(1, popover.hover_row());

    // The press lands on another widget, so the popover can notice it only through its event
    // filter. It closes but doesn't consume the press.
    QTest::mouseClick(host.target, Qt::LeftButton);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(1, dismissed.count());
    EXPECT_EQ(1, host.target->presses) << "the press still reaches the editor";

    show();
    // The hover from the first showing must not survive into the next one, or a row would be
    // marked with no pointer over it.
    EXPECT_EQ(-1, popover.hover_row());
    // Escape goes to the target, not the popover, and the filter swallows it. A press outside is
    // treated the other way and passes through.
    QTest::keyClick(host.target, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    // The spy keeps counting across both showings, so this is one dismissal for the press and one
    // for the key.
    EXPECT_EQ(2, dismissed.count());
    EXPECT_EQ(0, host.target->keys) << "Escape goes no further";
}

TEST(RichDialogLooks, PopoverAndCardsInSlateLightAndDark) {
    // This test doesn't use the fixture, so it sets up its own settings and theme and puts the
    // default theme back at the end.
    TempSettings settings;
    use_theme("slate", "light");
    // One popover through both: a theme change restyles it.
    LinkPopover popover(nullptr);
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = use_theme("slate", scheme);

        popover.set_url("https://example.org/");
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        // On the second pass the widget is the one first styled in light, so finding the dark
        // accent here shows that the style sheet was rebuilt.
        EXPECT_TRUE(popover.edit()->styleSheet().contains(theme.accent.name()));
        const Grab pop(&popover);
        // The scheme is part of the name, so the dark picture doesn't replace the light one.
        pop.save(QString("link-popover-%1").arg(scheme));
        // The field's outline in the accent colour, on its top edge away from the corners.
        EXPECT_TRUE(near(theme.accent, pop.pixel(10 + 122, 8), 24))
            << pop.pixel(132, 8).name().toStdString();
        EXPECT_TRUE(near(theme.panel, pop.pixel(200, 40)));
        // The danger row: its glyph and label in `danger`, its keys in `textFaint`.
        const QRect danger_row = LinkPopover::row_rect(2);
        EXPECT_FALSE(find_color(pop.image, theme.danger, pop.ratio, 24)
                         .intersected(QRect(0, danger_row.y(), 150, danger_row.height()))
                         .isEmpty());
        EXPECT_TRUE(find_color(pop.image, theme.danger, pop.ratio, 24)
                        .intersected(QRect(0, 0, 264, danger_row.y() - 8))
                        .isEmpty())
            << "only the break row is red";
        // The border colour can be translucent, so the expected pixel is the border mixed into the
        // panel by its alpha, not the plain theme colour.
        EXPECT_TRUE(
            near(blend(theme.panel, theme.border, theme.border.alphaF()), pop.pixel(132, 102), 6));

        LinkDialog link("word", "https://example.org/", true, nullptr);
        link.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
        const Grab card(&link);
        card.save(QString("link-dialog-%1").arg(scheme));
        // Child geometry is relative to the child's parent, while the grab covers the whole
        // dialog, so mapTo() brings the button into the grab's coordinates.
        const QRect primary =
            QRect(link.primary_button()->mapTo(&link, QPoint(0, 0)), link.primary_button()->size());
        // Three pixels in from the left edge at mid-height is clear of both the rounded corners
        // and the label, so only the fill is sampled.
        EXPECT_TRUE(near(theme.accent, card.pixel(primary.left() + 3, primary.center().y())));
        // The label is white on the light theme's accent and nearly black on the dark one's, so
        // the expected ink has to follow the scheme.
        const QColor ink = QColor(theme.is_light ? "#ffffff" : "#10131a");
        EXPECT_FALSE(find_color(card.image, ink, card.ratio, 12).intersected(primary).isEmpty());
        const QRect body(link.card()->mapTo(&link, QPoint(0, 0)), link.card()->size());
        EXPECT_TRUE(near(theme.panel, card.pixel(body.right() - 6, body.center().y())));
        // The shadow falls below the card, not above it.
        EXPECT_GT(card.image
                      .pixelColor(int(body.center().x() * card.ratio),
                                  int((body.bottom() + 20) * card.ratio))
                      .alpha(),
                  card.image
                      .pixelColor(int(body.center().x() * card.ratio),
                                  int((body.top() - 20) * card.ratio))
                      .alpha());

        ImageDialog image(nullptr);
        image.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
        const Grab shot(&image);
        shot.save(QString("image-dialog-%1").arg(scheme));
        const QRect zone(image.drop_zone()->mapTo(&image, QPoint(0, 0)), image.drop_zone()->size());
        // The stripe colours carry alpha, and the screen shows them already laid over the panel.
        // The colour is made opaque and then mixed in by its alpha, which gives the value a
        // grabbed pixel should have.
        const auto over_panel = [&](const QColor& c) {
            return blend(theme.panel, QColor(c.red(), c.green(), c.blue()), c.alphaF());
        };
        const QColor stripe = over_panel(theme.placeholderStripe);
        const QColor stripe_alt = over_panel(theme.placeholderStripeAlt);
        // Both stripe colours along a row through the zone's lower part, away from its labels.
        int first = 0, second = 0;
        // Scans a row 6 pixels above the bottom edge, leaving 8 at each end to avoid the outline.
        // near() adds 1 for a match, so the two sums count the pixels of each stripe.
        for (int x = zone.left() + 8; x < zone.right() - 8; ++x) {
            const QColor p = shot.pixel(x, zone.bottom() - 6);
            first += near(p, stripe, 2);
            second += near(p, stripe_alt, 2);
        }
        EXPECT_GT(first, 40);
        EXPECT_GT(second, 40);
        // A dashed outline: the border colour on the top edge, with gaps.
        int dash = 0, gap = 0;
        for (int x = zone.left() + 12; x < zone.right() - 12; ++x) {
            const QColor p = shot.pixel(x, zone.top() + 0.75);
            // A pixel belongs to a dash when it matches neither stripe, and to a gap when the
            // stripes show through. Testing against the stripes instead of the border colour also
            // accepts dashes softened by antialiasing.
            const bool on = !near(p, stripe, 6) && !near(p, stripe_alt, 6);
            dash += on;
            gap += !on;
        }
        // Both counts need a minimum: a solid outline would leave too few gaps, and a missing one
        // too few dashes.
        EXPECT_GT(dash, 60);
        EXPECT_GT(gap, 40);
        EXPECT_FALSE(image.primary_button()->isEnabled());
        // Hidden so that the next pass shows it afresh with the other theme.
        popover.hide();
    }
    restore_default_theme();
}

}  // namespace qel_app::test
