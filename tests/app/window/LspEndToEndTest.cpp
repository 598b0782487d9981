// The language server in the real program under a virtual display, in a home of its own, with
// Debian's clangd on the PATH: "Show LSP Diagnostics" switched on through the command palette
// marks the error on the line `clangd --check` reports, the fix typed clears it, and the clangd
// the program started is gone after it quit.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <optional>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// The colour the text view draws an error's wavy line in.
const QColor kErrorInk(220, 50, 47);

// The error marks of a shot: the rows holding error-coloured pixels, with their leftmost pixel.
struct Marks {
    int top = -1, bottom = -1, left = -1;
};

std::optional<Marks> find_marks(const QImage& shot) {
    Marks m;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (!test::near(shot.pixelColor(x, y), kErrorInk, 6)) continue;
            if (m.top < 0) m.top = y;
            m.bottom = y;
            if (m.left < 0 || x < m.left) m.left = x;
        }
    if (m.top < 0) return std::nullopt;
    return m;
}

// The text line the marks stand on, counted from the caret's line (the first: nothing moved the
// caret), whose highlighted band gives the line height: upward from the marks at a column right
// of every line's text, past the background, the first other colour is that band.
std::optional<int> line_of(const QImage& shot, const Marks& m, int probe_x, int* height) {
    const QColor bg = shot.pixelColor(probe_x, m.top);
    int y = m.top;
    while (y > 0 && shot.pixelColor(probe_x, y) == bg) --y;
    const QColor band = shot.pixelColor(probe_x, y);
    const int bottom = y;
    while (y > 0 && shot.pixelColor(probe_x, y - 1) == band) --y;
    const int h = bottom - y + 1;
    *height = h;
    if (h < 8 || h > 60) return std::nullopt;
    return (m.top - y) / h;
}

// The script waits after each shot "<tmp>/shot-N.png" for "<tmp>/answer-N.txt".
const char kWaitForAnswer[] =
    "shot() { import -window root \"$T/shot.tmp.png\" && mv \"$T/shot.tmp.png\" "
    "\"$T/shot-$1.png\"\n"
    "  for i in $(seq 1 300); do [ -s \"$T/answer-$1.txt\" ] && break; sleep 0.1; done\n"
    "  read a < \"$T/answer-$1.txt\"; }\n"
    // Shots until the answer is "ok", at most 60.
    "until_ok() { while :; do n=$((n+1)); shot $n; [ \"$a\" = ok ] && return 0\n"
    "  [ $n -ge $1 ] && return 1; sleep 0.5; done; }\n";

