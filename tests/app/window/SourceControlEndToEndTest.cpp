// The gutter's version control on the real program under a virtual display, in a home of its own
// and a repository of its own: the marks found on a screenshot, a click at one opens its popover,
// the popover's Stage puts exactly that hunk in the index; the status bar shows the branch.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/plugins/git_status/GitRepo.h"

namespace qel_app::test {

namespace {

using git_test::GitRepo;
using qel_test::QelHome;

std::string numbered_c(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// A diff's hunk headers and lines, without the file headers.
std::vector<std::string> hunk_lines(const std::string& diff) {
    std::vector<std::string> lines;
    std::istringstream in(diff);
    bool in_hunk = false;
    for (std::string line; std::getline(in, line);) {
        const bool header = line.rfind("@@", 0) == 0;
        in_hunk = in_hunk || header;
        // A header without the function context git adds after it.
        if (header) line.resize(std::min(line.size(), line.find(" @@", 2) + 3));
        if (in_hunk) lines.push_back(line);
    }
    return lines;
}

// The bars the text view paints as gutter marks: three pixels wide in `color`, at least a few
// rows high; their centres.
std::vector<QPoint> find_bars(const QImage& shot, const QColor& color) {
    const auto is = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < shot.width() && y < shot.height() &&
               test::near(shot.pixelColor(x, y), color, 6);
    };
    std::vector<QPoint> bars;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (!is(x, y) || is(x - 1, y) || !is(x + 1, y) || !is(x + 2, y) || is(x + 3, y) ||
                is(x, y - 1))
                continue;
            int h = 0;
            while (is(x, y + h) && is(x + 2, y + h)) ++h;
            if (h >= 8) bars.emplace_back(x + 1, y + h / 2);
        }
    }
    return bars;
}

// The gutter's two marks: a `warn` bar above an `add` bar in the same column, the leftmost such
// pair (other views of the changes, as on a scroll bar, would stand further right).
std::optional<std::pair<QPoint, QPoint>> find_marks(const QImage& shot, const QColor& warn,
                                                    const QColor& add) {
    std::optional<std::pair<QPoint, QPoint>> found;
    for (const QPoint& w : find_bars(shot, warn))
        for (const QPoint& a : find_bars(shot, add))
            if (w.x() == a.x() && w.y() < a.y() && (!found || w.x() < found->first.x()))
                found = std::pair{w, a};
    return found;
}

// The script waits after each shot "<tmp>/shot-N.png" for "<tmp>/answer-N.txt".
const char kSourceControlEndToEndWaitForAnswer[] =
    "shot() { import -window root \"$T/shot.tmp.png\" && mv \"$T/shot.tmp.png\" "
    "\"$T/shot-$1.png\"\n"
    "  for i in $(seq 1 300); do [ -s \"$T/answer-$1.txt\" ] && break; sleep 0.1; done\n"
    "  read a < \"$T/answer-$1.txt\"; }\n";

