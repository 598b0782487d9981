/*
 * Checks the status bar segment that reports background folder work: button text, tooltip, popup
 * rows and place, colours, and a real scan. Most tests hand made-up Progress values straight to
 * the segment, so the texts depend on no timing; only the last one gives FileTableService a tree
 * to list. The segment is hidden while both kinds of progress are idle, and an idle table progress
 * also starts a new batch of folders.
 */
#include "app/services/ScanStatusSegment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QStatusBar>
#include <QTest>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/services/ContentIndexService.h"
#include "app/services/FileTableService.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/services/ServicesTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using TableProgress = FileTableService::Progress;
using IndexProgress = ContentIndexService::Progress;

// A total of 0 stands for no estimate: the segment then shows the plain count instead of a
// percentage.
TableProgress busy(uint64_t done, uint64_t total, QStringList checking, QString current) {
    TableProgress p;
    p.busy = true;
    p.files_done = done;
    p.estimated_total = total;
    p.checking = std::move(checking);
    p.current_root = std::move(current);
    return p;
}

// Only the bytes and the finishing flag vary. The root and file counts are fixed, which is why the
// index tooltips below share "linux" and "1,200 of 3,400".
IndexProgress building(uint64_t done, uint64_t total, bool finishing = false) {
    IndexProgress p;
    p.active = true;
    p.root = "/work/projects/linux";
    p.files_done = 1200;
    p.files_total = 3400;
    p.bytes_done = done;
    p.bytes_total = total;
    p.finishing = finishing;
    return p;
}

// The counts are grouped as the English locale groups them, whatever an earlier test left.
class EnglishLocale {
  public:
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(old_); }

  private:
    // A default-built QLocale copies the current default. Members are built before the constructor
    // body runs, so this holds the locale from before the change.
    QLocale old_;
};

// The order of the members matters. The locale and the private home come before the services, and
// the window comes after them, so on destruction the window and the segment inside it go before
// the services the segment points to.
class SegmentTest : public ::testing::Test {
  protected:
    EnglishLocale locale;
    test::TempHome home;
    FileTableService tables;
    ContentIndexService index{&tables};
    QMainWindow window;
    ScanStatusSegment* segment = new ScanStatusSegment(&window, &tables, &index);

    SegmentTest() {
        window.statusBar()->addPermanentWidget(segment);
        window.resize(420, 80);
        // A widget counts as visible only when its window is shown, so the isVisible checks depend
        // on this.
        window.show();
    }
    // The index service was given a pointer to the table service, so it is stopped first.
    ~SegmentTest() override {
        index.stop();
        tables.shutdown();
        test::restore_default_theme();
    }
    // The popup takes a new theme when it is next built, so it is built again before its grab.
    void grab_both(QWidget* widget, const QString& name) {
        ThemeManager& theme = ThemeManager::instance();
        for (const int kind : {0, 1}) {
            theme.set_kind(kind);
            if (widget == segment->popup()) segment->show_popup(window.statusBar());
            QApplication::processEvents();  // the status bar lays out the new text
            test::Grab(widget).save(name + (kind ? "-light" : "-dark"));
        }
        // Ends on kind 0, so the code after a grab starts from the same theme each time.
        theme.set_kind(0);
    }
};