TEST(LspEndToEnd, PaletteSwitchMarksTheErrorLineTheFixClearsItAndClangdEndsWithTheProgram) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "clangd", "cmake");
    int display = 460;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        QelHome home;
        {
            QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
            stored.setValue("appearance/mode", QString::fromLatin1(scheme));
        }
        // Two files of a CMake project with its database; the error is in a.cpp's third line,
        // the only long one.
        const QString proj = home.dir("work") + "/proj";
        QDir().mkpath(proj);
        const QList<std::pair<QString, QByteArray>> files = {
            {"CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.16)\nproject(two CXX)\n"
             "add_executable(two a.cpp b.cpp)\n"},
            {"a.cpp", "int helper();\nint main() {\n    return helper() + missing_name;\n}\n"},
            {"b.cpp", "int helper() { return 1; }\n"},
        };
        for (const auto& [name, text] : files) {
            QFile f(proj + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        QProcess cmake;
        cmake.setWorkingDirectory(proj);
        cmake.start("cmake", {"-S", ".", "-B", "build", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"});
        ASSERT_TRUE(cmake.waitForFinished(120000));
        ASSERT_TRUE(QFile::exists(proj + "/build/compile_commands.json"));
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start("clangd",
                    {"--check=" + proj + "/a.cpp", "--compile-commands-dir=" + proj + "/build"});
        ASSERT_TRUE(check.waitForFinished(120000));
        const QString report = QString::fromUtf8(check.readAll());
        const QRegularExpressionMatch reported =
            QRegularExpression(R"(E\[[^\]]*\].*Line (\d+):)").match(report);
        ASSERT_TRUE(reported.hasMatch()) << report.toStdString();
        const int error_line = reported.captured(1).toInt() - 1;

        const QString tmp = home.dir("tmp");
        const QString script =
            QStringLiteral("T='%1'; n=0\n").arg(tmp) + QString::fromLatin1(kWaitForAnswer) +
            start_and_find_window(QStringLiteral("a.cpp"), QStringLiteral("^a.cpp")) +
            QStringLiteral(
                "sleep 1; xdotool windowfocus --sync $w\n"
                "xdotool key ctrl+shift+p; sleep 0.5\n"
                "xdotool type --delay 20 'Show LSP Diagnostics'; sleep 0.3; xdotool key Return\n"
                "until_ok 60 || { kill $pid; exit 4; }\n"
                "cp \"$T/shot-$n.png\" \"$T/marked.png\"\n"
                "c=; for s in /proc/[0-9]*/stat; do read -r p name state parent rest < \"$s\" || "
                "continue\n"
                "  [ \"$parent\" = \"$pid\" ] && case \"$name\" in *clangd*) c=$p;; esac; done\n"
                "xdotool key ctrl+Home; xdotool type --delay 20 'int missing_name = 0;'\n"
                "xdotool key Return\n"
                "until_ok $((n+60)) || { kill $pid; exit 5; }\n"
                "cp \"$T/shot-$n.png\" \"$T/fixed.png\"\n"
                "xdotool key ctrl+s; sleep 0.7; xdotool key alt+f; sleep 0.5; xdotool key x\n"
                "wait $pid; sleep 0.5\n"
                "[ -n \"$c\" ] || exit 6\n"
                "if kill -0 $c 2>/dev/null; then echo \"clangd $c left\"; else echo gone; fi\n");
        QProcess shell;
        // Started in the project: its folder is the first root, the language server's root.
        ASSERT_TRUE(start_on_display(home, script, proj, display, shell));
        display += 5;
        // Phase 1 wants the marks on the error's line, phase 2 none at all.
        int answered = 0;
        bool marked = false;
        int marked_line = -1, height = 0;
        QElapsedTimer since;
        since.start();
        while (!shell.waitForFinished(100) && since.elapsed() < 150000) {
            const QString shot = QStringLiteral("%1/shot-%2.png").arg(tmp).arg(answered + 1);
            if (!QFile::exists(shot)) continue;
            const QImage image(shot);
            const std::optional<Marks> marks = find_marks(image);
            bool ok = false;
            if (!marked && marks) {
                // Right of the marks: past every line's text, as the error's line is the longest.
                const std::optional<int> line = line_of(image, *marks, marks->left + 200, &height);
                marked_line = line.value_or(-1);
                ok = marked = line.has_value();
            } else if (marked) {
                ok = !marks.has_value();
            }
            QFile file(QStringLiteral("%1/answer-%2.txt").arg(tmp).arg(++answered));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(ok ? "ok\n" : "again\n");
        }
        if (shell.state() != QProcess::NotRunning) {
            shell.kill();
            shell.waitForFinished();
        }
        const QString out = QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        for (const char* name : {"marked", "fixed"}) {
            const QString target = QStringLiteral(QEL_APP_TEST_OUTPUT "/lsp-xvfb-%1-%2.png")
                                       .arg(QString::fromLatin1(name), QString::fromLatin1(scheme));
            QFile::remove(target);
            QFile::copy(QStringLiteral("%1/%2.png").arg(tmp, QString::fromLatin1(name)), target);
        }
        // Exit 4: no marks seen; 5: the fix did not clear them; 6: no clangd child was found.
        ASSERT_EQ(0, shell.exitCode()) << out.toStdString();
        EXPECT_EQ(error_line, marked_line) << "line height " << height;
        EXPECT_EQ("gone", out.split('\n').last().toStdString());
    }
}

}  // namespace
}  // namespace qel_app::test
