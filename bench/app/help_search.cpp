// The help search as the help window drives it, over the shipped articles:
//   1. the first search in a language, which reads and converts its 36 articles into the corpus
//      (budget: 50 ms), timed once per language (each is a real first search in this process) and,
//      as a steadier figure, the median of 21 builds of the same corpus by the same functions;
//   2. later searches over the largest corpus (budget: 2 ms each, since they run on the GUI thread
//      as the user types): the median of several queries, from a two-letter one that hits
//      everywhere to a 200-character one, and the worst of them.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include "AppBenchSupport.h"
#include "HelpBenchSupport.h"
#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpSearch.h"

namespace {

using namespace qel_app::help;

volatile qsizetype sink = 0;

// The corpus as search_corpus builds it, without its cache.
QList<CorpusEntry> build_corpus(const QString& lang) {
    QList<CorpusEntry> corpus;
    for (const ContentsSection& section : contents(lang))
        for (const ContentsEntry& entry : section.entries)
            if (const std::optional<Article> article = load_article(lang, entry.slug))
                corpus.append(make_corpus_entry(
                    entry.slug, article->front_matter.title,
                    section.number + QStringLiteral(". ") + section.title, article->body));
    return corpus;
}

qsizetype corpus_chars(const QList<CorpusEntry>& corpus) {
    qsizetype n = 0;
    for (const CorpusEntry& e : corpus) n += e.text.size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    QString largest;
    qsizetype largest_chars = -1;
    for (const char* code : {"en", "ru", "es"}) {
        const QString lang = QString::fromLatin1(code);
        QElapsedTimer timer;
        timer.start();
        sink = sink + search(lang, QStringLiteral("qel")).size();
        const double first_us = double(timer.nsecsElapsed()) / 1000.0;
        const QList<CorpusEntry>& corpus = search_corpus(lang);
        std::printf("%s: %lld articles, %lld characters of text\n", code,
                    static_cast<long long>(corpus.size()),
                    static_cast<long long>(corpus_chars(corpus)));
        if (corpus.isEmpty()) {
            std::fprintf(stderr, "no help articles in %s\n", code);
            return 1;
        }
        const QByteArray label =
            QStringLiteral("first search in %1 (builds the corpus)").arg(lang).toUtf8();
        qel_bench::report_budget(label.constData(), first_us, 50000);
        const double build_us =
            qel_bench::median_us(21, 1, [&] { sink = sink + build_corpus(lang).size(); });
        const QByteArray label2 =
            QStringLiteral("  corpus build of %1, median of 21").arg(lang).toUtf8();
        qel_bench::report_budget(label2.constData(), build_us, 50000);
        if (corpus_chars(corpus) > largest_chars) {
            largest_chars = corpus_chars(corpus);
            largest = lang;
        }
    }

    const QList<CorpusEntry>& corpus = search_corpus(largest);
    const QStringList queries = {qel_bench::most_common_pairs(corpus, 1).front(), QStringLiteral("Qel"),
                                 QStringLiteral("zqxj"), corpus.first().text.left(200)};
    double worst = 0;
    for (const QString& q : queries) {
        const double us =
            qel_bench::median_us(31, 20, [&] { sink = sink + search(largest, q).size(); });
        std::printf("  query of %3lld characters: %3lld hits, %8.1f us\n",
                    static_cast<long long>(q.size()),
                    static_cast<long long>(search(largest, q).size()), us);
        worst = std::max(worst, us);
    }
    const QByteArray label =
        QStringLiteral("later search in %1, worst query").arg(largest).toUtf8();
    qel_bench::report_budget(label.constData(), worst, 2000);
    return 0;
}
