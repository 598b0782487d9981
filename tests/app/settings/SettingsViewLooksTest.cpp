// The settings screen's eight pages grabbed in Slate light and dark and in Graphite, checked for
// the rail, the selected entry with its bar and the row hairlines; the pictures are kept under
// the build tree (app-output/settings-view-*.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "app/frame/ThemeManager.h"
#include "app/settings/SettingsView.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/frame/TempSettings.h"

namespace qel_app {
namespace {

QColor at(const test::Grab& grab, QWidget* view, QWidget* w, QPoint p) {
    const QPoint in_view = w->mapTo(view, p);
    return grab.pixel(in_view.x() + 0.5, in_view.y() + 0.5);
}

TEST(SettingsViewLooks, EveryPageInEveryBuiltInScheme) {
    test::TempSettings settings;
    QTemporaryDir home;
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const struct {
        const char* theme;
        const char* scheme;
    } schemes[] = {{"slate", "light"}, {"slate", "dark"}, {"graphite", "dark"}};
    const QStringList pages{"appearance", "fonts",  "editor",  "indent",
                            "files",      "search", "reading", "updates"};
    {
        SettingsView view;
        view.resize(1100, 760);
        view.show();
        for (const auto& s : schemes) {
            const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
            for (const QString& page : pages) {
                // The rail is rebuilt by the click: its entries are looked up afresh.
                const auto entry = [&view, &page] {
                    for (QWidget* w : view.rail()->findChildren<QWidget*>())
                        if (w->property("catId").toString() == page) return w;
                    return static_cast<QWidget*>(nullptr);
                };
                QWidget* item = entry();
                ASSERT_NE(nullptr, item);
                if (view.page() != page)
                    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
                QApplication::processEvents();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                item = entry();
                const std::string name = std::string(s.theme) + "-" + s.scheme + "-" +
                                         page.toStdString();
                const test::Grab grab(&view);
                grab.save(QStringLiteral("settings-view-%1-%2-%3").arg(s.theme, s.scheme, page));

                EXPECT_EQ(theme.base_graphite ? 29 : 32, item->height()) << name;
                // The rail below its entries is `panel`.
                EXPECT_TRUE(test::near(theme.panel, grab.pixel(120, view.height() - 10))) << name;
                // The selected entry: `accentDim` with a 2-pixel `accent` bar at its left edge.
                const int mid = item->height() / 2;
                EXPECT_TRUE(test::near(test::blend(theme.panel, theme.accentDim,
                                                   theme.accentDim.alphaF()),
                                       at(grab, &view, item, {180, mid}), 4))
                    << name;
                EXPECT_TRUE(test::near(theme.accent, at(grab, &view, item, {0, mid}), 4)) << name;
                EXPECT_TRUE(test::near(theme.accent, at(grab, &view, item, {1, mid}), 4)) << name;
                EXPECT_FALSE(test::near(theme.accent, at(grab, &view, item, {3, mid}), 4)) << name;
                // Rows are parted by a hairline in `border` over `bg`.
                const QList<QWidget*> rows = view.column()->findChildren<QWidget*>("settingsRow");
                ASSERT_FALSE(rows.isEmpty()) << name;
                const QColor hairline =
                    test::blend(theme.bg, theme.border, theme.border.alphaF());
                EXPECT_TRUE(test::near(hairline, at(grab, &view, rows.first(), {40, 0}), 4))
                    << name << " " << at(grab, &view, rows.first(), {40, 0}).name().toStdString();
                EXPECT_TRUE(test::near(theme.bg, at(grab, &view, rows.first(), {40, 3}), 4))
                    << name;
            }
        }
    }
    test::restore_default_theme();
    qputenv("HOME", old_home);
}

}  // namespace
}  // namespace qel_app
