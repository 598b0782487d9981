// The rich tab on the real program under a virtual display, in a home of its own, light and dark:
// the packaging guide opens as a rich tab, a typed word is saved into it, Ctrl + wheel and the
// zoom control widen the page; an RTF's typing is kept by the recovery keeper, comes back after
// kill -9 (also through a symbolic link, and onto a file edited by sed meanwhile once Apply is
// clicked) and is saved by Ctrl+S.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

QString output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// How wide the page is on row `y` of the shot: the pixels between the tab's edges that are not
// the canvas colour left of the page.
int page_width(const QImage& shot, int y) {
    const QRgb canvas = shot.pixel(330, y);
    int width = 0;
    for (int x = 330; x < 1240; ++x) width += shot.pixel(x, y) != canvas ? 1 : 0;
    return width;
}

// The text of each content document of the EPUB in which `word` occurs.
QStringList chapters_with(const QString& epub, const QString& word) {
    return output("python3",
                  {"-c",
                   "import sys, zipfile\nfrom html.parser import HTMLParser\n"
                   "class P(HTMLParser):\n"
                   "    def __init__(self):\n        super().__init__(); self.out = []\n"
                   "    def handle_data(self, d): self.out.append(d)\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "for n in z.namelist():\n"
                   "    if n.endswith(('.xhtml', '.html')):\n"
                   "        p = P(); p.feed(z.read(n).decode('utf-8', 'replace'))\n"
                   "        if sys.argv[2] in ''.join(p.out): print(n)\n",
                   epub, word})
        .split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(RichEndToEnd, PackagingGuideTypedSavedAndZoomed) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "python3");
    const QString guide = cached_test_data("ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub");
    if (!QFile::exists(guide)) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << guide.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh (ubuntu-packaging-guide-epub)";
    }
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        QelHome home;
        write_scheme_settings(home, scheme);
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(guide, work + "/guide.epub"));
        const QString tmp = home.dir("tmp");
        const QString script =
            start_and_find_window(QStringLiteral("guide.epub"), QStringLiteral("^guide.epub")) +
            QStringLiteral(
                "sleep 3; xdotool windowsize $w 1300 850; sleep 1\n"
                "xdotool mousemove --window $w 650 420 click 1; sleep 0.3\n"
                "xdotool key ctrl+Home Down Down Down Down Down Down; xdotool type --delay 20 "
                "'Qelword '\n"
                "xdotool key ctrl+s; sleep 3\n"
                "import -window root '%1/saved.png'\n"
                "xdotool mousemove --window $w 650 420 keydown ctrl click 4 click 4 keyup ctrl\n"
                "sleep 1; import -window root '%1/wheel.png'\n"
                // The zoom control's plus, at the toolbar's right end.
                "xdotool mousemove --window $w 1243 81 click 1; sleep 1\n"
                "import -window root '%1/plus.png'\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(tmp);
        int status = -1;
        const QString out = run_on_display(home, script, work, 520, &status);
        ASSERT_EQ(0, status) << out.toStdString();
        EXPECT_EQ(QStringList{"ubuntu-packaging-guide/index.xhtml"},
                  chapters_with(work + "/guide.epub", "Qelword"));
        const QImage saved(tmp + "/saved.png"), wheel(tmp + "/wheel.png"),
            plus(tmp + "/plus.png");
        ASSERT_FALSE(saved.isNull() || wheel.isNull() || plus.isNull());
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        saved.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-xvfb-saved-%1.png").arg(scheme));
        plus.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-xvfb-zoomed-%1.png").arg(scheme));
        // 100 %, 110 % after two notches, 120 % after the plus: the sheet is 680, 748, 816 wide.
        EXPECT_NEAR(680, page_width(saved, 700), 4);
        EXPECT_NEAR(748, page_width(wheel, 700), 4);
        EXPECT_NEAR(816, page_width(plus, 700), 4);
    }
}

