// Extraction of a PDF into a rich tab in a real window, through the real job over a scripted PDF
// reader whose pages take as long as its input says: the progress dialog only for long work, one
// job at a time, cancel and preemption, the images-only question, warnings as details, the tab's
// name, every failure's message, a start without a thread, and a window closed mid-run.
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <system_error>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/rich/RichEditorWidget.h"
#include "app/rich/RichWarnings.h"
#include "app/viewers/PdfExtractJob.h"
#include "editor/PluginGate.h"
#include "editor/PluginManager.h"

namespace qel_app::test {

namespace {

// The one scripted PDF reader of the test program.
editor::PluginManager& script_host() {
    static editor::PluginManager* host = [] {
        auto* manager = new editor::PluginManager;
        manager->load(std::filesystem::path(QEL_CORE_FIXTURE_DIR) / "libfixture_rich_script_pdf.so");
        return manager;
    }();
    return *host;
}

// Counts the progress dialogs that were ever shown.
class ShowCounter : public QObject {
  public:
    int shown = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched) != nullptr)
            ++shown;
        return false;
    }
};

class PdfExtractWindow : public WindowTest {
  protected:
    void SetUp() override {
        ASSERT_NE(nullptr, script_host().rich_reader_for("pdf"));
        neighbours = std::make_shared<RecordingNeighbours>();
        prompts = std::make_shared<ScriptedPrompts>();
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &script_host()});
        window = make_window();
        qApp->installEventFilter(&shows);
    }
    void TearDown() override {
        qApp->removeEventFilter(&shows);
        window.reset();
        WindowTest::TearDown();
    }

    // A "PDF" whose reading the script describes.
    QString script(const QString& name, const QByteArray& lines) {
        return write_under(dir.path(), name, "RSCRIPT\n" + lines);
    }
    void extract(const QString& path, bool with_images = false) {
        window->on_pdf_extract(path, with_images);
    }
    // Until the running job is gone and its last queued work ran.
    void wait_done() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->pdf_extract_job() == nullptr; }, 20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QProgressDialog* dialog() const { return window->findChild<QProgressDialog*>(); }
    RichEditorWidget* rich_tab() const {
        return qobject_cast<RichEditorWidget*>(window->current_tab());
    }

    QTemporaryDir dir;
    ShowCounter shows;
    std::unique_ptr<MainWindow> window;
};

const QString kPreempted =
    "PDF: Extraction was stopped because another window needed the PDF plugin. Click Extract to "
    "try again.";

}  // namespace

// Quick work opens the tab without a dialog; the tab is named after the file with a lower-case
// ".pdf" and counts as modified.
TEST_F(PdfExtractWindow, QuickExtractionOpensANamedTabWithoutADialog) {
    extract(script("report.final.PDF", "body 17\n<p>Hello PDF.</p>\n"));
    wait_done();
    ASSERT_NE(nullptr, rich_tab());
    EXPECT_EQ(0, shows.shown);
    EXPECT_EQ(nullptr, dialog());
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join("|").toStdString();
    EXPECT_EQ("report.final.pdf", rich_tab()->title());
    EXPECT_TRUE(rich_tab()->is_untitled());
    EXPECT_TRUE(rich_tab()->is_dirty());
    EXPECT_EQ("report.final.pdf* — Qel", window->windowTitle());
    EXPECT_EQ("report.final.pdf*", window->tabs()->tabText(window->tabs()->currentIndex()));
    EXPECT_TRUE(rich_tab()->document()->toPlainText().contains("Hello PDF."));
}

// A long extraction shows its dialog; a second Extract while it runs is dropped.
TEST_F(PdfExtractWindow, LongExtractionShowsItsDialogAndASecondRequestIsDropped) {
    const QString slow = script("slow.pdf", "pages 40 25\nbody 10\n<p>slow</p>\n");
    extract(slow);
    ASSERT_NE(nullptr, window->pdf_extract_job());
    QPointer<PdfExtractJob> first = window->pdf_extract_job();
    extract(slow);
    extract(script("other.pdf", "body 11\n<p>other</p>\n"));
    EXPECT_EQ(first.data(), window->pdf_extract_job());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows.shown > 0; }, 10000));
    EXPECT_EQ(Qt::WindowModal, dialog()->windowModality());
    EXPECT_EQ("Extracting text…", dialog()->labelText());
    wait_done();
    EXPECT_EQ(1, window->tabs()->count());
    EXPECT_EQ("slow.pdf", rich_tab()->title());
}

// Cancel ends the work with nothing shown and nothing opened; another window's interactive call
// at the plug-in's gate stops it with its own message.
TEST_F(PdfExtractWindow, CancelIsSilentAndPreemptionIsTold) {
    const QString slow = script("long.pdf", "pages 400 20\nbody 10\n<p>long</p>\n");
    extract(slow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr && dialog()->isVisible(); }, 10000));
    // The user's click, not the slot, is what the dialog reports.
    auto* cancel = dialog()->findChild<QPushButton*>();
    ASSERT_NE(nullptr, cancel);
    EXPECT_EQ("Cancel", cancel->text());
    cancel->click();
    wait_done();
    EXPECT_EQ(0, window->tabs()->count());
    EXPECT_TRUE(prompts->asked.isEmpty());

    prompts->answers["PDF"] = QMessageBox::Ok;
    extract(slow);
    QSignalSpy progress(window->pdf_extract_job(), &PdfExtractJob::progress);
    ASSERT_TRUE(progress.wait(10000));
    const auto* reader = script_host().rich_reader_for("pdf");
    editor::PluginGate::leave(editor::PluginGate::enter(*reader, editor::PluginGate::Kind::top));
    wait_done();
    EXPECT_EQ(0, window->tabs()->count());
    EXPECT_EQ(QStringList{kPreempted}, prompts->asked);
}

