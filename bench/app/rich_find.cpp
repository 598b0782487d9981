// The rich tab's find and toolbar, offscreen:
// - find-all of a rare and of a common word in a generated 20 MB book, beside
//   `grep -o -F <word> | wc -l` over the book's plain text in the same run (rare word goal 200 ms);
// - the toolbar's sync per cursor move through a formatted document (goal 1 ms);
// - Replace All of 10,000 matches with the highlights on, to the next painted frame (goal 1 s).
// QEL_BENCH_RICH_FIND_MB sets the book's size in MiB, QEL_BENCH_RICH_FIND_ONLY one part (find,
// sync, replace).

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/editor/FindBar.h"
#include "app/rich/PaperTextEdit.h"
#include "app/rich/RichEditorWidget.h"
#include "editor/PluginManager.h"

namespace {

using qel_app::RichEditorWidget;

// Goes through nanoseconds because elapsed() counts whole milliseconds, which would show a cursor
// move under 1 ms as 0.
double ms_since(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Paragraphs of words drawn from a small vocabulary; "quokka" is set in 25 places.
std::string make_book(size_t bytes) {
    // "maintainer" is one of these 28 words and so turns up about once in 28, which makes it the
    // common word. "quokka" is not among them, so its count depends on the insertions below alone.
    static const char* const words[] = {
        "the",     "package", "source", "build",   "upload",  "maintainer", "version",
        "archive", "patch",   "debian", "changes", "control", "rules",      "binary",
        "release", "tree",    "of",     "and",     "to",      "in",         "a",
        "with",    "for",     "is",     "on",      "that",    "by",         "this"};
    // A fixed seed, so repeated runs with the same standard library search the same text.
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    std::string text;
    text.reserve(bytes + 256);
    const size_t rare_every = bytes / 25;
    // Starting at half a gap keeps the last insertion away from the end. For 20 MiB the gap is
    // 838,860 bytes: the first falls near 419,430, the 25th near 20,552,070, and a 26th would need
    // 21,390,930, beyond the book.
    size_t next_rare = rare_every / 2;
    while (text.size() < bytes) {
        const int n = 40 + int(random() % 60);
        for (int i = 0; i < n; ++i) {
            // Checked between words, so the rare word never splits another one.
            if (text.size() >= next_rare) {
                text += "quokka ";
                next_rare += rare_every;
            }
            text += words[pick(random)];
            text += ' ';
        }
        // Replaces the trailing space, so a paragraph of 40 to 99 words ends in a newline, which
        // setPlainText turns into a new block.
        text.back() = '\n';
    }
    return text;
}

// With -o grep prints one line per match, so wc counts matches and not matching lines. No match
// gives 0, since wc still prints a number; -1 means that the pipe could not be opened or no number
// was read.
long grep_count(const std::string& file, const char* word) {
    const std::string command = "grep -o -F " + std::string(word) + " " + file + " | wc -l";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long count = -1;
    if (std::fscanf(pipe, "%ld", &count) != 1) count = -1;
    pclose(pipe);
    return count;
}

void settle() {
    // Handling events can post new ones, such as a repaint after a layout; the further passes pick
    // those up.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    // Declared before the tabs that receive it, so it is destroyed after them.
    editor::PluginManager plugins;
    std::printf("(machine shared with other builds: figures are noisy)\n");
    bench::ScratchDir scratch;
    const QString only = qEnvironmentVariable("QEL_BENCH_RICH_FIND_ONLY");
    // An empty variable selects all three parts, otherwise only the part whose name matches
    // exactly.
    auto part = [&](const char* name) { return only.isEmpty() || only == QLatin1String(name); };

    // 1. Find-all in a 20 MB book.
    if (part("find")) {
        const size_t mib = bench::env_size("QEL_BENCH_RICH_FIND_MB", 20);
        const std::string text = make_book(mib << 20);
        const std::string file = (scratch.path() / "book.txt").string();
        // The temporary stream is closed at the end of this statement, so grep later finds the
        // complete file.
        std::ofstream(file, std::ios::binary) << text;
        RichEditorWidget tab(nullptr, plugins, nullptr);
        tab.resize(1100, 800);
        tab.document()->setPlainText(QString::fromStdString(text));
        tab.show();
        settle();
        tab.show_find_bar(0);
        for (const char* word : {"quokka", "maintainer"}) {
            std::vector<double> runs;
            size_t found = 0;
            for (int i = 0; i < 3; ++i) {
                // Cleared outside the timing, so each timed call goes from an empty needle to the
                // word instead of setting the word already there.
                tab.find_bar()->set_needle(QString());
                QElapsedTimer t;
                t.start();
                tab.find_bar()->set_needle(QString::fromLatin1(word));
                runs.push_back(ms_since(t));
                // Read straight after the call with no event loop in between, so the count and the
                // time both describe what set_needle did before returning.
                found = tab.find_matches().size();
            }
            QElapsedTimer g;
            g.start();
            // The time includes starting the shell, grep and wc, which weighs on the ratio most
            // when the book is small.
            const long grep = grep_count(file, word);
            const double grep_ms = ms_since(g);
            const double ours = bench::percentile(runs, 0.5);
            std::printf(
                "find all \"%s\" in %zu MiB: %.1f ms (median of 3), %zu matches; "
                "grep -o -F | wc -l %.1f ms, %ld matches; ratio %.1f%s\n",
                word, mib, ours, found, grep_ms, grep, ours / grep_ms,
                std::string(word) == "quokka" ? " (goal 200 ms)" : "");
        }
        tab.close_find();
    }

    // 2. Toolbar sync per cursor move.
    if (part("sync")) {
        RichEditorWidget tab(nullptr, plugins, nullptr);
        tab.resize(1100, 800);
        QString html;
        // Headings, centred text, four character formats and lists follow each other closely, so
        // steps of three characters often land in a different format.
        for (int i = 0; i < 400; ++i)
            html += QStringLiteral(
                        "<h2>Part %1</h2><p align='center'>Some <b>bold</b> and "
                        "<i>italic</i> words <u>underlined</u> or <s>struck</s>.</p>"
                        "<ul><li>first item</li><li>second item</li></ul>")
                        .arg(i);
        tab.document()->setHtml(html);
        tab.show();
        settle();
        std::vector<double> moves;
        QTextCursor cursor(tab.document());
        // characterCount includes the final paragraph separator, so the last valid cursor position
        // is one less than the count.
        const int end = tab.document()->characterCount() - 1;
        for (int pos = 0; pos < end && moves.size() < 10000; pos += 3) {
            cursor.setPosition(pos);
            QElapsedTimer t;
            t.start();
            // Only this call is timed: moving the separate cursor before it does not touch the
            // page. No events are processed here, so a repaint it asks for is not in the figure.
            tab.page()->setTextCursor(cursor);
            moves.push_back(ms_since(t));
        }
        std::printf(
            "toolbar sync per cursor move: median %.3f ms, p99 %.3f ms over %zu moves "
            "(goal 1 ms)\n",
            bench::percentile(moves, 0.5), bench::percentile(moves, 0.99), moves.size());
    }

    // 3. Replace All of 10,000 matches, highlights on.
    if (part("replace")) {
        RichEditorWidget tab(nullptr, plugins, nullptr);
        tab.resize(1100, 800);
        QString text;
        // Five "beta" per line over 2,000 lines give the 10,000 matches checked below.
        for (int i = 0; i < 2000; ++i)
            text += QStringLiteral("alpha beta gamma beta delta beta epsilon beta zeta beta\n");
        std::vector<double> runs;
        for (int round = 0; round < 3; ++round) {
            // The round before left its replacements in the document, so the text is put back
            // first.
            tab.document()->setPlainText(text);
            tab.show();
            settle();
            tab.show_find_bar(1);
            tab.find_bar()->set_needle(QStringLiteral("beta"));
            const size_t matches = tab.find_matches().size();
            // Another count would mean timing a different amount of work under the same label, so
            // the program stops with an error instead.
            if (matches != 10000) {
                std::printf("replace all: %zu matches, not 10,000\n", matches);
                return 1;
            }
            // The bar can hold several line edits; the "role" property tells which one takes the
            // replacement. It is filled in before the clock starts.
            for (auto* edit : tab.find_bar()->findChildren<QLineEdit*>())
                if (edit->property("role").toString() == "replace") edit->setText("BETA");
            QElapsedTimer t;
            t.start();
            tab.replace_all();
            // Inside the timing here, unlike the earlier calls, so that the repaint following the
            // replacement is counted.
            settle();
            runs.push_back(ms_since(t));
            tab.close_find();
        }
        std::printf(
            "replace all of 10,000 matches, highlights on: %.1f ms (median of 3; goal "
            "1 s)\n",
            bench::percentile(runs, 0.5));
    }
    return 0;
}
