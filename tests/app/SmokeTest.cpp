/*
 * Runs the built program as a child process with --version and checks its exit and its exact
 * output.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

TEST(AppSmoke, VersionPrintsNameAndVersionHeadless) {
    QProcess qel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    qel.setProcessEnvironment(env);
    qel.start(QString::fromUtf8(QEL_BINARY), {"--version"});
    ASSERT_TRUE(qel.waitForFinished(30000));
    // The exit code has a meaning just after a normal exit.
    EXPECT_EQ(QProcess::NormalExit, qel.exitStatus());
    EXPECT_EQ(0, qel.exitCode());
    const QString out = QString::fromUtf8(qel.readAllStandardOutput()).trimmed();
    EXPECT_EQ(QString("Qel ") + QEL_VERSION, out);
}
