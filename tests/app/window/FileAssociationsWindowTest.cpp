// The window's "Associate File Types…" command, reached through the command palette: the dialog
// runs modally through the window's prompts, parented to the window, and does its work on the
// homes it is pointed at.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "WindowFakes.h"
#include "app/settings/associations/FileAssociationsDialog.h"
#include "app/window/CommandPalette.h"
#include "tests/app/settings/associations/AssociationTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {
namespace {

// Types the command into the palette and checks that the associations dialog runs through the
// window's prompts with the window as its parent. The fixture points the associations code at
// temporary homes for the length of a test. While the dialog is open, drive_dialog plays the user,
// and what it stores is checked afterwards.
class AssociationsCommand : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        set_association_homes(home.homes);
    }
    void TearDown() override {
        set_association_homes(std::nullopt);
        WindowTest::TearDown();
    }
    TempHomes home;
};

TEST_F(AssociationsCommand, PaletteRunsTheDialogModally) {
    auto window = make_window();
    window->show();
    bool registered = false;
    QWidget* parent = nullptr;
    // An ASSERT in here returns from the lambda only, not from the test; results travel out
    // through parent and registered.
    prompts->drive_dialog = [&](QDialog& dialog) {
        auto* associations = qobject_cast<FileAssociationsDialog*>(&dialog);
        ASSERT_NE(nullptr, associations);
        parent = dialog.parentWidget();
        // Without the desktop tools nothing is registered, but the dialog's parent is still
        // checked.
        if (!desktop_tools_present()) return;
        QSignalSpy done(associations, &FileAssociationsDialog::workDone);
        QTest::mouseClick(associations->register_button(), Qt::LeftButton);
        ASSERT_TRUE(done.wait(60000));
        registered = done.first().first().toBool();
    };
    window->on_action_command_palette();
    CommandPalette* palette = window->command_palette();
    ASSERT_NE(nullptr, palette);
    QTest::keyClicks(palette->input(), "Associate File Types");
    QTest::keyClick(palette->input(), Qt::Key_Return);
    // Polls with the event loop running, as the command need not have run when the key press
    // returns.
    QTRY_VERIFY(prompts->asked.contains("File Associations"));
    EXPECT_EQ(window.get(), parent);
    EXPECT_TRUE(neighbours->args_of("open_file_associations_dialog").empty());
    if (!desktop_tools_present()) return;
    EXPECT_TRUE(registered);
    EXPECT_TRUE(association_registered(home.homes, "qelproject"));
}

}  // namespace
}  // namespace qel_app::test
