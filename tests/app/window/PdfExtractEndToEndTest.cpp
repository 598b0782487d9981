// Extract on the PDF toolbar of the real program under a virtual display, in a home of its own, on
// r-doc-pdf's R FAQ: the rich tab is named after the file and counts as modified, and its text
// saved as "out.txt" holds the words pdftotext finds; light and dark shots of the extracted tab.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include "../editor/SaveTestSupport.h"
#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

QString r_faq() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) +
           "/r-doc-pdf/R-FAQ.pdf";
}

QStringList words_of(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured(0).toLower();
    return out;
}

// The Extract button sits at the right of the PDF toolbar of a 1280 by 800 window.
QString extract_and_save_script(const QString& shot) {
    return start_and_find_window("R-FAQ.pdf", "^R-FAQ.pdf") +
           QStringLiteral(
               "sleep 2; xdotool windowfocus --sync $w\n"
               "xdotool mousemove --window $w 1060 82 click 1\n"
               "for i in $(seq 1 600); do\n"
               "  n=$(xdotool getwindowname $w 2>/dev/null)\n"
               "  [ \"$n\" = 'R-FAQ.pdf* — Qel' ] && break; sleep 0.1\n"
               "done\n"
               "echo \"name=$n\"\n"
               "sleep 1; import -window root '%1'\n"
               // On a loaded machine the extraction's progress dialog shows and closes, and
               // without a window manager nothing has the focus after it: focus the window and
               // send the key again every 5 s.
               "d=; for i in $(seq 0 299); do\n"
               "  [ $((i % 50)) -eq 0 ] && { xdotool windowfocus --sync $w; "
               "xdotool key ctrl+shift+s; }\n"
               "  d=$(xdotool search --name '^Save As$' 2>/dev/null | head -1)\n"
               "  [ -n \"$d\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$d\" ] && { echo 'no dialog'; kill $pid; exit 4; }\n"
               "sleep 1; xdotool windowfocus --sync $d; xdotool type --delay 50 out.txt\n"
               "sleep 0.3; xdotool key Return; sleep 2\n"
               // The box that says the formatting was dropped.
               "b=$(xdotool search --name '^Save As$' 2>/dev/null | head -1)\n"
               "[ -n \"$b\" ] && { xdotool windowfocus --sync $b; xdotool key Return; sleep 0.5; }\n"
               "echo \"saved=$(xdotool getwindowname $w 2>/dev/null)\"\n"
               "kill $pid; wait $pid; exit 0\n")
               .arg(shot);
}

}  // namespace

TEST(PdfExtractEndToEnd, ExtractNamesTheTabAndItsTextKeepsThePdfsWords) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "pdftotext");
    if (!QFile::exists(r_faq())) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << r_faq().toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    const std::optional<QByteArray> reference = run_tool("pdftotext", {r_faq(), "-"});
    ASSERT_TRUE(reference.has_value());
    const QStringList reference_words = words_of(QString::fromUtf8(*reference));
    const QSet<QString> known(reference_words.begin(), reference_words.end());
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    const struct {
        const char* scheme;
        int display;
    } runs[] = {{"light", 560}, {"dark", 570}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.scheme);
        QelHome home;
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(r_faq(), work + "/R-FAQ.pdf"));
        QDir().mkpath(home.config("Brenx"));
        write_bytes(home.config("Brenx/Qel.conf"),
                    QByteArray("[appearance]\nmode=") + run.scheme + "\n");
        const QString shot =
            QStringLiteral(QEL_APP_TEST_OUTPUT "/window-pdf-extract-%1.png").arg(run.scheme);
        QFile::remove(shot);
        int status = -1;
        const QString out = run_on_display(home, extract_and_save_script(shot), work, run.display,
                                           &status);
        ASSERT_EQ(0, status) << out.toStdString();
        EXPECT_TRUE(out.contains("name=R-FAQ.pdf* — Qel")) << out.toStdString();
        EXPECT_TRUE(out.contains("saved=out.txt — Qel")) << out.toStdString();
        EXPECT_FALSE(QImage(shot).isNull());

        QFile saved(work + "/out.txt");
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << out.toStdString();
        const QStringList words = words_of(QString::fromUtf8(saved.readAll()));
        ASSERT_GT(words.size(), reference_words.size() / 2);
        qsizetype found = 0;
        for (const QString& w : words) found += known.contains(w) ? 1 : 0;
        EXPECT_GE(double(found) / double(words.size()), 0.95)
            << found << " of " << words.size() << " words";
    }
}

}  // namespace qel_app::test
