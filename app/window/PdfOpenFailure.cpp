/*
 * Works out why a PDF could not be shown, from the cheapest test to the dearest. The start of the
 * file is searched for the PDF header, and only a file that has it is loaded with Qt's PDF reader,
 * whose error picks the reason. Each reason holds a %1 that is filled with the path once, at the
 * end.
 */
#include "app/window/PdfOpenFailure.h"

#include <QCoreApplication>
#include <QPdfDocument>

#include <optional>
#include <string>

#include "app/frame/FsPath.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

// Readers accept the header anywhere in the first kilobyte.
constexpr size_t kHeaderWindow = 1024;

// Whether the header is there; nothing when the file cannot be read (a FIFO is refused, never
// waited on).
std::optional<bool> has_pdf_header(const QString& path) {
    std::optional<editor::platform::ReadHandle> handle =
        editor::platform::open_regular_for_read(fs_path(path));
    if (!handle) return std::nullopt;
    std::string head(kHeaderWindow, '\0');
    const int64_t got = editor::platform::read_at(*handle, 0, head.data(), head.size());
    if (got < 0) return std::nullopt;
    // Cuts the buffer to what was read: a file of 3 bytes leaves 3 characters, finds no header and
    // counts as not a PDF, not as unreadable.
    head.resize(size_t(got));
    // The marker has to lie wholly inside the window, so offset 1019 is the last at which its 5
    // characters fit.
    return head.find("%PDF-") != std::string::npos;
}

}  // namespace

QString pdf_failure_reason(const QString& path) {
    QString reason;
    const std::optional<bool> header = has_pdf_header(path);
    if (!header) {
        reason = QCoreApplication::translate("qel_app::PdfOpenFailure", "%1 cannot be read");
    } else if (!*header) {
        reason = QCoreApplication::translate("qel_app::PdfOpenFailure", "%1 is not a PDF file");
    } else {
        QPdfDocument reader;
        switch (reader.load(path)) {
            // The reader opened the file without trouble, so the file itself is not the cause.
            case QPdfDocument::Error::None:
                reason = QCoreApplication::translate(
                    "qel_app::PdfOpenFailure",
                    "%1 is a PDF, but no PDF viewer is available to show it");
                break;
            case QPdfDocument::Error::IncorrectPassword:
            case QPdfDocument::Error::UnsupportedSecurityScheme:
                reason = QCoreApplication::translate("qel_app::PdfOpenFailure", "%1 is encrypted");
                break;
            case QPdfDocument::Error::FileNotFound:
                reason =
                    QCoreApplication::translate("qel_app::PdfOpenFailure", "%1 cannot be read");
                break;
            default:
                reason = QCoreApplication::translate("qel_app::PdfOpenFailure", "%1 is damaged");
                break;
        }
    }
    return reason.arg(path);
}

}  // namespace qel_app