// Only images and no text: the question names the pages; Cancel opens nothing, Ok the tab.
TEST_F(PdfExtractWindow, ImagesOnlyAsksWithThePageCount) {
    const QString scan = script("scan.pdf", "warning images_only:3\nbody 0\n\nresource p1.png "
                                            "image/png 3\nabc\n");
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        SCOPED_TRACE(answer == QMessageBox::Ok ? "Ok" : "Cancel");
        prompts->asked.clear();
        prompts->answers["PDF"] = answer;
        extract(scan, true);
        wait_done();
        // Ok: the images-only code is then reported as the one warning.
        ASSERT_EQ(answer == QMessageBox::Ok ? 2 : 1, prompts->asked.size());
        EXPECT_TRUE(prompts->asked[0].startsWith(
            "PDF: The PDF has no text layer. Only its images will be extracted (3 page"))
            << prompts->asked[0].toStdString();
        EXPECT_EQ(answer == QMessageBox::Ok ? 1 : 0, window->tabs()->count());
    }
}

TEST_F(PdfExtractWindow, WarningsAreCountedWithOneDetailLineEach) {
    prompts->answers["PDF"] = QMessageBox::Ok;
    extract(script("warned.pdf", "warning fonts_substituted\nwarning truncated\nwarning "
                                 "page_limit\nbody 8\n<p>w</p>\n"));
    wait_done();
    ASSERT_EQ(1, window->tabs()->count());
    ASSERT_EQ(1, prompts->asked.size());
    EXPECT_TRUE(prompts->asked[0].startsWith("PDF: Extracted with 3 warning"))
        << prompts->asked[0].toStdString();
    EXPECT_EQ(QStringList({rich_warning_text("fonts_substituted"), rich_warning_text("truncated"),
                           rich_warning_text("page_limit")}),
              prompts->last_details);
}

// Every failure has its text and opens nothing.
TEST_F(PdfExtractWindow, FailuresShowTheirTexts) {
    prompts->answers["PDF"] = QMessageBox::Ok;
    struct Case {
        const char* name;
        QByteArray script;  // empty: the file is not there
        QString text;
    };
    const QString missing = dir.filePath("gone.pdf");
    const Case cases[] = {
        {"encrypted", "status -11\n", pdf_extract_error_text(-11)},
        {"no memory", "status -6\n", pdf_extract_error_text(-6)},
        {"empty result", "body 0\n\n", pdf_extract_error_text(-3)},
        {"plug-in error", "status -5\n", pdf_extract_error_text(-5)},
        {"unreadable", {}, "Failed to read file: " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->asked.clear();
        extract(c.script.isEmpty() ? missing : script("f.pdf", c.script));
        wait_done();
        EXPECT_EQ(QStringList{"PDF: " + c.text}, prompts->asked);
        EXPECT_EQ(0, window->tabs()->count());
    }

    // Without a PDF reader the plug-in is named as missing.
    editor::PluginManager none;
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &none});
    auto bare = make_window();
    prompts->asked.clear();
    bare->on_pdf_extract(script("g.pdf", "body 3\n<p>\n"), false);
    EXPECT_EQ(QStringList{"PDF: " + pdf_extract_error_text(-2)}, prompts->asked);
}

// A file larger than memory can hold is told about, not a crash.
TEST_F(PdfExtractWindow, AFileTooLargeForMemoryIsTold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stops the program on such a request";
#endif
    const QString huge = dir.filePath("huge.pdf");
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    if (!file.resize(qint64(8) << 40)) GTEST_SKIP() << "no sparse file of 8 TiB here";
    file.close();
    prompts->answers["PDF"] = QMessageBox::Ok;
    extract(huge);
    EXPECT_EQ(QStringList{"PDF: " + pdf_extract_error_text(-6)}, prompts->asked);
    EXPECT_EQ(nullptr, window->pdf_extract_job());
    EXPECT_EQ(0, window->tabs()->count());
}

// A job whose thread cannot start leaves no job, no dialog and no stuck state behind.
TEST_F(PdfExtractWindow, AStartWithoutAThreadIsReportedAndForgotten) {
    prompts->answers["PDF"] = QMessageBox::Ok;
    neighbours->start_job = [](PdfExtractJob&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const QString pdf = script("t.pdf", "body 8\n<p>t</p>\n");
    extract(pdf);
    EXPECT_EQ(QStringList{"PDF: " + pdf_extract_error_text(-5)}, prompts->asked);
    EXPECT_EQ(nullptr, window->pdf_extract_job());
    EXPECT_EQ(nullptr, dialog());
    EXPECT_TRUE(window->findChildren<PdfExtractJob*>().isEmpty());

    neighbours->start_job = nullptr;
    extract(pdf);
    wait_done();
    EXPECT_EQ(1, window->tabs()->count());
}

// Closing the window mid-run deletes the job, which waits for its thread; nothing arrives later.
TEST_F(PdfExtractWindow, ClosingTheWindowJoinsARunningJob) {
    extract(script("mid.pdf", "pages 400 20\nbody 8\n<p>m</p>\n"));
    QPointer<PdfExtractJob> job = window->pdf_extract_job();
    ASSERT_FALSE(job.isNull());
    QSignalSpy progress(job.data(), &PdfExtractJob::progress);
    ASSERT_TRUE(progress.wait(10000));
    window->close_window_now(nullptr);
    EXPECT_TRUE(job.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
    EXPECT_EQ(nullptr, dialog());
    EXPECT_EQ(0, window->tabs()->count());
    EXPECT_TRUE(prompts->asked.isEmpty());
}

}  // namespace qel_app::test
