// The whole update road of the real program under a virtual display, with its manifest address
// on a loopback server that offers a fake installer and automatic updates off: the command
// palette's "Check for Updates…", Download, then Install and Restart. The installer runs with the
// expected arguments, the program logs its exit code, ends with status 0 and starts again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>

#include "../editor/SaveTestSupport.h"
#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Download in the dialog, then Install and Restart.
QString update_script(const QString& log, const QString& ready_shot) {
    return QStringLiteral(
               "'%1' 2>'%2' & pid=$!\n"
               "for i in $(seq 1 150); do\n"
               "  w=$(xdotool search --onlyvisible --pid $pid --name 'Qel' 2>/dev/null | head -1)\n"
               "  [ -n \"$w\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$w\" ] && { kill $pid; exit 3; }\n"
               "sleep 2; xdotool windowfocus --sync $w\n"
               "xdotool key ctrl+shift+p; sleep 0.5\n"
               "xdotool type --delay 30 'Check for Updates'; sleep 0.5; xdotool key Return\n"
               // The window named exactly "Update" (a search by name also finds its owner).
               "d=; for i in $(seq 1 100); do\n"
               "  for x in $(xdotool search --onlyvisible --pid $pid --name Update 2>/dev/null); do\n"
               "    [ \"$(xdotool getwindowname $x)\" = Update ] && d=$x\n"
               "  done\n"
               "  [ -n \"$d\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$d\" ] && { echo 'no dialog'; kill $pid; exit 4; }\n"
               // Without a window manager keys may miss the dialog: its buttons are clicked. The
               // primary one (Download, then Install and Restart) sits at the right of the bottom row.
               "press() {\n"
               "  eval $(xdotool getwindowgeometry --shell $d)\n"
               "  echo \"dialog=${WIDTH}x$HEIGHT\"\n"
               "  xdotool mousemove --window $d $((WIDTH - 60)) $((HEIGHT - 28)) click 1\n"
               "}\n"
               "sleep 2; press; sleep 3\n"
               "import -window root '%3'\n"
               "press\n"
               "for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
               "kill -0 $pid 2>/dev/null && { grep -v DEBUG '%2' | tail -5; kill $pid; }\n"
               "wait $pid; echo \"exit=$?\"\n"
               "n=; for i in $(seq 1 100); do\n"
               // Only a program of this home: other tests may run the same binary meanwhile.
               "  for p in $(pgrep -f '^%1( |$)'); do\n"
               "    [ \"$p\" != \"$pid\" ] && grep -qzx \"HOME=$HOME\" /proc/$p/environ 2>/dev/null && n=$p\n"
               "  done\n"
               "  [ -n \"$n\" ] && break; sleep 0.1\n"
               "done\n"
               "echo \"restarted=${n:-none}\"\n"
               "[ -n \"$n\" ] && { kill $n; sleep 0.5; }\n"
               "exit 0\n")
        .arg(QString::fromUtf8(QEL_BINARY), log, ready_shot);
}

}  // namespace

TEST(UpdateWindowEndToEnd, PaletteDownloadInstallAndRestart) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "pgrep", "python3");
    QelHome home;
    const QString argv_file = home.dir("tmp") + "/installer-argv.txt";
    const QByteArray installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv_file.toUtf8() +
                                 "'\nexit 0\n";
    LoopbackServer server(QString(), QString(), 0);
    ASSERT_TRUE(server.ok());
    server.put("qel-setup.sh", installer);
    const QJsonObject manifest{
        {"version", "99.0"},
        {"assets",
         QJsonArray{asset_json(server.url("qel-setup.sh"), "qel-setup.sh", installer)}}};
    server.put("releases.json", QJsonDocument(manifest).toJson());
    QDir().mkpath(home.config("Brenx"));
    write_bytes(home.config("Brenx/Qel.conf"),
                "[appearance]\nmode=dark\n[settings]\nupdates\\auto=false\n[updates]\nmanifestUrl=" +
                    server.url("releases.json").toUtf8() + "\n");

    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    const QString log = home.dir("tmp") + "/qel.log";
    const QString shot = QStringLiteral(QEL_APP_TEST_OUTPUT "/window-update-ready.png");
    int status = -1;
    const QString out =
        run_on_display(home, update_script(log, shot), home.dir("work"), 580, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    EXPECT_TRUE(out.contains("exit=0")) << out.toStdString();
    EXPECT_FALSE(out.contains("restarted=none")) << out.toStdString();
    EXPECT_FALSE(QImage(shot).isNull());

    QFile args(argv_file);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly)) << out.toStdString();
    EXPECT_EQ("/quiet\n/norestart\n", args.readAll());
    QFile logged(log);
    ASSERT_TRUE(logged.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logged.readAll().contains("[INFO][updates] installer exited with code 0\n"));
}

}  // namespace qel_app::test
