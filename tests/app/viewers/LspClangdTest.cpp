// The manager over the build's clangd plug-in and Debian's clangd, on a two-file CMake project
// with its compilation database: an error reported where `clangd --check` puts it, delivered on
// the GUI thread; the fix clears it; a stop leaves no clangd behind.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <vector>

#include "app/viewers/LspManager.h"
#include "editor/PluginManager.h"
#include "tests/app/window/XvfbSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {
namespace {

// The clangd processes that are children of this one.
QList<qint64> clangd_children() {
    QList<qint64> found;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat("/proc/" + entry + "/stat");
        // A process may end between the listing and this open, in which case its entry is simply
        // skipped.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // "pid (comm) state ppid ..."
        const qsizetype close = line.lastIndexOf(')');
        // A process name may itself contain spaces and parentheses, so it is cut between the first
        // "(" and the last ")" rather than by splitting the line.
        const QString comm = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        // For "812 (clangd) S 700 ..." the part after the name is "S 700 ...", which puts the
        // parent's id at index 1. The prefix match also accepts names with a suffix, such as
        // clangd-14.
        const QStringList rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self && comm.startsWith("clangd")) found.append(pid);
    }
    return found;
}

// clangd writes its check report to standard error, so the channels are merged. The exit code is
// not returned: a program that fails to start yields an empty string, and callers test the outcome
// instead.
QString run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAll());
}

TEST(LspClangd, AnErrorWhereCheckPutsItOnTheGuiThreadAndTheFixClearsIt) {
    QEL_REQUIRE_TOOLS("clangd", "cmake");
    QTemporaryDir dir;
    const QString root = dir.path();
    const QByteArray broken =
        "int helper();\nint main() {\n    return helper() + missing_name;\n}\n";
    const QByteArray fixed = "int helper();\nint main() {\n    return helper();\n}\n";
    for (const auto& [name, text] :
         {std::pair{"CMakeLists.txt",
                    QByteArray("cmake_minimum_required(VERSION 3.16)\nproject(two CXX)\n"
                               "add_executable(two a.cpp b.cpp)\n")},
          std::pair{"a.cpp", broken},
          std::pair{"b.cpp", QByteArray("int helper() { return 1; }\n")}}) {
        QFile f(root + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    run("cmake", {"-S", ".", "-B", "build", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"}, root);
    ASSERT_TRUE(QFile::exists(root + "/build/compile_commands.json"));
    const QString a = root + "/a.cpp";
    const QString check =
        run("clangd", {"--check=" + a, "--compile-commands-dir=" + root + "/build"}, root);
    const QRegularExpressionMatch line =
        QRegularExpression(R"(E\[[^\]]*\].*Line (\d+):)").match(check);
    ASSERT_TRUE(line.hasMatch()) << check.toStdString();
    // The check prints lines counted from 1 and the editor's diagnostics count from 0. The unknown
    // name is on the third line of the broken text, so 3 becomes 2.
    const uint64_t error_line = line.captured(1).toULongLong() - 1;

    // Declared before the manager so that it is destroyed after it: the plug-in's library must
    // stay loaded while the manager may still call into it.
    editor::PluginManager host;
    ASSERT_NE(nullptr, host.load(std::filesystem::path(QEL_BUILT_PLUGIN_DIR) / "liblsp_cpp.so"));
    auto manager = std::make_unique<LspManager>();
    std::vector<std::vector<EditorDiagnostic>> for_a;
    bool all_on_gui = true;
    QObject::connect(
        manager.get(), &LspManager::diagnosticsReady, manager.get(),
        [&](const QString& path, const std::vector<EditorDiagnostic>& d) {
            all_on_gui = all_on_gui && QThread::currentThread() == qApp->thread();
            // The temporary folder may be reached through a symbolic link, so paths are compared
            // in canonical form.
            if (QFileInfo(path).canonicalFilePath() == QFileInfo(a).canonicalFilePath())
                for_a.push_back(d);
        });
    manager->start(host, QStandardPaths::findExecutable("clangd"), root + "/build", root);
    ASSERT_TRUE(manager->running());
    // Taken while the server runs, so that the end of the test can look for these very processes.
    const QList<qint64> children = clangd_children();
    EXPECT_EQ(1, children.size());

    manager->did_open(a, QString::fromUtf8(broken));
    // An empty list may be delivered first, so the wait goes on until the latest one has entries.
    QTRY_VERIFY_WITH_TIMEOUT(!for_a.empty() && !for_a.back().empty(), 60000);
    bool error_there = false;
    for (const EditorDiagnostic& d : for_a.back())
        error_there = error_there || (d.severity == 0 && d.line == error_line);
    EXPECT_TRUE(error_there) << check.toStdString();

    manager->did_change(a, QString::fromUtf8(fixed));
    // The list of deliveries only grows and was not empty before, so back() is valid here even
    // before the new result arrives.
    QTRY_VERIFY_WITH_TIMEOUT(for_a.back().empty(), 60000);
    EXPECT_TRUE(all_on_gui);

    manager->stop();
    // The client deletes itself from the event loop: that happens before its library goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clangd_children().isEmpty());
    // Complements the check above: a server that lost its parent would no longer be listed as a
    // child, and one that ended without being waited for would still have its /proc entry.
    for (const qint64 pid : children) EXPECT_FALSE(QFile::exists(QString("/proc/%1").arg(pid)));
}

}  // namespace
}  // namespace qel_app::test
