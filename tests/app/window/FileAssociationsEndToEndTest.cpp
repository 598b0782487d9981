// The real program registers its file types from the command palette on a virtual display, in a
// temporary home; the desktop's tools then read what it wrote, and gio launches the written entry
// with a packaged README, whose second program hands the file to the first window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "XvfbSupport.h"
#include "app/settings/associations/XdgAssociationFiles.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {
namespace {

using qel_test::QelHome;

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FileAssociationsEndToEnd, PaletteRegistersAndTheEntryOpensInTheFirstWindow) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "xdg-mime", "update-desktop-database",
                      "desktop-file-validate", "gio");
    QEL_REQUIRE_TEST_DATA("python3-httplib2", data);
    QelHome home;
    const QString readme = home.dir("work") + "/README.md";
    ASSERT_TRUE(QFile::copy(data + "/README.md", readme));
    const QString entry = home.dir("data") + "/applications/brenx-qel.desktop";
    const QString mimeapps = home.dir("config") + "/mimeapps.list";
    const QString script =
        // xdotool matches names without case, and "Qt Selection Owner for qel" ends in "qel".
        start_and_find_window(QString(), QStringLiteral("^Qel$")) +
        QStringLiteral(
            "export GIO_USE_VFS=local\n"
            "sleep 1\n"
            "xdotool windowfocus --sync $w\n"
            "xdotool key ctrl+shift+p\n"
            "sleep 0.5\n"
            "xdotool type --delay 20 'Associate File Types'\n"
            "sleep 0.3\n"
            "xdotool key Return\n"
            "for i in $(seq 1 100); do\n"
            "  d=$(xdotool search --name '^File Associations$' 2>/dev/null | head -1)\n"
            "  [ -n \"$d\" ] && break; sleep 0.1\n"
            "done\n"
            "[ -z \"$d\" ] && { kill $pid; echo no-dialog; exit 5; }\n"
            "sleep 0.5\n"
            "xdotool key Return\n"
            "for i in $(seq 1 150); do\n"
            "  grep -q 'application/x-qel-project=brenx-qel.desktop' '%2' 2>/dev/null && break\n"
            "  sleep 0.1\n"
            "done\n"
            "sleep 1\n"
            "xdotool key Escape\n"
            "sleep 0.5\n"
            "gio launch '%1' '%3'\n"
            "for i in $(seq 1 150); do\n"
            "  [ \"$(xdotool getwindowname $w)\" = 'README.md — Qel' ] && break; sleep 0.1\n"
            "done\n"
            "echo \"name=$(xdotool getwindowname $w)\"\n"
            "kill $pid; wait $pid; exit 0\n")
            .arg(entry, mimeapps, readme);
    int status = -1;
    const QString out = run_on_display(home, script, home.dir("work"), 140, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    const QStringList lines = out.split('\n');
    EXPECT_EQ("name=README.md — Qel", lines.last()) << out.toStdString();

    // The checks of the associations themselves, on that home.
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(0, validate.exitCode()) << validate.readAll().constData();
    const QByteArray cache = file_bytes(home.dir("data") + "/applications/mimeinfo.cache");
    EXPECT_TRUE(mimeinfo_cache_entries(cache, "text/markdown").contains("brenx-qel.desktop"));
    EXPECT_EQ(QStringList({"txt", "md", "markdown", "csv", "tsv", "log", "rtf", "qelproject"}),
              desktop_entry_extensions(file_bytes(entry)));
    EXPECT_EQ("brenx-qel.desktop",
              mimeapps_default(file_bytes(mimeapps), "application/x-qel-project"));
}

}  // namespace
}  // namespace qel_app::test
