// A PDF is written only by a PDF writer: with the PDF plug-in switched off, neither the Save As
// copy of a text or rich tab nor Export to PDF writes the document's plain text under ".pdf".
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTextCursor>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {

namespace {

class PdfWriterMissing : public SaveWindowTest {
  protected:
    void SetUp() override {
        SaveWindowTest::SetUp();
        writer_host().set_enabled("com.editor.codec.pdf", false);
    }
    void TearDown() override {
        writer_host().set_enabled("com.editor.codec.pdf", true);
        SaveWindowTest::TearDown();
    }
};

QString refusal(const QString& title, const QString& name) {
    return title + ": Cannot save " + name + ": no enabled plug-in writes .pdf files";
}

}  // namespace

TEST_F(PdfWriterMissing, NoRoadWritesPlainTextIntoAPdf) {
    auto window = make_window();
    EditorWidget* text = open_text(*window, write_file("notes.txt", "Plain notes\n"));
    ASSERT_NE(nullptr, text);
    text->controller()->type_text("More ");
    ASSERT_TRUE(window->open_file(write_file("story.rtf", "{\\rtf1 {\\b Bold} words\\par}"), false,
                                  std::nullopt));
    auto* rich = qobject_cast<FakeRichDocTab*>(window->current_tab());
    ASSERT_NE(nullptr, rich);
    prompts->answers["Save As"] = QMessageBox::Ok;
    prompts->answers["Export to PDF"] = QMessageBox::Ok;

    for (DocumentTab* tab : {static_cast<DocumentTab*>(text), static_cast<DocumentTab*>(rich)}) {
        window->tabs()->setCurrentWidget(tab);
        prompts->asked.clear();
        EXPECT_FALSE(window->save_tab_as(dir.filePath("copy.pdf")));
        EXPECT_EQ(QStringList{refusal("Save As", "copy.pdf")}, prompts->asked);
        EXPECT_TRUE(tab->is_dirty() || tab == rich);
    }
    prompts->asked.clear();
    prompts->save_answers = {dir.filePath("export.pdf")};
    window->on_action_export_pdf();
    EXPECT_EQ(QStringList({"Export to PDF", refusal("Export to PDF", "export.pdf")}),
              prompts->asked);
    EXPECT_EQ(QStringList({"notes.txt", "story.rtf"}),
              QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name));

    // Switched on again, the same copy is written.
    writer_host().set_enabled("com.editor.codec.pdf", true);
    window->tabs()->setCurrentWidget(text);
    EXPECT_TRUE(window->save_tab_as(dir.filePath("copy.pdf")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("copy.pdf")));
    window->tabs()->setCurrentWidget(rich);
    EXPECT_TRUE(window->save_tab_as(dir.filePath("rich.pdf")));
    // Both are PDF files, not text under a .pdf name.
    for (const char* name : {"copy.pdf", "rich.pdf"})
        EXPECT_TRUE(run_tool("qpdf", {"--check", dir.filePath(name)}).has_value()) << name;
}

}  // namespace qel_app::test
