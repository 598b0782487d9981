// The rich tab's find bar and toolbar on the real program under a virtual display, in a home of
// its own: fbreader's MiniHelp opens as a rich tab, the platform's Replace key opens the bar, a
// needle and a replacement are typed, Replace All and Ctrl+S save the book, and pandoc reads in
// it what python's re.sub makes of the book saved unedited; shots of the toolbar over the
// packaging guide, light and dark.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

QString pandoc_plain(const QString& path) {
    QProcess p;
    p.start("pandoc", {"-f", "fb2", "-t", "plain", "--wrap=none", path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString python_sub(const QString& pattern, const QString& replacement, const QString& text) {
    QProcess p;
    p.start("python3", {"-c",
                        "import sys, re\n"
                        "sys.stdout.write(re.sub(sys.argv[1], sys.argv[2], sys.stdin.read()))\n",
                        pattern, replacement});
    p.write(text.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Without a desktop Qt's X11 keys have no Replace; GNOME's, as Windows', is Ctrl+H.
const QString kDesktop = QStringLiteral("export XDG_CURRENT_DESKTOP=GNOME\n");

}  // namespace

TEST(RichFindEndToEnd, ReplaceAllInMiniHelpIsSavedAsPythonSubstitutes) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "pandoc", "python3");
    const QString help = cached_test_data("fbreader/help/MiniHelp.en.fb2");
    if (!QFile::exists(help)) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << help.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh (fbreader)";
    }
    QelHome home;
    write_scheme_settings(home, "light");
    const QString work = home.dir("work");
    ASSERT_TRUE(QFile::copy(help, work + "/help.fb2"));
    const QString tmp = home.dir("tmp");
    const QString script =
        kDesktop + start_and_find_window(QStringLiteral("help.fb2"), QStringLiteral("^help.fb2")) +
        QStringLiteral(
            "sleep 3; xdotool windowsize $w 1300 850; sleep 1\n"
            "xdotool mousemove --window $w 650 420 click 1; sleep 0.3\n"
            "xdotool key ctrl+h; sleep 0.5\n"
            "xdotool type --delay 20 'FBReader'; xdotool key Tab\n"
            "xdotool type --delay 20 'Qelreader'; sleep 0.5\n"
            "import -window root '%1/typed.png'\n"
            // Replace All, at the replace row's right end.
            "xdotool mousemove --window $w 1197 791 click 1; sleep 0.5\n"
            "import -window root '%1/replaced.png'\n"
            "xdotool key ctrl+s; sleep 2\n"
            "kill $pid; wait $pid; exit 0\n")
            .arg(tmp);
    int status = -1;
    const QString out = run_on_display(home, script, work, 560, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    const QImage typed(tmp + "/typed.png"), replaced(tmp + "/replaced.png");
    ASSERT_FALSE(typed.isNull() || replaced.isNull());
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    typed.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-find-xvfb-typed.png"));
    replaced.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-find-xvfb-replaced.png"));

    // The original keeps its paragraphs straight in the body, which pandoc drops, and an
    // undeclared entity: the text to substitute in is that of the book saved unedited.
    editor::PluginManager plugins;
    const auto* fb2 = plugins.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_fb2.so");
    ASSERT_NE(fb2, nullptr);
    PluginRichCodec codec(fb2, "fb2");
    const QString reference = tmp + "/unedited.fb2";
    {
        RichEditorWidget tab(&codec, plugins, nullptr);
        ASSERT_TRUE(tab.load(help.toStdWString()));
        ASSERT_TRUE(tab.save_as(reference.toStdWString()));
    }
    const QString before = pandoc_plain(reference);
    const QString after = pandoc_plain(work + "/help.fb2");
    ASSERT_TRUE(before.contains("FBReader"));
    EXPECT_FALSE(after.contains("FBReader"));
    EXPECT_EQ(python_sub("FBReader", "Qelreader", before).toStdString(), after.toStdString());
}

TEST(RichFindEndToEnd, ToolbarOverThePackagingGuideLightAndDark) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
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
        // The cursor in the first heading: the combo shows it and Bold is checked.
        const QString script =
            kDesktop +
            start_and_find_window(QStringLiteral("guide.epub"), QStringLiteral("^guide.epub")) +
            QStringLiteral(
                "sleep 3; xdotool windowsize $w 1300 850; sleep 1\n"
                "xdotool mousemove --window $w 650 170 click 1; sleep 0.5\n"
                "xdotool key ctrl+f; xdotool type --delay 20 'package'; sleep 2\n"
                "import -window root '%1/bar.png'\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(tmp);
        int status = -1;
        const QString out = run_on_display(home, script, work, 570, &status);
        ASSERT_EQ(0, status) << out.toStdString();
        const QImage bar(tmp + "/bar.png");
        ASSERT_FALSE(bar.isNull());
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        bar.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/rich-toolbar-xvfb-%1.png").arg(scheme));
        // Between the image button and the zoom control: the bar's Slate chrome2.
        const QColor expected =
            QString(scheme) == "light" ? QColor(0xf5, 0xf6, 0xf8) : QColor(0x1f, 0x23, 0x2a);
        EXPECT_EQ(expected, bar.pixelColor(900, 81));
    }
}

}  // namespace qel_app::test
