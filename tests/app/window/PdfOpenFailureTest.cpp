// Why a PDF no tab can show fails to open, as the PDF reader finds it.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTranslator>

#include "app/window/PdfOpenFailure.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {

namespace {

// Each input is made in a temporary directory, and the whole message is compared, so a reason must
// start with the full path of the file.
TEST(PdfOpenFailure, TheReasonNamesWhatTheReaderFound) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.pdf");
    {
        // The inner scope matters: the painter ends before the writer it draws on, and both are
        // gone before qpdf and read_bytes use the finished file.
        QPdfWriter writer(good);
        writer.setPageSize(QPageSize(QPageSize::A6));
        QPainter painter(&writer);
        painter.drawText(100, 100, "hello");
    }
    const QString locked = dir.filePath("locked.pdf");
    // Opening the copy takes the password "user"; pdf_failure_reason gets only a path, so it meets
    // a locked document.
    if (!run_tool("qpdf", {"--encrypt", "user", "owner", "256", "--", good, locked})) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "qpdf missing";
        GTEST_SKIP() << "qpdf missing";
    }
    QByteArray damaged = read_bytes(good);
    // Twelve bytes keep the eight of the "%PDF-1.x" header, so the file still looks like a PDF
    // while its objects and cross-reference table are gone.
    damaged = damaged.left(12) + QByteArray(400, '\x7f');
    write_bytes(dir.filePath("damaged.pdf"), damaged);
    write_bytes(dir.filePath("fake.pdf"), "Just some notes, no PDF here.\n");
    write_bytes(dir.filePath("late.pdf"), QByteArray(2000, ' ') + "%PDF-1.4\n");

    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fake.pdf", " is not a PDF file"},
        {"late.pdf", " is not a PDF file"},  // a header past the first kilobyte does not count
        {"damaged.pdf", " is damaged"},
        {"locked.pdf", " is encrypted"},
        {"good.pdf", " is a PDF, but no PDF viewer is available to show it"},
        {"missing.pdf", " cannot be read"},
    };
    // Nothing above creates missing.pdf, which gives the unreadable case.
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        EXPECT_EQ((path + c.reason).toStdString(), pdf_failure_reason(path).toStdString());
    }
}

// The reason is shown in the interface language: its texts must reach the catalogues.
TEST(PdfOpenFailure, TheReasonIsTranslated) {
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/qel_ru.qm")));
    // The reason must be fetched while the translator is installed; removing it before the check
    // keeps Russian texts out of later tests.
    QCoreApplication::installTranslator(&translator);
    const QString path = QStringLiteral("/nonexistent/missing.pdf");
    const QString reason = pdf_failure_reason(path);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(QStringLiteral("Не удаётся прочитать %1").arg(path).toStdString(),
              reason.toStdString());
}

}  // namespace

}  // namespace qel_app::test
