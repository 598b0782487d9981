#pragma once

#include <QString>
#include <QStringList>

namespace qel_app {

// The searches and replacements of every find bar, newest first, kept in memory only for the life
// of the process. GUI thread only.
class FindHistory {
  public:
    static constexpr int kMaxEntries = 64;

    static const QStringList& searches();
    static const QStringList& replacements();
    // An empty text is ignored; an equal entry moves to the front.
    static void add_search(const QString& text);
    static void add_replacement(const QString& text);
    static void clear();

    // The rule both lists follow.
    static void add_to(QStringList& list, const QString& text);
};

}  // namespace qel_app
