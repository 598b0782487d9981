// The real program building the content index of a project copied from /usr/include, on a
// virtual display: quit while the build runs ends the run at once, the next start takes the build
// up again while the status bar's scan segment shows, and the start after that reuses the index
// without writing a byte of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <map>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app::test {
namespace {

using qel_test::QelHome;
using qel_test::read_file;

// The tree is large enough that a build takes seconds, so the quit lands while it runs.
constexpr qint64 kTreeFiles = 5000;

// The one ".qelcidx" folder of the project's ".qel" folder; empty when there is none.
QString index_folder(const QString& qel) {
    const QStringList found =
        QDir(qel).entryList({"*.qelcidx"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    return found.size() == 1 ? qel + "/" + found.first() : QString();
}

// Name to modification time in nanoseconds, of every file of the index folder.
std::map<QString, qint64> file_times(const QString& folder) {
    std::map<QString, qint64> times;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) continue;
        times[QFileInfo(path).fileName()] =
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    }
    return times;
}

// Whether a shot of the window shows the scan segment in its status bar (the bottom 24 rows,
// right half): the segment's mark is the 13 px folder glyph drawn in the theme's accent colour,
// which nothing else there uses. A pixel counts when it is the bar's background blended at least
// half way towards the accent; the glyph gives a few dozen such pixels inside one 16 px square.
bool shows_segment(const QString& shot, const QColor& accent) {
    const QImage image = QImage(shot).convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.height() < 24) return false;
    const QRect bar(image.width() / 2, image.height() - 24, image.width() / 2, 24);
    std::map<QRgb, int> seen;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x) ++seen[image.pixel(x, y)];
    const QColor bg(std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first);
    const double dr = accent.red() - bg.red(), dg = accent.green() - bg.green(),
                 db = accent.blue() - bg.blue();
    const double span = dr * dr + dg * dg + db * db;
    if (span < 1) return false;
    QRect box;
    int count = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y) {
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor c(image.pixel(x, y));
            const double r = c.red() - bg.red(), g = c.green() - bg.green(),
                         b = c.blue() - bg.blue();
            const double t = (r * dr + g * dg + b * db) / span;
            const double off = std::hypot(r - t * dr, g - t * dg, b - t * db);
            if (t < 0.5 || off > 12) continue;
            ++count;
            box |= QRect(x, y, 1, 1);
        }
    }
    return count >= 12 && box.width() <= 16 && box.height() <= 16;
}

// Shots of the window about every 0.35 s (an import takes some 0.15 s) as <prefix>-<n>.png in the
// work folder. The loop ends `more` shots after the one after which the statistics first said
// "finished", or after `limit` shots; it prints "done_at=<that shot, 0 for none> shots=<count>".
QString take_shots(const QString& prefix, int more, int limit) {
    return QStringLiteral(
               "n=0; done_at=\n"
               "while [ $n -lt %3 ]; do\n"
               "  n=$((n + 1))\n"
               "  import -window $w %1-$n.png\n"
               "  if grep -qx outcome=finished Proj/.qel/*.qelcidx/build-stats.txt 2>/dev/null; "
               "then\n"
               "    [ -z \"$done_at\" ] && done_at=$n\n"
               "    [ $n -ge $((done_at + %2)) ] && break\n"
               "  fi\n"
               "  sleep 0.2\n"
               "done\n"
               "echo \"done_at=${done_at:-0} shots=$n\"\n")
        .arg(prefix)
        .arg(more)
        .arg(limit);
}

struct Shots {
    int done_at = 0;  // the first shot after which the build had finished; 0 when none
    int count = 0;
};

Shots shots_of(const QString& out) {
    const QString line = out.section("done_at=", -1).section('\n', 0, 0);
    return {line.section(' ', 0, 0).toInt(), line.section("shots=", 1).toInt()};
}

// Ends the script with the program gone: Ctrl+Q, then the time it took, or "hung" and exit 4.
QString quit_and_time() {
    return QStringLiteral(
        "xdotool windowfocus --sync $w\n"
        "t0=$(date +%s%N)\n"
        "xdotool key ctrl+q\n"
        "for i in $(seq 1 300); do\n"
        "  kill -0 $pid 2>/dev/null || break; sleep 0.02\n"
        "done\n"
        "t1=$(date +%s%N)\n"
        "kill -0 $pid 2>/dev/null && { kill -9 $pid; echo hung; exit 4; }\n"
        "wait $pid\n"
        "echo \"quit_ms=$(( (t1 - t0) / 1000000 ))\"\n");
}

int quit_ms(const QString& out) {
    const qsizetype at = out.lastIndexOf("quit_ms=");
    return at < 0 ? -1 : out.mid(at + 8).section('\n', 0, 0).toInt();
}

