/*
 * Turns the finished checks into a JSON report with an overall verdict, and works out which
 * expected plug-ins were not loaded. write_report builds its document through report_json, whose
 * "ok" field comes from all_passed; SelfTestRunner::run takes its exit status from the same
 * function, so the two verdicts match. Nothing here takes a lock: the runner passes a snapshot of
 * the list, and the watchdog holds the list's mutex during the call.
 */
#include "app/settings/selftest/SelfTestReport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

#include "app/frame/AppInfo.h"

namespace qel_app::self_test {

namespace {

QString status_text(int status) {
    switch (status) {
        case Check::Ok:
            return QStringLiteral("ok");
        case Check::Skipped:
            return QStringLiteral("skipped");
        default:
            return QStringLiteral("fail");
    }
}

}  // namespace

bool all_passed(const QList<Check>& checks) {
    // none_of is true for an empty list, so without the first test a run that recorded nothing
    // would pass.
    return !checks.isEmpty() &&
           std::none_of(checks.begin(), checks.end(),
                        [](const Check& check) { return check.status == Check::Fail; });
}

QJsonObject report_json(const QString& version, const QList<Check>& checks) {
    QJsonArray list;
    for (const Check& check : checks) {
        list.append(QJsonObject{{QStringLiteral("name"), check.name},
                                {QStringLiteral("status"), status_text(check.status)},
                                {QStringLiteral("detail"), check.detail}});
    }
    return QJsonObject{{QStringLiteral("version"), version},
                       {QStringLiteral("ok"), all_passed(checks)},
                       {QStringLiteral("checks"), list}};
}

bool write_report(const QString& path, const QList<Check>& checks) {
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and puts it in place of path in commit, so a failed
    // write leaves an earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray json =
        QJsonDocument(report_json(application_version(), checks)).toJson(QJsonDocument::Indented);
    if (file.write(json) != json.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QStringList missing_from(const QStringList& expected, const QStringList& loaded_paths) {
    QStringList loaded;
    for (const QString& path : loaded_paths) {
        const QString base = QFileInfo(path).completeBaseName();
        loaded.append(base);
        // Both forms are kept: libcodec_md.so matches codec_md, and a name that itself begins with
        // "lib" still matches whole.
        if (base.startsWith(QLatin1String("lib"), Qt::CaseInsensitive)) loaded.append(base.mid(3));
    }
    QStringList missing;
    for (const QString& name : expected)
        if (!loaded.contains(name, Qt::CaseInsensitive)) missing.append(name);
    return missing;
}

}  // namespace qel_app::self_test
