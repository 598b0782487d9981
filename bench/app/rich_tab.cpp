// The rich tab through the real plug-ins, offscreen:
// - open to the first painted page of the packaging guide (goal 300 ms) and of a generated 50 MB,
//   2,000-chapter EPUB (goal 500 ms), with the longest stall of the event loop while the rest of
//   the book is laid out (goal under 50 ms), beside `pandoc -f epub -t plain` of the same book;
// - the save of that book against `zip -6 -X -r` of its unpacked tree (goal within 3x);
// - typing in a 5 MB book until the word count is shown (goal median 16 ms, p99 50 ms);
// - a recovery snapshot of a 10 MB RTF after an edit (goal 100 ms).
// The packaging guide comes from scripts/fetch-test-data.sh; QEL_BENCH_RICH_CHAPTERS sets the
// generated book's chapter count, QEL_BENCH_RICH_ONLY one part (guide, book, typing, recovery).

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "editor/PluginManager.h"

namespace {

using qel_app::PluginRichCodec;
using qel_app::RichEditorWidget;

// Nearest-rank pick without interpolation: the index is p times the count, cut down to a whole
// number and held to the last element. Three values at 0.5 give index 1, the middle one; 200
// values at 0.99 give index 198, the second largest. At least one value is required, since there
// is no result for an empty list. The vector is taken by value, so sorting leaves the caller's
// order alone.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// An EPUB of `chapters` chapters with `paragraphs` paragraphs each and `pictures` incompressible
// JPEG-named pictures of 480 KiB, written both packed (`book`) and unpacked (`tree`).
bool make_epub(const std::string& tree, const std::string& book, int chapters, int paragraphs,
               int pictures) {
    // The script collects all entries in one list, then writes each to the tree and to the
    // archive, so both hold the same bytes. The mimetype entry comes first and is stored
    // uncompressed, as the EPUB container format asks. The package file comes last because its
    // manifest and spine are gathered while the pictures and chapters are made. Pictures appear in
    // the manifest only; no chapter shows them, so they add bulk to the book but nothing to its
    // pages.
    const std::string script =
        "import os, sys, zipfile\n"
        "tree, book = sys.argv[1], sys.argv[2]\n"
        "chapters, paragraphs, n = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])\n"
        "files = [('mimetype', b'application/epub+zip'), ('META-INF/container.xml', "
        "b'<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" "
        "media-type=\"application/oebps-package+xml\"/></rootfiles></container>')]\n"
        "manifest, spine = [], []\n"
        "for i in range(n):\n"
        "    files.append(('OEBPS/images/p%d.jpg' % i, os.urandom(480 << 10)))\n"
        "    manifest.append('<item id=\"p%d\" href=\"images/p%d.jpg\" media-type=\"image/jpeg\"/>'"
        " % (i, i))\n"
        "for c in range(chapters):\n"
        "    body = ''.join('<p>Paragraph %d of chapter %d with some words to wrap.</p>' % (k, c)"
        " for k in range(paragraphs))\n"
        "    files.append(('OEBPS/text/c%d.xhtml' % c, ('<?xml version=\"1.0\"?><html "
        "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body>' + body + "
        "'</body></html>').encode()))\n"
        "    manifest.append('<item id=\"c%d\" href=\"text/c%d.xhtml\" "
        "media-type=\"application/xhtml+xml\"/>' % (c, c))\n"
        "    spine.append('<itemref idref=\"c%d\"/>' % c)\n"
        "files.append(('OEBPS/content.opf', ('<?xml version=\"1.0\"?><package "
        "xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\"><metadata "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">b</dc:identifier>"
        "<dc:title>B</dc:title><dc:language>en</dc:language></metadata><manifest>' + "
        "''.join(manifest) + '</manifest><spine>' + ''.join(spine) + "
        "'</spine></package>').encode()))\n"
        "with zipfile.ZipFile(book, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, data in files:\n"
        "        p = os.path.join(tree, name)\n"
        "        os.makedirs(os.path.dirname(p), exist_ok=True)\n"
        "        open(p, 'wb').write(data)\n"
        "        z.writestr(name, data, zipfile.ZIP_STORED if name == 'mimetype' else "
        "zipfile.ZIP_DEFLATED)\n";
    const std::string script_path = book + ".py";
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the script before python3 reads it.
    std::ofstream(script_path) << script;
    const std::string command = "python3 " + script_path + " " + tree + " " + book + " " +
                                std::to_string(chapters) + " " + std::to_string(paragraphs) + " " +
                                std::to_string(pictures);
    // An uncaught Python exception gives a non-zero exit status, so a failed write in the script
    // comes back as false.
    return std::system(command.c_str()) == 0;
}

// An RTF of about `mib` MiB: paragraphs of text around one large hex picture.
bool make_rtf(const std::string& path, int mib) {
    // Backslashes are unescaped twice, by C++ and then by Python: four here become one in the RTF.
    // The picture takes mib << 19 random bytes because hex doubles them: for 10 that is 5,242,880
    // bytes and 10,485,760 digits, or 10 MiB. The 2,000 paragraphs add only a little more.
    const std::string script =
        "import os, sys\n"
        "path, mib = sys.argv[1], int(sys.argv[2])\n"
        "with open(path, 'w') as f:\n"
        "    f.write('{\\\\rtf1\\\\ansi\\\\deff0{\\\\fonttbl{\\\\f0 Times;}}\\n')\n"
        "    for i in range(2000):\n"
        "        f.write('\\\\pard Paragraph %d of the report with a few words.\\\\par\\n' % i)\n"
        "    f.write('{\\\\pict\\\\pngblip\\\\picw100\\\\pich100 ')\n"
        "    f.write(os.urandom(mib << 19).hex())\n"
        "    f.write('}\\\\par\\n}')\n";
    const std::string script_path = path + ".py";
    std::ofstream(script_path) << script;
    return std::system(("python3 " + script_path + " " + path + " " + std::to_string(mib)).c_str()) ==
           0;
}

// Times in milliseconds, both counted from just before the load. The two values of -1 remain when
// the load fails, which tells a failure from a very fast open.
struct OpenFigures {
    double first_paint_ms = -1;
    double loaded_ms = -1;
    double longest_stall_ms = 0;
};

// Load to the first painted page, then the rest of the book with the longest gap between turns.
OpenFigures open_book(PluginRichCodec& codec, editor::PluginManager& plugins,
                      const QString& path) {
    OpenFigures f;
    // A new tab for each call, so repeated runs don't start with a document already in the widget;
    // the codec and the plug-in manager are shared between runs.
    RichEditorWidget tab(&codec, plugins, nullptr);
    tab.resize(1100, 800);
    tab.show();
    // Lets the paint of the still empty window go by before the probe is installed; otherwise that
    // paint could be taken for the first page.
    QCoreApplication::processEvents();
    qel_bench::PaintProbe probe;
    tab.page()->viewport()->installEventFilter(&probe);
    QElapsedTimer timer;
    timer.start();
    // The clock is already running, so the time spent inside load() is part of both figures. The
    // wait that follows gives up after 60 seconds, and a page that never paints then shows as
    // about 60,000 ms.
    if (!tab.load(path.toStdWString())) return f;
    while (!probe.painted && timer.elapsed() < 60000) QCoreApplication::processEvents();
    f.first_paint_ms = double(timer.nsecsElapsed()) / 1e6;
    // Stalls are measured from the first paint on; the time before it is covered by first_paint_ms
    // alone.
    QElapsedTimer turn;
    turn.start();
    QTimer beat;
    // A zero interval makes the timer fire whenever the event loop comes round, so the gap between
    // two timeouts is the time the loop was held up. A piece of layout that blocks for 70 ms shows
    // up as a gap of at least 70 ms. If the book is already whole at the first paint, the loop
    // below doesn't run and the stall stays 0.
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        f.longest_stall_ms = std::max(f.longest_stall_ms, double(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    });
    beat.start();
    while (tab.loading()) QCoreApplication::processEvents();
    beat.stop();
    f.loaded_ms = double(timer.nsecsElapsed()) / 1e6;
    return f;
}

// Gives -1 both when pandoc is absent and when the command reports a negative time, so the caller
// prints -1.0 ms instead of stopping. The time covers the whole process, start-up included.
double pandoc_ms(const std::string& book) {
    if (!bench::have_tool("pandoc")) return -1;
    const double s = bench::seconds_of_command("pandoc -f epub -t plain -o /dev/null " + book);
    return s < 0 ? -1 : s * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    if (!bench::have_tool("python3") || !bench::have_tool("zip")) {
        std::printf("needs python3 and zip\n");
        return 1;
    }
    // Declared before the codecs and the tabs that use it, so it is destroyed after them.
    editor::PluginManager plugins;
    const std::string dir = QFileInfo(QEL_BINARY).absolutePath().toStdString() + "/plugins";
    const auto* epub = plugins.load(dir + "/libcodec_epub.so");
    const auto* rtf = plugins.load(dir + "/libcodec_rtf.so");
    // Both plug-ins are required even when only one part is selected.
    if (epub == nullptr || rtf == nullptr) {
        std::printf("needs the EPUB and RTF plug-ins beside the program\n");
        return 1;
    }
    PluginRichCodec epub_codec(epub, "epub");
    PluginRichCodec rtf_codec(rtf, "rtf");
    std::printf("(machine shared with other builds: figures are noisy)\n");
    bench::ScratchDir scratch;
    const QString only = qEnvironmentVariable("QEL_BENCH_RICH_ONLY");
    // An unset or empty variable runs all four parts. Otherwise the name must match exactly, case
    // included; an unknown name runs none of them and the program still ends with 0.
    auto part = [&](const char* name) { return only.isEmpty() || only == QLatin1String(name); };

    // 1. The packaging guide.
    const char* cache_env = std::getenv("QEL_TEST_DATA_CACHE");
    // An empty variable counts as unset and falls back to the cache directory under the home
    // directory.
    const std::string cache = cache_env != nullptr && *cache_env != '\0'
                                  ? std::string(cache_env)
                                  : std::string(std::getenv("HOME")) + "/.cache/qel-test-data";
    const std::string guide =
        cache + "/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub";
    // The empty branch keeps a part that wasn't selected silent, apart from the message for a
    // guide that was selected but not fetched.
    if (!part("guide")) {
    } else if (QFileInfo::exists(QString::fromStdString(guide))) {
        std::vector<double> paints;
        OpenFigures last;
        for (int i = 0; i < 3; ++i) {
            // Only the first paint is a median of the three runs; the whole-book time and the
            // stall printed below are those of the last run.
            last = open_book(epub_codec, plugins, QString::fromStdString(guide));
            paints.push_back(last.first_paint_ms);
        }
        std::printf("packaging guide: first painted page %.1f ms (median of 3; goal 300 ms), "
                    "whole book %.1f ms, longest stall %.1f ms; pandoc -f epub -t plain %.1f ms\n",
                    percentile(paints, 0.5), last.loaded_ms, last.longest_stall_ms,
                    pandoc_ms(guide));
    } else {
        std::printf("packaging guide: skipped, run scripts/fetch-test-data.sh\n");
    }

    // 2. The generated book: open, then save against zip of its tree.
    const int chapters = int(bench::env_size("QEL_BENCH_RICH_CHAPTERS", 2000));
    if (part("book")) {
    const std::string tree = (scratch.path() / "tree").string();
    const std::string book = (scratch.path() / "book.epub").string();
    // 100 pictures of 480 KiB make about 46.9 MiB, nearly all of the book's size. Changing the
    // chapter count therefore changes the layout work far more than the file size.
    if (!make_epub(tree, book, chapters, 20, 100)) return 1;
    const double book_mib = double(QFileInfo(QString::fromStdString(book)).size()) / (1 << 20);
    const OpenFigures big = open_book(epub_codec, plugins, QString::fromStdString(book));
    std::printf("%d-chapter book of %.1f MiB: first painted page %.1f ms (goal 500 ms), whole "
                "book %.1f ms, longest stall %.1f ms (goal < 50 ms); pandoc -f epub -t plain "
                "%.1f ms\n",
                chapters, book_mib, big.first_paint_ms, big.loaded_ms, big.longest_stall_ms,
                pandoc_ms(book));
    {
        // A second tab, loaded to the end before anything is timed, because open_book() destroys
        // its own tab on return.
        RichEditorWidget tab(&epub_codec, plugins, nullptr);
        if (!tab.load(QString::fromStdString(book).toStdWString())) return 1;
        while (tab.loading()) QCoreApplication::processEvents();
        // A cursor made from a document stands at position 0, so this edits the very start of the
        // book and the saves are of a changed document.
        QTextCursor(tab.document()).insertText("edited ");
        std::vector<double> saves;
        for (int i = 0; i < 3; ++i) {
            // Each save gets its own file name, so no run writes over the result of the one
            // before.
            const std::string target = (scratch.path() / ("saved" + std::to_string(i) + ".epub"))
                                           .string();
            const double s = bench::seconds_of(
                [&] { tab.save_to(QString::fromStdString(target).toStdWString()); });
            saves.push_back(s * 1000);
        }
        // Run once, unlike the saves, and its time includes starting the shell and zip. The
        // archive is written beside the tree, not in it, so zip doesn't pack its own output.
        const double zip_s = bench::seconds_of_command("cd " + tree + " && zip -6 -X -r -q " +
                                                       (scratch.path() / "zip.zip").string() +
                                                       " .");
        const double ours = percentile(saves, 0.5);
        std::printf("save of that book: %.1f ms (median of 3); zip -6 -X -r of its tree %.1f ms; "
                    "ratio %.2f (goal <= 3)\n",
                    ours, zip_s * 1000, ours / (zip_s * 1000));
    }
    }

    // 3. Typing in a 5 MB book until the word count is shown.
    if (part("typing")) {
        const std::string tree5 = (scratch.path() / "tree5").string();
        const std::string book5 = (scratch.path() / "book5.epub").string();
        // 400 chapters of 220 paragraphs are 88,000 paragraphs of some 53 characters, about 4.7
        // million in all. With no pictures, the size is all text that has to be laid out and
        // counted.
        if (!make_epub(tree5, book5, 400, 220, 0)) return 1;
        RichEditorWidget tab(&epub_codec, plugins, nullptr);
        tab.resize(1100, 800);
        tab.show();
        if (!tab.load(QString::fromStdString(book5).toStdWString())) return 1;
        while (tab.loading()) QCoreApplication::processEvents();
        const qint64 chars = tab.document()->characterCount();
        int shown = 0;
        // Only the arrival of the signal matters here, not the count it carries.
        QObject::connect(&tab, &RichEditorWidget::wordCountChanged, [&](int) { ++shown; });
        tab.page()->setFocus();
        // Near the start Qt's layout moves every later paragraph on each key (it has no early
        // stop); in the last one there is none to move.
        for (const bool at_end : {false, true}) {
            // Block numbers start at 0, so 2 is the third paragraph. Either way the cursor stands
            // at the start of its block, and the letters go in before the existing text.
            QTextCursor cursor(at_end ? tab.document()->lastBlock()
                                      : tab.document()->findBlockByNumber(2));
            tab.page()->setTextCursor(cursor);
            // Work left over from moving the cursor is done here, so that the first key isn't
            // charged for it.
            QCoreApplication::processEvents();
            std::vector<double> keys, presses;
            for (int i = 0; i < 200; ++i) {
                // Read before the key is sent, so a signal raised during the key event itself also
                // ends the wait below. That wait has no time limit: it relies on a
                // wordCountChanged after each key, though the letters only lengthen one word and
                // leave the number of words as it was.
                const int before = shown;
                QElapsedTimer timer;
                timer.start();
                // Runs through a to z and starts again: i = 25 gives z, i = 26 gives a. Qt's
                // letter key codes are consecutive too, so key and text agree.
                const QString letter(QChar(u'a' + i % 26));
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, letter);
                // sendEvent() delivers the event before it returns, so the time stored in presses
                // covers the handling of press and release but not work put off to the event loop.
                QCoreApplication::sendEvent(tab.page(), &press);
                QCoreApplication::sendEvent(tab.page(), &release);
                presses.push_back(double(timer.nsecsElapsed()) / 1e6);
                while (shown == before) QCoreApplication::processEvents();
                // Same clock as presses, so each value here includes the key event's own time and
                // is never smaller than it.
                keys.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            std::printf("typing in a book of %.1f M characters (%s), key to word count shown: "
                        "median %.2f ms (goal 16), p99 %.2f ms (goal 50); of which the key event "
                        "itself (Qt's edit and layout): median %.2f ms\n",
                        double(chars) / 1e6, at_end ? "last paragraph" : "third paragraph",
                        percentile(keys, 0.5), percentile(keys, 0.99), percentile(presses, 0.5));
        }
        QElapsedTimer count;
        count.start();
        const int words = tab.word_count();
        std::printf("word count of the whole book with one paragraph changed: %.2f ms (%d words)\n",
                    double(count.nsecsElapsed()) / 1e6, words);
    }

    // 4. A recovery snapshot of a 10 MB RTF.
    if (part("recovery")) {
        const std::string rtf_path = (scratch.path() / "report.rtf").string();
        if (!make_rtf(rtf_path, 10)) return 1;
        RichEditorWidget tab(&rtf_codec, plugins, nullptr);
        if (!tab.load(QString::fromStdString(rtf_path).toStdWString())) return 1;
        while (tab.loading()) QCoreApplication::processEvents();
        // One edit before the five runs; nothing changes between them, so each snapshot is of the
        // same document.
        QTextCursor(tab.document()).insertText("typed ");
        std::vector<double> snaps;
        size_t blob = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            const qel_app::RecoverySnapshot s = tab.recovery_snapshot();
            // Taken while the snapshot is still alive, so the cost of freeing it at the end of the
            // turn isn't counted.
            snaps.push_back(double(timer.nsecsElapsed()) / 1e6);
            blob = s.patch.size();
        }
        std::printf("recovery snapshot of a %.1f MiB RTF: %.1f ms (median of 5; goal 100 ms), "
                    "blob %zu bytes\n",
                    double(QFileInfo(QString::fromStdString(rtf_path)).size()) / (1 << 20),
                    percentile(snaps, 0.5), blob);
    }
    // Missing a goal doesn't change the exit status; goals are only printed beside the figures. A
    // status of 1 means that a tool, a plug-in, a generated file or a load failed.
    return 0;
}