TEST(IndexEndToEnd, QuitMidBuildThenTheNextStartResumesShowingTheSegmentAndTheThirdReuses) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "cp", "ps");
    QelHome home;
    const QString work = home.dir("work");
    const QString proj = work + "/Proj";
    const QString qel = proj + "/.qel";
    ASSERT_TRUE(QDir().mkpath(qel));
    {
        QFile project(qel + "/.qelproject");
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(R"({"version": 1, "folders": [{"path": "."}]})");
    }
    QProcess copy;
    copy.start("cp", {"-r", "/usr/include", proj + "/include"});
    ASSERT_TRUE(copy.waitForFinished(120000));
    ASSERT_EQ(0, copy.exitCode());
    qint64 files = 0;
    for (QDirIterator it(proj + "/include", QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++files;
    if (files < kTreeFiles) GTEST_SKIP() << "/usr/include holds only " << files << " files";
    // Started in "/", where the window opens no folder of its own: the working folder as a root
    // would have its scan show the segment as well. The script then works in the work folder.
    const auto start = [&](const char* err) {
        return start_and_find_window(QStringLiteral("'%1/.qelproject' 2>'%2/%3'")
                                         .arg(qel, work, QString::fromLatin1(err)),
                                     QStringLiteral("^Proj — Qel$")) +
               QStringLiteral("cd '%1'\n").arg(work);
    };
    const QColor accent = load_builtin_ui_theme(false, false).accent;
    const auto shot = [&](const QString& prefix, int n) {
        return QStringLiteral("%1/%2-%3.png").arg(work, prefix).arg(n);
    };

    // First start: Ctrl+Q once the builder has made the index folder.
    QString script = start("first.err") +
                     QStringLiteral(
                         "for i in $(seq 1 600); do\n"
                         "  ls -d Proj/.qel/*.qelcidx >/dev/null 2>&1 && break; sleep 0.05\n"
                         "done\n"
                         "sleep 0.3\n") +
                     quit_and_time();
    int status = -1;
    QString out = run_on_display(home, script, "/", 180, &status);
    ASSERT_EQ(0, status) << out.toStdString() << read_file(work + "/first.err").toStdString();
    EXPECT_GE(quit_ms(out), 0) << out.toStdString();
    EXPECT_LT(quit_ms(out), 3000) << out.toStdString();
    QString folder = index_folder(qel);
    ASSERT_FALSE(folder.isEmpty()) << "no index folder in " << qel.toStdString();
    ASSERT_FALSE(read_file(folder + "/build-stats.txt").contains("outcome=finished\n"))
        << "the build had ended before the quit";

    // Second start: the build goes on; the segment shows while it runs and hides after it.
    script = start("second.err") + take_shots("build", 5, 120) + quit_and_time();
    out = run_on_display(home, script, "/", 180, &status);
    ASSERT_EQ(0, status) << out.toStdString() << read_file(work + "/second.err").toStdString();
    EXPECT_GE(quit_ms(out), 0) << out.toStdString();
    const Shots build = shots_of(out);
    ASSERT_GT(build.done_at, 0) << "the build did not finish: " << out.toStdString();
    int shown = 0;
    for (int n = 1; n < build.done_at; ++n)
        shown += shows_segment(shot("build", n), accent) ? 1 : 0;
    EXPECT_GT(shown, 0) << "none of " << build.done_at - 1 << " shots during the build shows it";
    // Two shots' time after the statistics are written the worker has reset the progress.
    for (int n = build.done_at + 2; n <= build.count; ++n)
        EXPECT_FALSE(shows_segment(shot("build", n), accent)) << "shot " << n << " after the build";
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    for (const auto& [n, name] : {std::pair{std::max(1, build.done_at - 1), "index-building"},
                                  std::pair{build.count, "index-built"}}) {
        const QString kept = QStringLiteral(QEL_APP_TEST_OUTPUT "/%1.png").arg(name);
        QFile::remove(kept);
        QFile::copy(shot("build", n), kept);
    }

    // The project's ".qel" folder holds the file table beside the finished index.
    EXPECT_EQ(1, QDir(qel).entryList({"*.qelftab"}, QDir::Files | QDir::Hidden).size());
    folder = index_folder(qel);
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray stats = read_file(folder + "/build-stats.txt");
    EXPECT_TRUE(stats.contains("outcome=finished\n")) << stats.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/manifest"));
    const std::map<QString, qint64> before = file_times(folder);
    EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const auto& f) { return f.first.endsWith(".seg"); }));

    // Third start: the index service's worker thread starts with the root's first job and runs
    // at the background mode's nice 19, as a build's reading threads do (threads named otherwise,
    // such as the GL driver's disk cache, do not count). A second after it shows up it is the only
    // such thread (no build runs), the segment is hidden, and nothing in the index folder was
    // written.
    script = start("third.err") +
             QStringLiteral(
                 "low() { ps -L -o nice=,comm= -p $pid | grep -c '^ *19 qel$'; }\n"
                 "for i in $(seq 1 150); do\n"
                 "  [ $(low) -gt 0 ] && break; sleep 0.1\n"
                 "done\n"
                 "sleep 1\n"
                 "echo \"background_threads=$(low)\"\n") +
             take_shots("reuse", 2, 3) + quit_and_time();
    out = run_on_display(home, script, "/", 180, &status);
    ASSERT_EQ(0, status) << out.toStdString() << read_file(work + "/third.err").toStdString();
    EXPECT_TRUE(out.contains("background_threads=1\n")) << out.toStdString();
    const Shots reuse = shots_of(out);
    ASSERT_EQ(3, reuse.count) << out.toStdString();
    for (int n = 1; n <= reuse.count; ++n)
        EXPECT_FALSE(shows_segment(shot("reuse", n), accent)) << "shot " << n << " of the reuse";
    EXPECT_EQ(before, file_times(folder));
    EXPECT_EQ(stats, read_file(folder + "/build-stats.txt"));
}

}  // namespace
}  // namespace qel_app::test
