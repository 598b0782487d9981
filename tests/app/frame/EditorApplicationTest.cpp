#include <gtest/gtest.h>

#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "app/frame/EditorApplication.h"

using qel_app::EditorApplication;

namespace {

void post_open(const QString& file) {
    QFileOpenEvent event(file);
    QCoreApplication::sendEvent(qApp, &event);
}

void post_open(const QUrl& url) {
    QFileOpenEvent event(url);
    QCoreApplication::sendEvent(qApp, &event);
}

}  // namespace

// The application object is shared by all tests and becomes ready once, so one test walks the
// whole life: queued before mark_ready, then bursts afterwards.
TEST(EditorApplication, FileOpenBurstsBeforeAndAfterReady) {
    auto* app = qobject_cast<EditorApplication*>(qApp);
    ASSERT_NE(nullptr, app);
    QSignalSpy spy(app, &EditorApplication::filesOpenRequested);

    post_open(QStringLiteral("/tmp/a.txt"));
    post_open(QUrl::fromLocalFile(QStringLiteral("/tmp/b c.txt")));
    post_open(QString());  // neither a file nor a local URL: ignored
    post_open(QUrl(QStringLiteral("https://example.org/x")));
    QCoreApplication::processEvents();
    EXPECT_EQ(0, spy.count());

    app->mark_ready();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ((QStringList{"/tmp/a.txt", "/tmp/b c.txt"}), spy.takeFirst().at(0).toStringList());

    // Two events before the zero-delay timer runs leave together.
    post_open(QStringLiteral("/tmp/c"));
    post_open(QStringLiteral("/tmp/d"));
    EXPECT_EQ(0, spy.count());
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ((QStringList{"/tmp/c", "/tmp/d"}), spy.takeFirst().at(0).toStringList());

    post_open(QStringLiteral("/tmp/e"));
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(QStringList{"/tmp/e"}, spy.takeFirst().at(0).toStringList());

    post_open(QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(0, spy.count());
}
