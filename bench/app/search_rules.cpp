// The window rebuilds every root's search rules each time the Search page is shown: compile and
// describe for 50 roots in 10 projects, each project with a search.json (goal: under 20 ms on
// the GUI thread). Also scans the key order of a 1 MiB "file-sets.json"; compare with
// python3 -c 'import json,sys; json.load(open(sys.argv[1]), object_pairs_hook=list)' FILE.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/search/RuleFileIo.h"
#include "app/search/SearchRules.h"

namespace {

// main builds ten small project folders in a temporary directory and times the rule calls over
// them 21 times, then builds one large JSON object in memory and times the key scan 11 times. Both
// parts collect milliseconds in the same vector, cleared in between, and reduce it with median.
// That function sorts its own copy and takes the element at size / 2, so 21 runs give index 10,
// and the vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Replaces old content; if the file cannot be opened, nothing is written and the caller is not
// told.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    // Qt expects the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir dir;

    QStringList projects;
    for (int p = 0; p < 10; ++p) {
        const QString qel = dir.path() + QString("/p%1/.qel").arg(p);
        QDir().mkpath(qel);
        write(qel + "/.qelproject",
              QString("{\"name\":\"p%1\",\"folders\":[{\"path\":\"..\"}]}").arg(p).toUtf8());
        write(qel + "/search.json",
              "{\"exclude\":[\"out/\",\"*.tmp\"],\"only\":{\"sets\":[\"cpp\",\"mine\",\"build\"],"
              "\"patterns\":[\"*.md\"]},\"fileSets\":{\"mine\":[\"*.m\",\"*.mm\"]}}");
        projects.append(qel + "/.qelproject");
    }
    // 50 roots, each listed by two projects.
    std::vector<double> ms;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int root = 0; root < 50; ++root) {
            // Root 8 gets projects 8 and 1. The offset of 3 keeps the two different, and over 50
            // roots each project is listed ten times.
            const QStringList list{projects[root % 10], projects[(root + 3) % 10]};
            (void)qel_app::SearchRules::compile(list);
            (void)qel_app::SearchRules::describe(list);
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double rebuild = median(ms);
    std::printf("%-52s %8.3f ms   budget %5.1f ms   ratio %.2f (goal <= 1)\n",
                "compile + describe, 50 roots in 10 projects", rebuild, 20.0, rebuild / 20.0);

    QByteArray sets = "{\n";
    // The size is tested before a row is added, so the text ends just past 1,048,000 bytes, still
    // under 1 MiB. The escaped quote in each row makes the scan handle escapes.
    for (int i = 0; sets.size() < 1048000; ++i) {
        sets += "  \"set" + QByteArray::number(i) + "\": [\"*.a\",\"*.b\",\"x\\\"y\"],\n";
    }
    // The rows above end in a comma; this last one has none, which keeps the JSON valid.
    sets += "  \"last\": []\n}\n";
    const QString sets_path = dir.path() + "/file-sets.json";
    write(sets_path, sets);
    ms.clear();
    qsizetype keys = 0;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The scan reads the bytes in memory, so no disk time is counted.
        keys = qel_app::json_object_keys_in_order(sets, QString()).size();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-52s %8.3f ms   (%lld keys, %lld bytes in %s)\n", "key order of file-sets.json",
                median(ms), static_cast<long long>(keys), static_cast<long long>(sets.size()),
                qPrintable(sets_path));
    // The temporary directory goes when main returns, so a copy is needed for comparing by hand.
    if (argc > 1 && QByteArray(argv[1]) == "--keep") {
        write("/tmp/bench_search_rules_sets.json", sets);
    }
    return 0;
}
