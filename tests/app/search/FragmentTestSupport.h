#pragma once

// What the match preview's tests share: a folder for the files the preview shows, the request
// the result list would send for a row of them, and the preview's labels and buttons by name.

#include <QLabel>
#include <QList>
#include <QString>
#include <QToolButton>

#include <fstream>
#include <string>
#include <utility>

#include "app/search/SearchFragment.h"
#include "editor/PluginManager.h"
#include "editor/platform/FileSystem.h"
#include "tests/editor/TempDir.h"

namespace qel_app::test {

// `Base` is the test's gtest base; the fixture gives the preview under test.
template <typename Base>
class FragmentFixture : public Base {
  protected:
    virtual const SearchFragment& fragment() const = 0;

    QString write(const char* name, const std::string& bytes) const {
        const auto path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path.string());
    }
    // A row's request, with the file's size and time as the search saw them.
    static FragmentRequest request(const QString& path, int line, QList<MatchRange> ranges,
                                   bool extracted = false) {
        FragmentRequest r;
        r.path = path;
        r.line = line;
        r.ranges = std::move(ranges);
        r.extracted = extracted;
        r.query = QStringLiteral("foo");
        if (const auto info = editor::platform::file_info(path.toStdString())) {
            r.size = qint64(info->size);
            r.modified_ms = info->modified.unix_ms();
        }
        return r;
    }
    QString label(const char* name) const {
        return fragment().template findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QToolButton* button(const char* name) const {
        return fragment().template findChild<QToolButton*>(QString::fromLatin1(name));
    }

    editor::test::TempDir dir_;
    editor::PluginManager plugins_;
};

}  // namespace qel_app::test
