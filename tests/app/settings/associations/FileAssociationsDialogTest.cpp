// The associations dialog driven as a user would, on temporary homes: the rows at opening, the
// marks after registering and removing, the buttons while the tools run, the texts of success and
// failure, and the error colour in a grab of the light and the dark scheme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/settings/associations/FileAssociationsDialog.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/settings/associations/AssociationTestSupport.h"

namespace qel_app {
namespace {

class AssociationsDialog : public ::testing::Test {
  protected:
    void SetUp() override { set_association_homes(home.homes); }
    void TearDown() override { set_association_homes(std::nullopt); }

    QStringList rows(const FileAssociationsDialog& dialog) const {
        QStringList out;
        for (int i = 0; i < dialog.list()->count(); ++i) out.append(dialog.list()->item(i)->text());
        return out;
    }
    // Clicks a button and waits for the work to come back.
    bool click_and_wait(FileAssociationsDialog& dialog, QPushButton* button) {
        QSignalSpy done(&dialog, &FileAssociationsDialog::workDone);
        QTest::mouseClick(button, Qt::LeftButton);
        const bool disabled = !dialog.register_button()->isEnabled() &&
                              !dialog.remove_button()->isEnabled() &&
                              !dialog.close_button()->isEnabled();
        EXPECT_TRUE(disabled) << "buttons stay enabled while the tools run";
        EXPECT_TRUE(done.wait(60000));
        EXPECT_TRUE(dialog.register_button()->isEnabled());
        return !done.isEmpty() && done.first().first().toBool();
    }

    test::TempSettings settings;
    test::TempHomes home;
};

TEST_F(AssociationsDialog, OpensWithEveryTypeChecked) {
    FileAssociationsDialog dialog;
    EXPECT_EQ("File Associations", dialog.windowTitle());
    EXPECT_EQ(QStringList({".txt — Text file", ".md — Markdown", ".markdown — Markdown",
                           ".csv — CSV — table", ".tsv — TSV — table", ".log — Log file",
                           ".rtf — Rich Text (RTF)", ".qelproject — Project"}),
              rows(dialog));
    EXPECT_EQ(QStringList({"txt", "md", "markdown", "csv", "tsv", "log", "rtf", "qelproject"}),
              dialog.checked_extensions());
    QListWidgetItem* md = dialog.list()->item(1);
    EXPECT_EQ("md", md->data(Qt::UserRole).toString());
    EXPECT_EQ("Markdown", md->data(Qt::UserRole + 1).toString());
    EXPECT_TRUE(md->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(dialog.register_button()->isDefault());
    EXPECT_EQ("", dialog.status_label()->text());
}

TEST_F(AssociationsDialog, RegistersMarksAndRemoves) {
    QEL_REQUIRE_DESKTOP_TOOLS();
    FileAssociationsDialog dialog;
    dialog.show();
    ASSERT_TRUE(click_and_wait(dialog, dialog.register_button()));
    EXPECT_EQ("Done: 8 types registered.", dialog.status_label()->text());
    EXPECT_EQ("", dialog.status_label()->styleSheet());
    for (const QString& row : rows(dialog))
        EXPECT_TRUE(row.endsWith(" · registered")) << row.toStdString();
    EXPECT_TRUE(dialog.isVisible());  // "Register" leaves the dialog open

    // A new opening reads the marks afresh; removing two types clears only their marks.
    FileAssociationsDialog again;
    EXPECT_TRUE(rows(again).first().endsWith(" · registered"));
    for (int i = 0; i < again.list()->count(); ++i)
        if (i != 0 && i != 7) again.list()->item(i)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(click_and_wait(again, again.remove_button()));
    EXPECT_EQ("Associations removed.", again.status_label()->text());
    const QStringList after = rows(again);
    EXPECT_EQ(".txt — Text file", after[0]);
    EXPECT_EQ(".md — Markdown · registered", after[1]);
    EXPECT_EQ(".qelproject — Project", after[7]);
}

TEST_F(AssociationsDialog, NothingCheckedAndFailuresShowInRed) {
    FileAssociationsDialog dialog;
    for (int i = 0; i < dialog.list()->count(); ++i)
        dialog.list()->item(i)->setCheckState(Qt::Unchecked);
    QSignalSpy done(&dialog, &FileAssociationsDialog::workDone);
    QTest::mouseClick(dialog.register_button(), Qt::LeftButton);
    EXPECT_EQ("Select at least one type.", dialog.status_label()->text());
    EXPECT_EQ("color: #d33;", dialog.status_label()->styleSheet());
    EXPECT_FALSE(dialog.busy());
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.homes.data_home + "/applications"));

    QEL_REQUIRE_DESKTOP_TOOLS();
    ASSERT_TRUE(QDir().mkpath(home.entry()));
    dialog.list()->item(0)->setCheckState(Qt::Checked);
    EXPECT_FALSE(click_and_wait(dialog, dialog.register_button()));
    EXPECT_EQ("Could not write associations (desktop entry).", dialog.status_label()->text());
    EXPECT_EQ("color: #d33;", dialog.status_label()->styleSheet());
}

// The error text in #d33 on the light and the dark scheme; the pictures are kept under the build
// tree (app-output/file-associations-*.png).
TEST_F(AssociationsDialog, ErrorColourInBothSchemes) {
    for (const char* scheme : {"light", "dark"}) {
        test::use_theme("slate", scheme);
        FileAssociationsDialog dialog;
        for (int i = 0; i < dialog.list()->count(); ++i)
            dialog.list()->item(i)->setCheckState(Qt::Unchecked);
        dialog.on_register();
        dialog.resize(460, 420);
        dialog.show();
        QApplication::processEvents();
        const test::Grab grab(&dialog);
        grab.save(QStringLiteral("file-associations-%1").arg(scheme));
        const QRect label(dialog.status_label()->mapTo(&dialog, QPoint(0, 0)),
                          dialog.status_label()->size());
        int red = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                if (test::near(grab.pixel(x + 0.5, y + 0.5), QColor("#dd3333"), 24)) ++red;
        EXPECT_GT(red, 20) << scheme;
        // The dialog follows the scheme: its background is the palette's window colour.
        EXPECT_TRUE(
            test::near(QApplication::palette().color(QPalette::Window), grab.pixel(2.5, 2.5), 6))
            << scheme;
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
