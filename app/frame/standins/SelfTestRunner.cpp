/*
 * Writes a fixed JSON report and returns 1, whether or not the write succeeds; a failed write is
 * only logged.
 */
#include "app/frame/standins/SelfTestRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace qel_app {

int SelfTestRunner::run(MainWindow* window, const QString& report) {
    Q_UNUSED(window);
    const QJsonObject result{{QStringLiteral("ok"), false},
                             {QStringLiteral("error"), QStringLiteral("no built-in checks")}};
    // QSaveFile does not create missing folders, and it replaces the target only on commit().
    QDir().mkpath(QFileInfo(report).path());
    QSaveFile file(report);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(result).toJson()) < 0 ||
        !file.commit())
        std::fprintf(stderr, "[ERROR][app] self-test: cannot write %s\n", qUtf8Printable(report));
    return 1;
}

}  // namespace qel_app
