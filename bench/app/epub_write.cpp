// Rich write of a generated EPUB book of about 50 MB (200 chapters, 100 incompressible pictures;
// QEL_BENCH_EPUB_PICTURES sets the picture count), read once and saved through the plug-in, against
// `zip -6 -X -r` of the same unpacked tree in the same run (goal: within 2x). Median of 3 saves;
// the peak memory of one save is given per archive byte.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "app/editing/RichExport.h"
#include "editor/PluginManager.h"
#include "editor/RichPluginCalls.h"

namespace {

// Takes its own copy, so sorting leaves the caller's run order alone. The vector must hold at
// least one value; an even count gives the upper of the two middle ones, while three runs give
// index 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The unpacked tree under `tree` and the book made of it at `book`.
bool make_book(const std::string& tree, const std::string& book, uint64_t pictures) {
    // The script writes the same bytes of each entry into the tree and into the book, so both
    // sides of the comparison pack equal content. 100 pictures of 480 KiB come to 49,152,000
    // random bytes. Even chapters show one picture each: chapter 0 has p0, chapter 198 has p99.
    // Pictures past the hundredth are listed in the manifest but shown by no chapter.
    const std::string script =
        "import os, sys, zipfile\n"
        "tree, book, n = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
        "files = [('mimetype', b'application/epub+zip'), ('META-INF/container.xml', "
        "b'<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>')]\n"
        "manifest, spine = [], []\n"
        "for i in range(n):\n"
        "    files.append(('OEBPS/images/p%d.jpg' % i, os.urandom(480 << 10)))\n"
        "    manifest.append('<item id=\"p%d\" href=\"images/p%d.jpg\" media-type=\"image/jpeg\"/>'"
        " % (i, i))\n"
        "for c in range(200):\n"
        "    body = ''.join('<p>Paragraph %d of chapter %d with some words to wrap.</p>' % (k, c)"
        " for k in range(60))\n"
        "    if c % 2 == 0 and c // 2 < n: body += '<img src=\"../images/p%d.jpg\"/>' % (c // 2)\n"
        "    files.append(('OEBPS/text/c%d.xhtml' % c, ('<?xml version=\"1.0\"?><html "
        "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body>' + body + "
        "'</body></html>').encode()))\n"
        "    manifest.append('<item id=\"c%d\" href=\"text/c%d.xhtml\" "
        "media-type=\"application/xhtml+xml\"/>' % (c, c))\n"
        "    spine.append('<itemref idref=\"c%d\"/>' % c)\n"
        "files.append(('OEBPS/content.opf', ('<package xmlns=\"http://www.idpf.org/2007/opf\" "
        "version=\"3.0\"><metadata/><manifest>' + ''.join(manifest) + '</manifest><spine>' + "
        "''.join(spine) + '</spine></package>').encode()))\n"
        "with zipfile.ZipFile(book, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, data in files:\n"
        "        p = os.path.join(tree, name)\n"
        "        os.makedirs(os.path.dirname(p), exist_ok=True)\n"
        "        open(p, 'wb').write(data)\n"
        "        z.writestr(name, data)\n";
    const std::string script_path = book + ".py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before python3 opens it.
    std::ofstream(script_path) << script;
    return std::system(
               ("python3 " + script_path + " " + tree + " " + book + " " + std::to_string(pictures))
                   .c_str()) == 0;
}

// The document as the rich editor holds the book: one chunk per chapter, its first block marked.
void build_document(const editor::RichContent& content, QTextDocument& document) {
    // The export in main receives nothing of the read content but this document, so the package
    // data has to travel on it as properties.
    document.setProperty(editor::kRichPropImageScheme,
                         QString::fromStdString(content.image_scheme));
    document.setProperty(editor::kRichPropEpubOriginal, QByteArray::fromStdString(content.package));
    document.setProperty(editor::kRichPropEpubOpfPath,
                         QByteArray::fromStdString(content.package_path));
    document.setProperty(editor::kRichPropMetadata, QByteArray::fromStdString(content.metadata));
    QTextCursor cursor(&document);
    // A chunk runs from its mark to the next one, the last to the end of the body: marks at 0 and
    // 500 in a body of 900 give [0, 500) and [500, 900). Positions must ascend, since the length
    // is an unsigned difference.
    for (size_t i = 0; i < content.marks.size(); ++i) {
        const size_t start = content.marks[i].position;
        const size_t end =
            i + 1 < content.marks.size() ? content.marks[i + 1].position : content.body.size();
        // A new document already has one empty block, which the first chapter takes. Later ones
        // need their own, or their text would join the previous chapter's last paragraph.
        if (i > 0) cursor.insertBlock();
        // Noted before the insertion, which leaves the cursor at the end of the chapter, many
        // blocks further on.
        const int first = cursor.block().blockNumber();
        cursor.insertHtml(QString::fromStdString(content.body.substr(start, end - start)));
        QTextCursor mark(document.findBlockByNumber(first));
        // setBlockFormat replaces the whole format, so the mark is added to a copy of what the
        // HTML import set.
        QTextBlockFormat format = mark.blockFormat();
        format.setProperty(0x100002, QString::fromStdString(content.marks[i].name.value_or("")));
        mark.setBlockFormat(format);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the application object, which picks its platform plug-in on construction. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!bench::have_tool("zip") || !bench::have_tool("python3")) {
        std::printf("needs zip and python3\n");
        return 1;
    }
    editor::PluginManager plugins;
    const std::string dir = QFileInfo(QEL_BINARY).absolutePath().toStdString() + "/plugins";
    const editor::PluginManager::LoadedPlugin* plugin = plugins.load(dir + "/libcodec_epub.so");
    if (plugin == nullptr || plugin->info->rich_write == nullptr) return 1;
    std::printf("(machine shared with other builds: figures are noisy; medians of 3)\n");

    bench::ScratchDir scratch;
    const std::string tree = (scratch.path() / "tree").string();
    const std::string book = (scratch.path() / "book.epub").string();
    if (!make_book(tree, book, bench::env_size("QEL_BENCH_EPUB_PICTURES", 100))) return 1;
    QFile file(QString::fromStdString(book));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray bytes = file.readAll();
    editor::RichContent content;
    const int read = editor::gated_rich_read(
        *plugin, editor::PluginGate::Kind::top,
        editor::Bytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
        editor::RichReadRequest{}, content);
    QTextDocument document;
    build_document(content, document);
    qel_app::RichExportPayload payload;
    // Exported once, outside the timing, so the figure covers the plug-in's writer alone and all
    // three saves start from the same payload.
    qel_app::export_rich_document(document, "epub", "epub", payload);

    std::vector<double> ours, zip;
    uint64_t peak_kib = 0, written = 0;
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        // Writing 5 to clear_refs resets the kernel's peak resident size to the current one, so
        // VmHWM read after the save belongs to this save. The size now is the baseline taken off
        // it.
        const uint64_t before = bench::status_kib("VmRSS:");
        ours.push_back(bench::seconds_of([&] {
            EditorBuffer out{};
            status = plugin->info->rich_write(&payload.source, &out);
            // Read before release, after which the buffer's fields can no longer be relied on.
            // Releasing counts towards the save's time.
            written = out.size;
            if (out.release != nullptr) out.release(&out);
        }));
        // Keeps the largest of the three peaks, not their median. zip runs as a separate process,
        // so its memory never enters this figure.
        peak_kib = std::max(peak_kib, bench::status_kib("VmHWM:") - before);
        // A new name per run, because zip updates an archive that already exists instead of
        // building it afresh.
        const std::string target = (scratch.path() / ("zip" + std::to_string(i) + ".zip")).string();
        zip.push_back(
            bench::seconds_of_command("cd '" + tree + "' && zip -q -6 -X -r '" + target + "' ."));
    }
    const double o = median(ours), z = median(zip);
    std::printf("book: %.1f MB, %zu chapters, read %d, write %d, written %.1f MB\n",
                double(bytes.size()) / 1e6, content.marks.size(), read, status,
                double(written) / 1e6);
    std::printf("  rich write         %8.1f ms\n", o * 1e3);
    std::printf("  zip -6 -X -r       %8.1f ms   ratio %.2f (goal <= 2)\n", z * 1e3, o / z);
    // The peak is in KiB and the book in bytes: 48,000 KiB over a book of 49,152,000 bytes prints
    // 46.9 MiB and 1.00 bytes per archive byte.
    std::printf("  peak memory        %8.1f MiB  %.2f bytes per archive byte\n",
                double(peak_kib) / 1024, double(peak_kib) * 1024 / double(bytes.size()));
    // The goal is only printed; missing it does not change the exit code.
    return 0;
}
