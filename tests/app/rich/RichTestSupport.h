#pragma once

// Shared by the rich page and zoom control tests: solid images, finding a colour in a grab, and
// a page whose document holds one image and a paragraph as the tab would load them.

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTextDocument>
#include <QStringList>
#include <QUrl>

#include <vector>

#include "app/rich/PaperTextEdit.h"

namespace qel_app::test {

inline QImage solid_image(QSize size, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The bounding box, in logical pixels, of the pixels near `color`; empty when there are none.
inline QRect find_color(const QImage& image, const QColor& color, qreal ratio = 1,
                        int tolerance = 8) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - color.red()) <= tolerance &&
                std::abs(qGreen(p) - color.green()) <= tolerance &&
                std::abs(qBlue(p) - color.blue()) <= tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    if (box.isEmpty() || ratio == 1) return box;
    return QRect(int(box.x() / ratio), int(box.y() / ratio), int(std::lround(box.width() / ratio)),
                 int(std::lround(box.height() / ratio)));
}

inline QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline const QString kLongParagraph = QStringLiteral(
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
    "laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit.");

// Content as the tab replaces it: HTML and its image, insets and sizes, then clean stacks.
inline void load_page(PaperTextEdit& page, const QString& html, const QImage& image = {}) {
    QTextDocument* doc = page.document();
    doc->setHtml(html);
    if (!image.isNull()) doc->addResource(QTextDocument::ImageResource, QUrl("img:a"), image);
    page.apply_page_margins();
    page.fit_images();
    doc->clearUndoRedoStacks();
    doc->setModified(false);
}

inline void finish_layout(PaperTextEdit& page) {
    (void)page.document()->documentLayout()->documentSize();
}

// The outside test data (QEL_TEST_DATA_CACHE, else the build's cache folder).
inline QString rich_test_data() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env);
}

// A tool's standard output; its exit code in *status (-1 when it did not exit normally).
inline QString tool_output(const QString& program, const QStringList& args,
                           int* status = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(300'000);
    if (status != nullptr) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The RTF books that make_rtf.sh makes from the handbook's pages and pandoc's README, made once
// per run; empty when the data or the tools are missing.
inline QString rtf_inputs() {
    static const QString folder = [] {
        const QString cache = rich_test_data() + "/debian-handbook";
        const QString out = QString(QEL_APP_TEST_OUTPUT) + "/rtf";
        if (!QFile::exists(cache + "/en-US") || !QFile::exists(cache + "/ru-RU")) return QString();
        QDir().mkpath(out);
        int status = 0;
        tool_output("sh", {"-c", "zcat /usr/share/doc/pandoc/README.md.gz > \"$0\"", out + "/input.md"},
            &status);
        if (status != 0) return QString();
        tool_output(QString(QEL_TEST_DATA) + "/../plugins/codec_rtf/make_rtf.sh",
            {cache, out + "/input.md", out}, &status);
        return status == 0 ? out : QString();
    }();
    return folder;
}

// The real books the rich tests read: EPUB manuals, the MiniHelp books, the RTFs of make_rtf.sh.
struct RichBook {
    QString library;
    QString extension;
    QString path;
};

inline std::vector<RichBook> real_rich_books(QStringList& missing) {
    std::vector<RichBook> list;
    auto add = [&](const char* library, const char* extension, const QString& path) {
        if (QFile::exists(path))
            list.push_back({library, extension, path});
        else
            missing << path;
    };
    add("libcodec_epub.so", "epub",
        rich_test_data() + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub");
    for (const char* lang : {"en", "ja"})
        add("libcodec_epub.so", "epub",
            rich_test_data() + "/live-manual-epub/live-manual." + lang + ".epub");
    const QDir help(rich_test_data() + "/fbreader/help");
    for (const QString& name : help.entryList({"MiniHelp.*.fb2"}, QDir::Files))
        add("libcodec_fb2.so", "fb2", help.filePath(name));
    if (help.entryList({"MiniHelp.*.fb2"}, QDir::Files).isEmpty()) missing << help.path();
    const QString rtf = rtf_inputs();
    if (rtf.isEmpty()) {
        missing << "RTF inputs of make_rtf.sh";
    } else {
        for (const char* name : {"handbook-en-US.rtf", "handbook-ru-RU.rtf", "pandoc.rtf"})
            add("libcodec_rtf.so", "rtf", rtf + "/" + name);
    }
    return list;
}

// The ERROR and FATAL codes `epubcheck` gives the file.
inline QSet<QString> epubcheck_error_codes(const QString& path) {
    const QString out = tool_output("sh", {"-c", "epubcheck \"$0\" 2>&1", path});
    QSet<QString> codes;
    static const QRegularExpression code(QStringLiteral("(ERROR|FATAL)\\(([A-Z]+-\\d+)\\)"));
    for (auto it = code.globalMatch(out); it.hasNext();) codes.insert(it.next().captured(2));
    return codes;
}

}  // namespace qel_app::test