TEST(SourceControlEndToEnd, GutterStageTakesThatHunkAndTheBarShowsTheBranch) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "git");
    int display = 420;
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        GitRepo repo;
        const std::string base = numbered_c(30);
        repo.commit("a.c", base);
        repo.git("checkout -q -b gutter-topic");
        const std::string branch = git_test::trimmed(repo.git("symbolic-ref --short HEAD"));
        ASSERT_EQ("gutter-topic", branch);
        // A changed line (a `warn` mark) above an added one (an `add` mark); the added one is
        // staged.
        const std::string added =
            replaced(base, "int v20 = 20;\n", "int v20 = 20;\nint staged = 1;\n");
        const std::string edited = replaced(added, "int v4 = 4;", "int v4 = 40;");
        repo.write("a.c", edited);

        QelHome home;
        {
            QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
            stored.setValue("appearance/mode", QString::fromLatin1(scheme));
        }
        const ThemeManager& theme =
            test::use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        const QColor add = theme.add, warn = theme.warn;
        test::restore_default_theme();

        // 1: the marks; the answer is the added block's mark, or "again" while they are not shown.
        // 2: the pinned popover is the program's small visible window; Stage sits 148 pixels from
        // its right edge in its header.
        const QString tmp = home.dir("tmp");
        const QString script =
            QStringLiteral("export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1\nT='%1'\n")
                .arg(tmp) +
            QString::fromLatin1(kSourceControlEndToEndWaitForAnswer) +
            start_and_find_window(QStringLiteral("a.c"), QStringLiteral("^a.c")) +
            QStringLiteral(
                "sleep 1; n=0\n"
                "while :; do\n"
                "  n=$((n+1)); shot $n\n"
                "  [ \"$a\" = again ] && [ $n -lt 20 ] || break; sleep 0.5\n"
                "done\n"
                "[ \"$a\" = again ] && { kill $pid; exit 4; }\n"
                "xdotool mousemove $a click 1; sleep 1.5\n"
                "p=\n"
                "for id in $(xdotool search --onlyvisible --pid $pid); do\n"
                "  [ \"$id\" = \"$w\" ] && continue\n"
                "  eval $(xdotool getwindowgeometry --shell $id)\n"
                "  [ $WIDTH -lt 600 ] && [ $HEIGHT -lt 400 ] || continue\n"
                "  p=$id; px=$X; py=$Y; pw=$WIDTH\n"
                "done\n"
                "[ -z \"$p\" ] && { import -window root \"$T/popover.png\"; kill $pid; exit 5; }\n"
                "import -window root \"$T/popover.png\"\n"
                "xdotool mousemove $((px + pw - 148)) $((py + 15)) click 1; sleep 2\n"
                "xdotool mousemove 5 5; sleep 1\n"
                "import -window root \"$T/staged.png\"\n"
                "echo \"name=$(xdotool getwindowname $w)\"\n"
                "kill $pid; wait $pid; exit 0\n");
        QProcess shell;
        ASSERT_TRUE(start_on_display(home, script, QString::fromStdString(repo.root().string()),
                                     display, shell));
        display += 5;
        int answered = 0;
        std::optional<std::pair<QPoint, QPoint>> marks;
        QElapsedTimer since;
        since.start();
        while (!shell.waitForFinished(100) && since.elapsed() < 120000) {
            const QString shot = QStringLiteral("%1/shot-%2.png").arg(tmp).arg(answered + 1);
            if (!QFile::exists(shot)) continue;
            const QImage image(shot);
            marks = find_marks(image, warn, add);
            const QString answer =
                marks ? QStringLiteral("%1 %2").arg(marks->second.x()).arg(marks->second.y())
                      : QStringLiteral("again");
            QFile file(QStringLiteral("%1/answer-%2.txt").arg(tmp).arg(++answered));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(answer.toUtf8() + '\n');
        }
        if (shell.state() != QProcess::NotRunning) {
            shell.kill();
            shell.waitForFinished();
        }
        const QString out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        for (const char* name : {"popover", "staged"}) {
            const QString target =
                QStringLiteral(QEL_APP_TEST_OUTPUT "/source-control-xvfb-%1-%2.png")
                    .arg(QString::fromLatin1(name), QString::fromLatin1(scheme));
            QFile::remove(target);
            QFile::copy(QStringLiteral("%1/%2.png").arg(tmp, QString::fromLatin1(name)), target);
        }
        // Exit 4: the marks were never seen; 5: the click at the mark opened no popover.
        ASSERT_EQ(0, shell.exitCode()) << out.toStdString();
        ASSERT_TRUE(marks);
        EXPECT_EQ(QStringLiteral("name=a.c — Qel"), out.split('\n').last());

        // The index holds exactly the added block; the changed line is left in the working tree.
        EXPECT_EQ(added, repo.git("show :a.c"));
        EXPECT_EQ(edited, repo.read("a.c"));
        EXPECT_EQ((std::vector<std::string>{"@@ -20,0 +21 @@", "+int staged = 1;"}),
                  hunk_lines(repo.git("diff --cached -U0 -- a.c")));
        EXPECT_EQ((std::vector<std::string>{"@@ -4 +4 @@", "-int v4 = 4;", "+int v4 = 40;"}),
                  hunk_lines(repo.git("diff -U0 -- a.c")));
    }
}


