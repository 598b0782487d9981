// The text tab with its find bar open, matches, a breakpoint and a language server's warning on a
// Cyrillic line, grabbed in Slate dark and light (app-output/editor-tab-find-*.png); the warning's
// zigzag lies under the glyphs of its byte columns.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>

#include <cstdlib>

#include "app/editor/FindBar.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

TEST(EditorFindLooks, FindBarMatchesBreakpointAndWarningUnderCyrillic) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("notes.txt").toStdString();
    const std::string cyrillic = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 TODO \xD0\xBC\xD0\xB8\xD1\x80";
    std::string text = "first line of the notes\nsecond line\n" + cyrillic + "\n";
    for (int i = 4; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    test::write_bytes(file, text);
    const uint64_t column = cyrillic.find("TODO");  // 13: six two-byte letters and a space

    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        test::use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        auto tab = test::make_tab();
        tab->setPalette(make_ui_palette(ThemeManager::instance()));
        tab->setStyleSheet(build_style_sheet(ThemeManager::instance()));
        tab->resize(760, 420);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        ASSERT_EQ(0, test::load(*tab, file));
        tab->toggle_breakpoint(1);
        tab->set_diagnostics({{2, column, 4, 1}});
        test::place_caret(*tab, 0);
        tab->start_replace();
        for (QLineEdit* e : tab->find_bar()->findChildren<QLineEdit*>()) {
            if (e->property("role").toString() == QLatin1String("find"))
                QTest::keyClicks(e, QStringLiteral("line"));
            if (e->property("role").toString() == QLatin1String("replace"))
                QTest::keyClicks(e, QStringLiteral("row"));
        }
        tab->perform_search(false);
        tab->find_in_direction(1);
        QTest::qWait(50);
        test::Grab(tab.get()).save(QStringLiteral("editor-tab-find-slate-%1").arg(scheme));

        TextView* view = tab->view();
        const test::Grab grab(view->viewport());
        editor::layout::RowMap& map = *view->row_map();
        auto x = [&](uint64_t byte) {
            const auto rp = map.row_position(map.row_of(2, byte));
            return view->gutter_width() + int(map.x_of(2, rp.key.row, byte) + rp.indent) -
                   view->horizontalScrollBar()->value();
        };
        const int top = int((map.row_of(2, 0) - view->verticalScrollBar()->value()) *
                            view->line_height());
        const int zig = view->fontMetrics().ascent() + 2;
        // Pixels of the warning zigzag's colour in the band under a stretch of the line; the
        // glyphs' descenders are ink of the text colour, not of the warning.
        auto warned = [&](int x0, int x1) {
            int count = 0;
            for (int y = top + zig - 2; y <= top + zig + 2; ++y)
                for (int px = x0; px < x1; ++px)
                    if (distance(QColor(181, 137, 0), grab.pixel(px, y)) < 90) ++count;
            return count;
        };
        EXPECT_GT(warned(x(column) + 1, x(column + 4) - 1), 4);
        EXPECT_EQ(0, warned(x(0), x(column) - 2));
        EXPECT_EQ(0, warned(x(column + 4) + 2, x(cyrillic.size()) + 4));
        tab.reset();
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
