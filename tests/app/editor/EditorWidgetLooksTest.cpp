// The text tab with each of its banners, grabbed in Slate dark and light into the build tree
// (app-output/editor-tab-*.png): the banners stack above the text and leave it room.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/editor/BigFileBanner.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/editor/RecoveryBanner.h"
#include "app/frame/ThemeManager.h"
#include "editor/recovery/Patch.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::write_bytes;

// Shows one tab per colour scheme, brings up its three banners in turn and saves a grab of each.
// The steps build on each other: the large file raises the size banner, loading the small one
// hides it, an emitted signal raises the external change banner, and that is dismissed before the
// recovery banner is awaited. The theme belongs to the whole process, so the default is put back
// at the end.
TEST(EditorWidgetLooks, TabWithEachBanner) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string small = dir.filePath("notes.txt").toStdString();
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "Line " + std::to_string(i) + " of the notes\n";
    write_bytes(small, text);
    const std::string large = dir.filePath("server.log").toStdString();
    std::string log;
    // Each pass adds a whole 49-byte line, so the log ends at most 48 bytes beyond this bound and
    // is sure to count as large.
    while (log.size() < editor::kLargeTextBytes + 4096)
        log += "2026-12-15 19:00:00 INFO request served in 12 ms\n";
    write_bytes(large, log);

    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        test::use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        auto tab = test::make_tab();
        // Styled as the window styles its top level.
        tab->setPalette(make_ui_palette(ThemeManager::instance()));
        tab->setStyleSheet(build_style_sheet(ThemeManager::instance()));
        tab->resize(760, 420);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));

        ASSERT_EQ(0, test::load(*tab, large));
        QTRY_VERIFY(tab->big_file_banner()->isVisible());
        test::Grab(tab.get()).save(QStringLiteral("editor-tab-bigfile-slate-%1").arg(scheme));

        ASSERT_EQ(0, test::load(*tab, small));
        EXPECT_FALSE(tab->big_file_banner()->isVisible());
        test::type(*tab, QStringLiteral("edited "));
        // The signal is emitted by hand, so the banner appears without the file on disk being
        // touched.
        emit tab->externalChangeDetected();
        QTRY_VERIFY(tab->external_banner()->isVisible());
        test::Grab external(tab.get());
        external.save(QStringLiteral("editor-tab-external-slate-%1").arg(scheme));
        EXPECT_GT(tab->view()->height(), 200);
        // QRect::bottom() is the last row inside the banner: with the view starting at y = 40, a
        // banner just above it ends at 39. The view's origin is mapped into the tab because the
        // banner's geometry is in the tab's coordinates.
        EXPECT_LT(tab->external_banner()->geometry().bottom(), tab->view()->mapTo(tab.get(), QPoint()).y() + 1);

        // A record made against other text: it waits on the banner.
        editor::recovery::Record record;
        record.kind = "text";
        record.path = small;
        record.encoding = "utf-8";
        // Made-up numbers that do not describe the loaded text, so the valid patch below is held
        // back instead of applied.
        record.base = editor::recovery::Fingerprint{1, 2, 3};
        record.payload = editor::patch::encode(editor::patch::diff(text, "Changed\n" + text, 64));
        EXPECT_EQ(1, tab->restore_from_recovery(record, std::nullopt));
        tab->external_banner()->dismiss();
        QTRY_VERIFY(tab->recovery_banner()->isVisible());
        test::Grab recovery(tab.get());
        recovery.save(QStringLiteral("editor-tab-recovery-slate-%1").arg(scheme));
        tab->discard_recovery(false);
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
