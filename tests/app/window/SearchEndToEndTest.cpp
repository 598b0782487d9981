// The real program on a virtual display: a folder on the command line, a query typed on the
// Search page, the first match opened, and text typed at the caret, which the tab's recovery
// record then holds, so that the bytes on disk show where the caret was put.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app::test {
namespace {

using qel_test::QelHome;
using qel_test::read_file;

TEST(SearchEndToEnd, TypedQueryOpensTheMatchAtItsLineAndColumn) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
    const QStringList headers{"stdio.h", "string.h", "stdlib.h"};
    for (const QString& h : headers)
        if (!QFile::exists("/usr/include/" + h))
            GTEST_SKIP() << "no /usr/include/" << h.toStdString();
    QelHome home;
    const QString work = home.dir("work");
    const QString folder = work + "/inc";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& h : headers)
        ASSERT_TRUE(QFile::copy("/usr/include/" + h, folder + "/" + h));

    // A name found once in the copied folder: its match is the list's first match row.
    const QByteArray query = "open_memstream";
    const QByteArray original = read_file(folder + "/stdio.h");
    const qsizetype at = original.indexOf(query);
    ASSERT_GE(at, 0);
    ASSERT_EQ(original.indexOf(query, at + 1), -1);
    for (const QString& h : {QStringLiteral("string.h"), QStringLiteral("stdlib.h")})
        ASSERT_FALSE(read_file(folder + "/" + h).contains(query));

    // Without a window manager the window sits at the top left: the rail's second cell is the
    // Search page. Showing it gives the query field the focus. The list's first row is the file,
    // the second its match (line 314 of stdio.h in the list's fixed layout at the default font):
    // a double click on it opens it and the editor takes the focus.
    // The typed text is looked for in the recovery record, which needs no save.
    const QString shot = home.dir("tmp") + "/search.png";
    const QString list_shot = home.dir("tmp") + "/search-list.png";
    const QString script = start_and_find_window(QStringLiteral("inc"), QStringLiteral("^Qel$")) +
                           QStringLiteral(
                               "sleep 2\n"
                               "xdotool mousemove --window $w 24 100 click 1\n"
                               "sleep 1\n"
                               "xdotool type --delay 20 '%1'\n"
                               "xdotool key Return\n"
                               "sleep 3\n"
                               "import -window root '%3'\n"
                               "xdotool mousemove --window $w 150 188 click --repeat 2 --delay 80 1\n"
                               "for i in $(seq 1 100); do\n"
                               "  n=$(xdotool getwindowname $w)\n"
                               "  case \"$n\" in stdio.h*) break;; esac; sleep 0.1\n"
                               "done\n"
                               "echo \"name=$n\"\n"
                               "sleep 1\n"
                               "xdotool type --delay 20 QELMARK\n"
                               "sleep 3\n"
                               "import -window root '%2'\n"
                               "kill $pid; wait $pid; exit 0\n")
                               .arg(QString::fromUtf8(query), shot, list_shot);
    int status = -1;
    const QString out = run_on_display(home, script, work, 140, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    QFile::remove(QEL_APP_TEST_OUTPUT "/search-end-to-end.png");
    QFile::copy(shot, QEL_APP_TEST_OUTPUT "/search-end-to-end.png");
    QFile::remove(QEL_APP_TEST_OUTPUT "/search-end-to-end-list.png");
    QFile::copy(list_shot, QEL_APP_TEST_OUTPUT "/search-end-to-end-list.png");
    EXPECT_TRUE(out.contains(QStringLiteral("name=stdio.h"))) << out.toStdString();
    // The opened match is selected, so the typed text replaces it; it reaches the tab's recovery
    // record a moment later: the record's patch applied to the file gives the file with the mark
    // in place of the match.
    QByteArray expected = original;
    expected.replace(at, query.size(), "QELMARK");
    QDirIterator records(home.dir("data"), {"*.qelrec"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(records.hasNext()) << "no recovery record";
    const auto record = editor::recovery::read_record(records.next().toStdString());
    ASSERT_EQ(record.status, editor::recovery::RecordStatus::ok);
    EXPECT_EQ(record.record.path, (folder + "/stdio.h").toStdString());
    const auto hunks = editor::patch::decode(record.record.payload);
    ASSERT_TRUE(hunks.has_value());
    const std::string_view old_text(original.constData(), size_t(original.size()));
    ASSERT_TRUE(editor::patch::applies_exactly(old_text, *hunks));
    std::vector<uint64_t> positions;
    for (const auto& h : *hunks) positions.push_back(h.offset);
    EXPECT_EQ(editor::patch::apply(old_text, *hunks, positions), expected.toStdString());
    EXPECT_EQ(read_file(folder + "/stdio.h"), original);  // typed, not saved
}

}  // namespace
}  // namespace qel_app::test