TEST(RichEndToEnd, RtfTypingComesBackAfterKill) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "unrtf");
    const struct {
        const char* name;
        const char* scheme;
        bool link;
        bool edited_outside;
    } cases[] = {
        {"plain", "light", false, false},
        {"through a link", "dark", true, false},
        {"edited by sed meanwhile", "light", false, true},
        {"edited by sed meanwhile, dark", "dark", false, true},
    };
    int display = 560;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelHome home;
        write_scheme_settings(home, c.scheme);
        const QString work = home.dir("work");
        QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n\\pard First paragraph "
                         "of the note.\\par\n";
        for (int i = 2; i <= 12; ++i)
            rtf += "\\pard Paragraph number " + QByteArray::number(i) + " of the note.\\par\n";
        rtf += "\\pard Last paragraph at the end.\\par\n}";
        {
            QFile f(work + "/note.rtf");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(rtf);
        }
        QString opened = QStringLiteral("note.rtf");
        if (c.link) {
            ASSERT_TRUE(QFile::link(work + "/note.rtf", work + "/link.rtf"));
            opened = QStringLiteral("link.rtf");
        }
        const QString tmp = home.dir("tmp");
        // The patch of a file of the plug-in's own writing is small: saved once first, the file
        // can change elsewhere without touching it.
        const QString save_first = c.edited_outside
                                       ? QStringLiteral("xdotool type --delay 20 ' Saved'; "
                                                        "xdotool key ctrl+s; sleep 2\n")
                                       : QString();
        const QString edit_outside =
            c.edited_outside
                ? QStringLiteral("sed -i 's/First paragraph/Edited first paragraph/' note.rtf\n")
                : QString();
        const QString apply = c.edited_outside
                                  ? QStringLiteral("xdotool mousemove --window $w 1073 76 click 1; "
                                                   "sleep 1; import -window root '%1/applied.png'\n")
                                        .arg(tmp)
                                  : QString();
        const QString script =
            start_and_find_window(opened, QStringLiteral("^") + opened) +
            QStringLiteral(
                "sleep 2; xdotool windowsize $w 1300 850; sleep 1\n"
                "xdotool mousemove --window $w 650 300 click 1; sleep 0.3; xdotool key ctrl+End\n"
                "%2"
                "xdotool key ctrl+End; xdotool type --delay 20 ' Recovered'\n"
                // The keeper writes 1.5 s after the last key.
                "for i in $(seq 1 100); do\n"
                "  r=$(grep -l -a 'plugin:' /dev/null $(find \"$XDG_DATA_HOME\" -name '*.qelrec') "
                "2>/dev/null | head -1)\n"
                "  [ -n \"$r\" ] && break; sleep 0.1\n"
                "done\n"
                "[ -z \"$r\" ] && { kill $pid; exit 4; }\n"
                "import -window root '%1/typed.png'\n"
                "kill -9 $pid; wait $pid\n"
                "%3"
                "'%4' & pid=$!\n"
                "for i in $(seq 1 150); do\n"
                "  w=$(xdotool search --name '%5' 2>/dev/null | head -1)\n"
                "  [ -n \"$w\" ] && break; sleep 0.1\n"
                "done\n"
                "[ -z \"$w\" ] && exit 3\n"
                "sleep 3; xdotool windowsize $w 1300 850; sleep 1\n"
                "import -window root '%1/restored.png'\n"
                "%6"
                "xdotool mousemove --window $w 650 450 click 1; sleep 0.3; xdotool key ctrl+s\n"
                "sleep 2; kill $pid; wait $pid; exit 0\n")
                .arg(tmp, save_first, edit_outside, QString::fromUtf8(QEL_BINARY), opened, apply);
        int status = -1;
        const QString out = run_on_display(home, script, work, display, &status);
        display += 20;
        ASSERT_EQ(0, status) << out.toStdString();
        const QString text = output("unrtf", {"--text", work + "/note.rtf"});
        EXPECT_TRUE(text.contains("Last paragraph at the end." +
                                  QString(c.edited_outside ? " Saved" : "") + " Recovered"))
            << text.toStdString();
        EXPECT_EQ(c.edited_outside, text.contains("Edited first paragraph")) << text.toStdString();
        if (c.link) {
            EXPECT_TRUE(QFileInfo(work + "/link.rtf").isSymLink());
        }
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        QImage(tmp + "/restored.png")
            .save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-xvfb-restored-%1-%2.png")
                      .arg(c.edited_outside ? "changed" : c.link ? "link" : "plain", c.scheme));
    }
}

}  // namespace qel_app::test