TEST_F(SegmentTest, TextsOfTheButton) {
    EXPECT_FALSE(segment->isVisible());
    EXPECT_EQ(segment->toolTip(), "Background work on folders");
    // Hides the fixture's member of the same name; being default-built, it takes the English
    // locale that member has set.
    const QLocale locale;
    // Table work wins over index work: "three roots" has both, yet shows only the former, with two
    // folders reconciled and the third under way. 250 of 100 is held at 100 %, and an index total
    // of 0 gives 0 %. The byte counts are so small that the tooltip shows 0 of 0 MB.
    struct Case {
        const char* name;
        QStringList reconciled;
        TableProgress table;
        IndexProgress index;
        QString text;
        QString tooltip;
    } cases[] = {
        {"percent", {}, busy(45, 100, {"/r/A"}, "/r/A"), {}, "45 %", "Background work on folders"},
        {"plain count",
         {},
         busy(123456, 0, {"/r/A"}, "/r/A"),
         {},
         locale.toString(123456),
         "Background work on folders"},
        {"never past 100",
         {},
         busy(250, 100, {"/r/A"}, "/r/A"),
         {},
         "100 %",
         "Background work on folders"},
        {"three roots",
         {"/r/A", "/r/B"},
         busy(50, 100, {"/r/C"}, "/r/C"),
         building(1, 2),
         "3 of 3 · 50 %",
         "Background work on folders"},
        {"index",
         {},
         {},
         building(37, 100),
         "Index 37 %",
         "Content index: linux · files 1,200 of 3,400 · 0 of 0 MB"},
        {"index without a total",
         {},
         {},
         building(0, 0),
         "Index 0 %",
         "Content index: linux · files 1,200 of 3,400 · 0 of 0 MB"},
        {"finishing",
         {},
         {},
         building(5, 10, true),
         "Index: finishing",
         "Content index: linux · writing the report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        segment->apply_table_progress({});  // idle: the batch starts afresh
        // Must follow the idle progress above, which would otherwise drop these folders from the
        // batch.
        for (const QString& root : c.reconciled) segment->note_reconciled(root);
        // Applied even when empty, to clear the index state the case before left behind.
        segment->apply_index_progress(c.index);
        segment->apply_table_progress(c.table);
        EXPECT_TRUE(segment->isVisible());
        EXPECT_EQ(segment->text(), c.text);
        // The expected tooltips are spelled with commas, as in 1,200, so they hold only for a
        // locale that groups that way.
        if (QLocale().groupSeparator() == ",") {
            EXPECT_EQ(segment->toolTip(), c.tooltip);
        }
        const QString slug = QString(c.name).replace(' ', '-');
        grab_both(segment, "scan-segment-" + slug);
    }
    segment->apply_index_progress({});
    segment->apply_table_progress({});
    EXPECT_FALSE(segment->isVisible());
    EXPECT_EQ(segment->toolTip(), "Background work on folders");
}

TEST_F(SegmentTest, PopupRowsAndPlace) {
    segment->note_reconciled("/work/done");
    // With no estimate the current folder shows the bare count 812 and a bar whose maximum is 0,
    // which Qt draws as a busy bar.
    segment->apply_table_progress(
        busy(812, 0, {"/work/projects/queued", "/work/projects/a-rather-long-folder-name/current"},
             "/work/projects/a-rather-long-folder-name/current"));
    segment->show_popup(window.statusBar());
    QFrame* popup = segment->popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(segment->property("open").toBool());
    const auto rows = popup->findChildren<QWidget*>("folderRow");
    ASSERT_EQ(rows.size(), 3);
    const auto states = popup->findChildren<QLabel*>("folderState");
    QStringList state_texts;
    for (const QLabel* label : states) state_texts << label->text();
    // The finished folder was noted first and heads the list; the other two keep their order from
    // the checking list.
    EXPECT_EQ(state_texts, (QStringList{"Done", "Queued", "Checking the file list · 812"}));
    // The first label of a row is its mark: a text for a finished folder, a pixmap for a queued
    // one.
    const auto marks = rows[0]->findChildren<QLabel*>();
    EXPECT_EQ(marks.first()->text(), "✓");
    EXPECT_FALSE(rows[1]->findChildren<QLabel*>().first()->pixmap().isNull());
    const auto bars = popup->findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->maximum(), 0);  // busy bar
    EXPECT_EQ(bars[0]->size(), QSize(90, 4));
    EXPECT_EQ(popup->findChild<QLabel*>("foldersHeader")->text(), "FOLDERS");
    const QPoint top = segment->mapToGlobal(QPoint(0, 0));
    // QRect::bottom() is the last row inside the rectangle, so one more is the first pixel below
    // the popup, which must be the segment's top edge.
    EXPECT_EQ(popup->geometry().bottom() + 1, top.y());
    EXPECT_EQ(popup->x(), top.x());
    grab_both(popup, "scan-segment-popup-busy");

    // With an estimate the bar shows the share.
    segment->apply_table_progress(
        busy(30, 120, {"/work/projects/queued"}, "/work/projects/queued"));
    // The popup is still open and follows the new progress by itself. The bar is looked up afresh,
    // as the update may have replaced the earlier one; 30 of 120 gives 25.
    const auto bar = popup->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->value(), 25);
    EXPECT_EQ(popup->findChildren<QWidget*>("folderRow").size(), 3);  // shown once, kept
    grab_both(popup, "scan-segment-popup");
    // Hiding the popup by any route must clear the "open" property, not just a click on the
    // segment.
    popup->hide();
    EXPECT_FALSE(segment->property("open").toBool());
}

