// What the help benchmarks share: queries that hit nearly everywhere in a corpus.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/settings/help/HelpSearch.h"

namespace qel_bench {

// The `count` pairs of letters that occur most often in the corpus's normalised texts, most first.
inline QStringList most_common_pairs(const QList<qel_app::help::CorpusEntry>& corpus, int count) {
    QHash<QString, int> counts;
    for (const auto& e : corpus)
        for (qsizetype i = 0; i + 1 < e.norm_text.size(); ++i)
            if (e.norm_text[i].isLetter() && e.norm_text[i + 1].isLetter())
                ++counts[e.norm_text.mid(i, 2)];
    std::vector<std::pair<int, QString>> ranked;
    for (auto it = counts.begin(); it != counts.end(); ++it) ranked.emplace_back(-it.value(), it.key());
    std::sort(ranked.begin(), ranked.end());
    QStringList out;
    for (const auto& [minus_count, pair] : ranked) {
        if (out.size() == count) break;
        out << pair;
    }
    // A corpus without letters still gives queries.
    for (const QString& fill : {QStringLiteral("ab"), QStringLiteral("cd")})
        if (out.size() < count) out << fill;
    return out;
}

}  // namespace qel_bench
