// Workspace look-ups the window makes on every tab change and every opened path:
//   1. save_session_if_changed of an unchanged 500-tab session (a compare, no write; budget
//      0.2 ms per call, since it runs on every tab change);
//   2. project_for_path over 20 open projects of 10 folders each (budget 20 us per call), for a
//      path the last project owns and for one no project owns (every folder is looked at).
// Each figure is the median over batches of calls. There is no outside tool to compare with.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "AppBenchSupport.h"
#include "app/workspace/ProjectEntry.h"
#include "app/workspace/SessionStore.h"

namespace {

volatile int sink = 0;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();

    // The session as a window holds it: paths, some encodings, a few untitled tabs.
    qel_app::StoredSession session;
    for (int i = 0; i < 500; ++i) {
        qel_app::SessionTab tab;
        if (i % 25 == 0) {
            tab.recovery =
                QStringLiteral("0f8fad5b-d9cb-469f-a165-%1").arg(i, 12, 10, QLatin1Char('0'));
            tab.title = QStringLiteral("Untitled %1").arg(i);
        } else {
            tab.path =
                QStringLiteral("%1/project/src/module%2/file_%3.cpp").arg(root).arg(i % 17).arg(i);
        }
        if (i % 7 == 0) tab.encoding = QStringLiteral("windows-1251");
        session.tabs.append(tab);
    }
    session.activeIndex = 250;
    const QString session_file = root + "/project/.qel/.qelsession";
    QDir().mkpath(root + "/project/.qel");
    qel_app::SessionCache cache;
    if (!qel_app::save_session_if_changed(cache, session_file, session)) {
        std::fprintf(stderr, "could not write the session\n");
        return 1;
    }
    // An equal session built anew, as the window builds it from its tabs: nothing shared.
    qel_app::StoredSession same;
    for (const qel_app::SessionTab& t : session.tabs)
        same.tabs.append({QString(t.path.constData(), t.path.size()),
                          QString(t.encoding.constData(), t.encoding.size()), t.resolved,
                          QString(t.recovery.constData(), t.recovery.size()),
                          QString(t.title.constData(), t.title.size())});
    same.activeIndex = session.activeIndex;
    qel_bench::report_budget(
        "save_session_if_changed, 500 tabs unchanged",
        qel_bench::median_us(
            21, 200,
            [&] { sink = sink + qel_app::save_session_if_changed(cache, session_file, same); }),
        200.0);

    // 20 projects of 10 folders each; the folders exist so that they resolve as they would.
    QList<qel_app::ProjectEntry> list;
    for (int p = 0; p < 20; ++p) {
        QStringList folders;
        for (int f = 0; f < 10; ++f) {
            const QString folder = QStringLiteral("%1/work/p%2/folder%3").arg(root).arg(p).arg(f);
            QDir().mkpath(folder);
            folders.append(folder);
        }
        qel_app::put_project_entry(list,
                                   QStringLiteral("%1/work/p%2/.qel/.qelproject").arg(root).arg(p),
                                   folders, QStringLiteral("p%1").arg(p));
    }
    const QString owned = root + "/work/p19/folder9/src/deep/file.cpp";
    const QString unowned = root + "/elsewhere/src/file.cpp";
    qel_bench::report_budget(
        "project_for_path, owned by the last project",
        qel_bench::median_us(21, 2000,
                             [&] { sink = sink + qel_app::project_for_path(list, owned).size(); }),
        20.0);
    qel_bench::report_budget(
        "project_for_path, owned by none",
        qel_bench::median_us(
            21, 2000, [&] { sink = sink + qel_app::project_for_path(list, unowned).size(); }),
        20.0);
    return 0;
}