TEST_F(SegmentTest, PopupOpenedWhileHiddenSitsAboveTheStatusBar) {
    // A reconciled folder alone does not show the segment, so the popup has to take its place from
    // the status bar passed in.
    segment->note_reconciled("/work/done");
    ASSERT_FALSE(segment->isVisible());
    QStatusBar* bar = window.statusBar();
    segment->show_popup(bar);
    ASSERT_TRUE(segment->popup()->isVisible());
    const QPoint top = bar->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(segment->popup()->geometry().bottom() + 1, top.y());
    EXPECT_EQ(segment->popup()->x(), top.x());
    segment->popup()->hide();
}

TEST_F(SegmentTest, RestylesOnThemeChange) {
    ThemeManager& theme = ThemeManager::instance();
    theme.set_kind(0);
    const QString dark = segment->styleSheet();
    // The theme is a reference to the shared instance, so textDim is read anew after each set_kind
    // and gives that kind's colour.
    EXPECT_TRUE(dark.contains(css_rgba(theme.textDim)));
    theme.set_kind(1);
    EXPECT_NE(segment->styleSheet(), dark);
    EXPECT_TRUE(segment->styleSheet().contains(css_rgba(theme.textDim)));
    EXPECT_TRUE(segment->styleSheet().contains("transparent"));
    theme.set_kind(0);
}

TEST_F(SegmentTest, RealScanAdvancesTheCount) {
    editor::test::TempDir tmp;
    // Makes 100 * 1000 = 100000 empty files, enough for the scan to be caught under way.
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 1000; ++f)
            tmp.write("d" + std::to_string(d) + "/f" + std::to_string(f), "");
    const QString root = QString::fromStdString(tmp.path().string());
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    QStringList texts;
    // Texts are taken only while the segment is visible, so a stale one from an idle segment
    // cannot count as progress.
    const auto sample = [&] {
        if (segment->isVisible()) texts << segment->text();
    };
    QObject::connect(&tables, &FileTableService::progressChanged, segment, sample);
    // The service's own progress ticks come every 100 ms, and a fast machine lists the tree in
    // less: the segment is also asked between them, as a repaint would.
    QTimer between;
    between.setInterval(1);
    QObject::connect(&between, &QTimer::timeout, segment, [&] {
        segment->refresh();
        sample();
    });
    between.start();
    int owner = 0;
    tables.set_roots(&owner, {{root, "", nullptr}});
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!segment->isVisible(), 20000);
    // The count moved past 0 while the scan ran.
    uint64_t most = 0;
    // Keeps the digits alone, so "12,345" becomes 12345. The loop copies each text because
    // remove() changes it in place.
    for (QString text : texts)
        most = std::max<uint64_t>(most, text.remove(QRegularExpression("[^0-9]")).toULongLong());
    EXPECT_GT(most, 0u) << texts.join(" | ").toStdString();
    // The folder stays listed after the segment has hidden itself, so the popup can still show it
    // as done.
    EXPECT_EQ(segment->folders(), QStringList{root});
    EXPECT_EQ(tables.snapshot(root).table->file_count(), 100000u);
}

}  // namespace
}  // namespace qel_app
