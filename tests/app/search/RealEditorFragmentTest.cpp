// The match preview over the program's own text tab: the cases that depend on the real editor
// (loading, huge documents, its keys), built when the search area has the editor tab.

#ifdef QEL_FRAGMENT_EDITOR_WIDGET

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sys/time.h>

#include "editor/EditorWidget.h"
#include "editor/PluginManager.h"
#include "editor/platform/FileSystem.h"
#include "search/EditorFragmentEditor.h"
#include "search/SearchFragment.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/TempHome.h"
#include "tests/app/search/SearchPluginSupport.h"
#include "tests/editor/TempDir.h"

namespace qel_app {
namespace {

using editor::test::TempDir;

class RealEditorFragment : public ::testing::Test {
  protected:
    RealEditorFragment() : fragment_(plugins_) { fragment_.resize(600, 400); }

    QString write(const char* name, const std::string& bytes) {
        const auto path = dir_.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path.string());
    }
    FragmentRequest request(const QString& path, int line, QList<MatchRange> ranges,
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
        return fragment_.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QToolButton* button(const char* name) const {
        return fragment_.findChild<QToolButton*>(QString::fromLatin1(name));
    }
    EditorWidget* editor() const {
        return static_cast<EditorFragmentEditor*>(fragment_.editor_widget())->widget();
    }

    test::TempHome home_;
    TempDir dir_;
    editor::PluginManager plugins_;
    SearchFragment fragment_;
};

TEST_F(RealEditorFragment, HeaderRowsMatchesAndReloads) {
    const QString path = write("a.txt", "foo one\nfoo foo foo\nfoo\n");
    fragment_.show_match(request(path, -1, {}));
    EXPECT_EQ(0, fragment_.page());
    EXPECT_EQ(QStringLiteral("1:1"), label("position"));
    EXPECT_EQ(QString(), label("count"));
    EXPECT_FALSE(button("next")->isEnabled());

    fragment_.show_match(request(path, 1, {{0, 3}, {4, 3}, {8, 3}}));
    EXPECT_EQ(QStringLiteral("1 of 3"), label("count"));
    for (int i = 0; i < 3; ++i) button("next")->click();
    EXPECT_EQ(QStringLiteral("1 of 3"), label("count"));
    button("prev")->click();
    EXPECT_EQ(QStringLiteral("3 of 3"), label("count"));

    fragment_.show_match(request(path, 2, {{0, 3}}));
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
    EXPECT_FALSE(button("prev")->isEnabled());

    // Touched after the search: reloaded and searched again with the query.
    const FragmentRequest stale = request(path, 1, {{0, 3}});
    write("a.txt", "foo one\nxx foo\nfoo\n");
    struct timeval times[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(0, utimes(path.toLocal8Bit().constData(), times));
    fragment_.show_match(stale);
    EXPECT_EQ(QStringLiteral("2:4"), label("position"));
    EXPECT_EQ(QStringLiteral("1 of 1"), label("count"));
}

TEST_F(RealEditorFragment, ExtractedDocumentsReplaceEachOtherAndOpenAtNoLine) {
    ASSERT_NE(nullptr, test::load_search_fixture(plugins_, "fixture_search_frt"));
    const QString log = QString::fromStdString((dir_.path() / "log.txt").string());
    write("log.txt", "");
    const QString slow = write("slow.frt", "<!--log:" + log.toStdString() + "--><p>slow</p>");
    const QString quick = write("quick.frt", "<!--plain-->quick foo");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    fragment_.show_match(request(quick, 0, {{18, 3}}, true));
    QTRY_COMPARE(label("count"), QStringLiteral("1 of 1"));
    QSignalSpy open(&fragment_, &SearchFragment::openRequested);
    button("open")->click();
    EXPECT_EQ(QVariantList({quick, -1, 0}), open.first());

    write("log.txt", "");
    fragment_.show_match(request(slow, 0, {{0, 4}}, true));
    fragment_.clear();
    QTRY_VERIFY(!fragment_.extracting());
    QApplication::processEvents();
    EXPECT_EQ(2, fragment_.page());
}

TEST_F(RealEditorFragment, EditingKeysLeaveTheFileAsItWas) {
    const QString path = write("keep.txt", "foo bar\nsecond line\n");
    const QString copy = write("copy.txt", "foo bar\nsecond line\n");
    fragment_.show_match(request(path, 0, {{0, 3}}));
    fragment_.show();
    QWidget* focus = editor()->focusProxy() ? editor()->focusProxy() : editor();
    focus->setFocus();
    for (const auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
                           QKeySequence::Redo, QKeySequence::Delete})
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : focus, key);
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : focus, "typed");
    EXPECT_EQ(0, QProcess::execute("cmp", {path, copy}));
}

TEST_F(RealEditorFragment, AUserScrollInAHugeDocumentKeepsTheView) {
    // 1 GiB of short lines with the match near the end.
    const auto path = dir_.path() / "huge.txt";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        for (int i = 0; i < 65536; ++i) block += "abcdefghijklmno\n";
        for (int i = 0; i < 1024; ++i) out << block;
        out << "foo\n";
    }
    const QString name = QString::fromStdString(path.string());
    const int last = 1024 * 65536;
    fragment_.show();
    fragment_.show_match(request(name, last, {{0, 3}}));
    ASSERT_EQ(0, fragment_.page());
    QScrollBar* bar = editor()->findChild<QScrollBar*>();
    ASSERT_NE(nullptr, bar);
    // The user scrolls away with the wheel before the index is complete.
    QWidget* surface = QApplication::widgetAt(editor()->mapToGlobal(editor()->rect().center()));
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, 1200), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface ? surface : editor(), &wheel);
    QApplication::processEvents();
    const int where = bar->value();
    QSignalSpy finished(editor(), &EditorWidget::indexFinalized);
    ASSERT_TRUE(finished.wait(60000));
    QApplication::processEvents();
    EXPECT_EQ(where, bar->value());
}

}  // namespace
}  // namespace qel_app

#endif
