/*
 * Overloads of PrintTo in the global namespace, where Qt's types live by default, so GoogleTest
 * finds them by argument-dependent lookup; the list printer reuses the string one for its items.
 */
#pragma once

// Lets GoogleTest print Qt strings in failure messages as text.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << '}';
}

inline void PrintTo(const QUrl& url, std::ostream* os) {
    *os << "QUrl(" << url.toString().toStdString() << ')';
}
