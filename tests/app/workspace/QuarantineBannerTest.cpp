/*
 * Checks the banner that explains why a file or its unsaved changes were not opened. The first
 * test puts the messages on a bare banner through free functions and follows its two buttons:
 * restoring emits a signal and clears the message flag, closing only hides. The second places the
 * banner on a page and compares its wash, border and text with the light and dark theme.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "app/workspace/QuarantineBanner.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

class QuarantineBannerTest : public ::testing::Test {
  protected:
    // The theme is shared between tests, so the default is put back even when a test has failed.
    void TearDown() override { test::restore_default_theme(); }
    test::TempSettings settings_;
};

TEST_F(QuarantineBannerTest, ThreeMessagesAndTheirButtons) {
    QuarantineBanner banner(nullptr);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(banner.message_shown);
    EXPECT_EQ("qbRestoreAnyway", banner.restore_button()->objectName());
    EXPECT_EQ("qbDismiss", banner.close_button()->objectName());
    EXPECT_EQ("Restore Anyway", banner.restore_button()->text());
    EXPECT_EQ("Close", banner.close_button()->text());
    auto* layout = qobject_cast<QHBoxLayout*>(banner.layout());
    ASSERT_NE(nullptr, layout);
    EXPECT_EQ(QMargins(12, 6, 12, 6), layout->contentsMargins());
    EXPECT_EQ(10, layout->spacing());

    struct Case {
        std::function<void()> show;
        QString text;
        bool restore;
    };
    // The name "%2.epub" contains a QString place marker and must come through unchanged instead
    // of being filled in as one. The last case needs the restore button again after two that hide
    // it, and leaves it available for the click below.
    const Case cases[] = {
        {[&] { crashed_on_recovery_message(banner, "[Untitled]"); },
         "Unsaved changes to [Untitled] not restored: the app crashed on them", true},
        {[&] { crashed_on_open_message(banner, "%2.epub"); },
         "%2.epub not opened: the app crashed on it", false},
        {[&] { binary_not_opened_message(banner, "a.bin"); },
         "a.bin not opened: looks binary, and no plugin accepts it", false},
        {[&] { crashed_on_recovery_message(banner, "a.txt"); },
         "Unsaved changes to a.txt not restored: the app crashed on them", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        c.show();
        EXPECT_EQ(c.text, banner.message());
        EXPECT_FALSE(banner.isHidden());
        EXPECT_TRUE(banner.message_shown);
        // isHidden reads the button's own state, so it does not depend on the banner being on
        // screen.
        EXPECT_EQ(c.restore, !banner.restore_button()->isHidden());
        EXPECT_FALSE(banner.close_button()->isHidden());
    }

    QSignalSpy restore(&banner, &QuarantineBanner::restoreRequested);
    QTest::mouseClick(banner.restore_button(), Qt::LeftButton);
    EXPECT_EQ(1, restore.count());
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(banner.message_shown);

    // A new message brings back the flag that restoring cleared, so the close button can be tested
    // from a shown state.
    crashed_on_open_message(banner, "b.txt");
    QTest::mouseClick(banner.close_button(), Qt::LeftButton);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_TRUE(banner.message_shown);  // Close only hides
    EXPECT_EQ(1, restore.count());
}

TEST_F(QuarantineBannerTest, WarnWashInLightAndDark) {
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        ThemeManager& theme = test::use_theme(QStringLiteral("slate"), scheme);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        // The wash is translucent, so the page below it gets a known colour; otherwise the blended
        // result could not be predicted.
        palette.setColor(QPalette::Window, theme.bg);
        page.setPalette(palette);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* banner = new QuarantineBanner(&page);
        layout->addWidget(banner);
        layout->addStretch();
        crashed_on_recovery_message(*banner, "notes.txt");
        page.resize(620, 60);
        page.show();
        QCoreApplication::processEvents();

        // HexArgb puts the alpha first: 0.13 of 255 is 33, so the colour starts with "#21".
        EXPECT_TRUE(banner->styleSheet().contains(
            "background:" +
            QColor::fromRgbF(theme.warn.redF(), theme.warn.greenF(), theme.warn.blueF(), 0.13)
                .name(QColor::HexArgb)));
        const test::Grab grab(&page);
        grab.save("quarantine-banner-" + scheme);
        const QColor wash = test::blend(theme.bg, theme.warn, 0.13);
        EXPECT_TRUE(test::near(wash, grab.pixel(4, 4)))
            << grab.pixel(4, 4).name().toStdString() << " vs " << wash.name().toStdString();
        // The bottom border line, in the border colour written without its alpha.
        const int bottom = banner->geometry().bottom();
        EXPECT_TRUE(test::near(QColor(theme.border.rgb()), grab.pixel(4, bottom)))
            << grab.pixel(4, bottom).name().toStdString();
        // The label's text is drawn in the theme's text colour somewhere on the wash.
        const QRect text = banner->label()->geometry();
        bool found = false;
        // Both loops stop once a pixel fits. The wide tolerance of 40 allows for smoothed glyph
        // edges.
        for (int x = text.left(); x < text.right() && !found; ++x)
            for (int y = text.top(); y < text.bottom() && !found; ++y)
                found = test::near(theme.text, grab.pixel(x, y), 40);
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace qel_app
