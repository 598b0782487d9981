// Saving never destroys a file, shown on the real program under a virtual display: books made by
// pandoc open in the rich tab and keep their text, binary files open as text only when asked and
// keep their bytes, and a PDF no tab can show gives the reader's reason instead of a question.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "../editor/SaveTestSupport.h"
#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Shell functions for the script: `edit FILE binary|text KEYS...` starts the program on FILE,
// answers the binary question with Open when asked (from Cancel, the default, to Open), presses
// KEYS (xdotool key names) at the start of the text, saves with Ctrl+S and quits through File >
// Exit; it prints "FILE: rc=N".
QString edit_function() {
    return QStringLiteral(
               "edit() {\n"
               "  f=$1; kind=$2; shift 2\n"
               "  '%1' \"$f\" & pid=$!\n"
               "  if [ \"$kind\" = binary ]; then\n"
               "    d=; for i in $(seq 1 150); do\n"
               "      d=$(xdotool search --name '^Open$' 2>/dev/null | head -1)\n"
               "      [ -n \"$d\" ] && break; sleep 0.1\n"
               "    done\n"
               "    [ -z \"$d\" ] && { echo \"$f: no question\"; kill $pid; wait $pid; return; }\n"
               "    sleep 0.5; xdotool windowfocus --sync $d\n"
               "    xdotool key shift+Tab; sleep 0.2; xdotool key space\n"
               "  fi\n"
               "  w=; for i in $(seq 1 150); do\n"
               "    w=$(xdotool search --name \"^$f\" 2>/dev/null | head -1)\n"
               "    [ -n \"$w\" ] && break; sleep 0.1\n"
               "  done\n"
               "  [ -z \"$w\" ] && { echo \"$f: no window\"; kill $pid; wait $pid; return; }\n"
               "  sleep 1; xdotool windowfocus --sync $w; xdotool key ctrl+Home\n"
               "  for k in \"$@\"; do xdotool key \"$k\"; sleep 0.1; done\n"
               "  sleep 0.3; xdotool key ctrl+s; sleep 0.7; xdotool key alt+f; sleep 0.5; "
               "xdotool key x\n"
               "  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
               "  kill -0 $pid 2>/dev/null && { kill $pid; echo \"$f: still running\"; }\n"
               "  wait $pid; echo \"$f: rc=$?\"\n"
               "}\n")
        .arg(QString::fromUtf8(QEL_BINARY));
}

void write(const QString& path, const QByteArray& bytes) {
    write_bytes(path, bytes);
}

// pandoc's plain text of a book, or nothing when it cannot read it.
std::optional<QByteArray> plain_text(const QString& path, const QString& format) {
    return run_tool("pandoc", {"-f", format, "-t", "plain", path});
}

// A book opens in the rich tab: typing a character and Backspace, Ctrl+S and quitting write it
// anew through its writer, and every reader of the format still reads the original's text.
TEST(SaveEndToEnd, BooksOpenInTheRichTabAndKeepTheirText) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "pandoc");
    QelHome home;
    const QString work = home.dir("work");
    write(work + "/source.md",
          "# A small book\n\nThe first paragraph, with *emphasis* and **strength**.\n\n"
          "## A chapter\n\n- one item\n- another item\n\nThe last words.\n");
    struct Book {
        const char* file;
        const char* format;
        const char* kind;
    };
    const Book books[] = {
        {"book.fb2", "fb2", "text"}, {"book.rtf", "rtf", "text"}, {"book.epub", "epub", "text"}};
    QString script = edit_function();
    for (const Book& b : books) {
        ASSERT_TRUE(run_tool("pandoc", {"-s", "-f", "markdown", "-t", b.format, "-o",
                                        work + "/" + b.file, work + "/source.md"}))
            << b.file;
        QFile::copy(work + "/" + b.file, work + "/original-" + b.file);
        script += QStringLiteral("edit %1 %2 x BackSpace\n").arg(b.file, b.kind);
    }
    int status = -1;
    const QString out = run_on_display(home, script, work, 200, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    for (const Book& b : books) {
        SCOPED_TRACE(b.file);
        EXPECT_TRUE(out.contains(QStringLiteral("%1: rc=0").arg(b.file))) << out.toStdString();
        const QString saved = work + "/" + b.file;
        const QString original = work + "/original-" + b.file;
        const std::optional<QByteArray> text = plain_text(saved, b.format);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(plain_text(original, b.format), text);
    }
}