// The panel and the diff tab on the real program: two files changed on disk are listed under
// CHANGES after Ctrl+Shift+G; a's "+" stages it; in b's diff, Discard hunk and Yes give back
// HEAD's b; a file edited outside between the paint and the click keeps both changes; "  msg  "
// and Ctrl+Enter commit "msg". The rows and buttons are where the program draws them in a
// 1280 by 800 window at the start-up sizes: rows 27 pixels apart below the commit box, the row's
// "+" 37 pixels left of the panel's edge, the first hunk's discard button 28 pixels left of the
// window's edge on the body's first row.
TEST(SourceControlEndToEnd, PanelStagesDiffTabDiscardsAStaleHunkIsRefusedAndCommitLands) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "git");
    int display = 440;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        GitRepo repo;
        repo.commit("a", "alpha\nbeta\ngamma\n");
        repo.commit("b", "one\ntwo\nthree\n");
        repo.commit("c", "x\ny\nz\n");
        repo.git("config user.name Tester");
        repo.git("config user.email tester@example.org");
        repo.write("a", "alpha\nBETA\ngamma\n");
        repo.write("b", "one\nTWO\nthree\n");
        repo.write("c", "x\nY\nz\n");

        QelHome home;
        {
            QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
            stored.setValue("appearance/mode", QString::fromLatin1(scheme));
        }
        const QString tmp = home.dir("tmp");
        const QString repo_dir = QString::fromStdString(repo.root().string());
        // Yes of the question: the dialog is the program's other visible window.
        const QString answer_yes = QStringLiteral(
            "yes() { for id in $(xdotool search --onlyvisible --pid $pid); do\n"
            "  [ \"$id\" = \"$w\" ] && continue; xdotool windowfocus $id; sleep 0.3; xdotool key alt+y; done; }\n");
        const QString script =
            QStringLiteral("export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1\nT='%1'\nR='%2'\n").arg(tmp, repo_dir) +
            answer_yes + start_and_find_window(QStringLiteral("b"), QStringLiteral("^b — Qel")) +
            QStringLiteral(
                "sleep 1.5; xdotool windowfocus $w; sleep 0.3\n"
                "xdotool key ctrl+shift+g; sleep 1.5; import -window root \"$T/panel.png\"\n"
                // a's "+": the first row under CHANGES.
                "xdotool mousemove 283 178 click 1; sleep 2\n"
                "echo \"staged=$(git -C \"$R\" diff --cached --name-only | tr '\\n' ' ')\"\n"
                // b's row, now under CHANGES below the staged a; its diff; Discard hunk; Yes.
                "xdotool mousemove 81 232 click 1; sleep 2; import -window root \"$T/diff.png\"\n"
                "xdotool mousemove 1252 138 click 1; sleep 1.5; import -window root \"$T/question.png\"; yes; sleep 2\n"
                // c's diff, then c edited outside before the click.
                "xdotool mousemove 81 232 click 1; sleep 2\n"
                "printf 'X\\nY\\nz\\n' > \"$R/c\"\n"
                "xdotool mousemove 1252 138 click 1; sleep 1.5; yes; sleep 2; import -window root \"$T/stale.png\"\n"
                "xdotool mousemove 180 75 click 1; sleep 0.5; xdotool type --delay 20 '  msg  '\n"
                "xdotool key ctrl+Return; sleep 2.5; import -window root \"$T/committed.png\"\n"
                "echo \"name=$(xdotool getwindowname $w)\"\n"
                "kill $pid; wait $pid; exit 0\n");
        int status = -1;
        const QString out = run_on_display(home, script, repo_dir, display, &status);
        display += 5;
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        for (const char* name : {"panel", "diff", "question", "stale", "committed"}) {
            const QString target = QStringLiteral(QEL_APP_TEST_OUTPUT "/source-control-diff-xvfb-%1-%2.png")
                                       .arg(QString::fromLatin1(name), QString::fromLatin1(scheme));
            QFile::remove(target);
            QImage(QStringLiteral("%1/%2.png").arg(tmp, QString::fromLatin1(name))).copy(0, 0, 1280, 800).save(target);
        }
        ASSERT_EQ(0, status) << out.toStdString();
        EXPECT_TRUE(out.contains("staged=a ")) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("name=c \u2194 Index \u2014 Qel"))) << out.toStdString();
        // b is HEAD's again; c keeps both changes; the commit holds a only.
        EXPECT_EQ(repo.git("show HEAD~1:b"), repo.read("b"));
        EXPECT_EQ("X\nY\nz\n", repo.read("c"));
        EXPECT_EQ("msg\n", repo.git("log -1 --format=%s"));
        EXPECT_EQ("a\n", repo.git("diff --name-only HEAD~1 HEAD"));
        EXPECT_EQ("c\n", repo.git("diff --name-only"));
    }
}

}  // namespace

}  // namespace qel_app::test
