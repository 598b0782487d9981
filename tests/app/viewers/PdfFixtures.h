#pragma once

// The PDF tab's fixtures, written once per test program by pdf_fixtures.py, and the helpers that
// wait for a view to show its pages.

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {

inline QString pdf_fixture(const char* name) {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        const QString script = QStringLiteral(QEL_TEST_DATA "/../app/viewers/pdf_fixtures.py");
        if (!run_tool(QStringLiteral("/usr/bin/python3"), {script, d->path()})) d.reset();
        return d;
    }();
    return dir ? dir->filePath(QString::fromLatin1(name)) : QString();
}

inline std::wstring wpath(const QString& path) {
    return path.toStdWString();
}

// True for a pixel of a glyph drawn in black, under the overlay or not.
inline bool dark(QRgb c) {
    return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 140;
}

}  // namespace qel_app::test