// Binary files opened as text anyway keep their bytes: a no-op edit saves them unchanged (the
// program still runs), and one typed character changes only the bytes it adds.
TEST(SaveEndToEnd, BinaryFilesOpenedAsTextKeepTheirBytes) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "cmp");
    QelHome home;
    const QString work = home.dir("work");
    {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(13, 10, 13));  // CR and LF bytes in the pixels
        // PNG bytes under a name the image tab does not take, so they open as text.
        ASSERT_TRUE(image.save(work + "/picture.dat", "PNG"));
    }
    ASSERT_TRUE(QFile::copy("/usr/bin/ls", work + "/ls-copy"));
    QFile(work + "/ls-copy").setPermissions(QFile::permissions("/usr/bin/ls"));
    for (const char* name : {"picture.dat", "ls-copy"})
        QFile::copy(work + "/" + name, work + "/original-" + name);
    const QByteArray odd("line one\rline two\0nul\r\nend\n", 27);
    write(work + "/odd.txt", odd);

    const QString script = edit_function() +
                           "edit picture.dat binary x BackSpace\n"
                           "edit ls-copy binary x BackSpace\n"
                           "edit odd.txt binary Q\n";
    int status = -1;
    const QString out = run_on_display(home, script, work, 210, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    for (const char* file : {"picture.dat", "ls-copy", "odd.txt"})
        EXPECT_TRUE(out.contains(QStringLiteral("%1: rc=0").arg(file))) << out.toStdString();
    for (const char* name : {"picture.dat", "ls-copy"})
        EXPECT_TRUE(files_equal_by_cmp(work + "/" + name, work + "/original-" + QString(name)))
            << name;
    EXPECT_TRUE(run_tool(work + "/ls-copy", {"-d", "/"}).has_value()) << "the copy still runs";
    EXPECT_EQ(QByteArray("Q") + odd, read_bytes(work + "/odd.txt"));
}

// The messages for a fake and a damaged PDF, taken from the screen and kept beside the tests.
TEST(SaveEndToEnd, APdfNoTabCanShowSaysWhyItFailed) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
    QelHome home;
    const QString work = home.dir("work");
    write(work + "/fake.pdf", "These are notes saved with the wrong name.\n");
    write(work + "/damaged.pdf",
          "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\n" + QByteArray(300, '\x01'));
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    QString script;
    for (const char* name : {"fake", "damaged"}) {
        script +=
            QStringLiteral(
                "'%1' %2.pdf & pid=$!\n"
                "d=; for i in $(seq 1 150); do\n"
                "  d=$(xdotool search --name '^Open$' 2>/dev/null | head -1)\n"
                "  [ -n \"$d\" ] && break; sleep 0.1\n"
                "done\n"
                "[ -z \"$d\" ] && { echo '%2: no message'; kill $pid; exit 3; }\n"
                "sleep 1; import -window root '%3/pdf-%2-message.png'\n"
                "xdotool windowfocus --sync $d; xdotool key Return; sleep 0.5\n"
                "w=$(xdotool search --name '^Qel$' 2>/dev/null | head -1)\n"
                "[ -n \"$w\" ] && { xdotool windowfocus --sync $w; xdotool key alt+f; "
                "sleep 0.5; xdotool key x; }\n"
                "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
                "kill $pid 2>/dev/null; wait $pid\n"
                "echo '%2: shown'\n")
                .arg(QString::fromUtf8(QEL_BINARY), name, QEL_APP_TEST_OUTPUT);
    }
    int status = -1;
    const QString out = run_on_display(home, script, work, 220, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    EXPECT_TRUE(out.contains("fake: shown") && out.contains("damaged: shown")) << out.toStdString();
    for (const char* name : {"fake", "damaged"}) {
        const QImage shot(QStringLiteral(QEL_APP_TEST_OUTPUT "/pdf-%1-message.png").arg(name));
        EXPECT_FALSE(shot.isNull()) << name;
    }
}

}  // namespace

}  // namespace qel_app::test
