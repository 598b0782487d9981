#include "app/frame/SelfTestSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <utility>

namespace qel_app::self_test {

namespace {

const QString kOption = QStringLiteral("--self-test");
const QString kOptionWithValue = QStringLiteral("--self-test=");

}  // namespace

bool requested(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i] == kOption || args[i].startsWith(kOptionWithValue)) return true;
    return false;
}

QString report_path_arg(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].startsWith(kOptionWithValue)) return args[i].mid(kOptionWithValue.size());
        if (args[i] == kOption) return i + 1 < args.size() ? args[i + 1] : QString();
    }
    return {};
}

namespace {
bool g_isolated = false;
}  // namespace

bool is_isolated() { return g_isolated; }

bool isolate_settings() {
    static std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) return false;
    g_isolated = true;
    // The standard locations follow these folders; test mode would ignore them and put
    // everything under the real home's ~/.qttest, kept from one run to the next.
    for (const auto& [variable, sub] :
         {std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"},
          std::pair{"XDG_CACHE_HOME", "/cache"}})
        qputenv(variable, QFile::encodeName(dir->path() + QLatin1String(sub)));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir->path() + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir->path() + "/system");
    return true;
}

QString log_path(const QString& report) {
    // Its own extension replaced would give the report's own path.
    if (report.endsWith(QLatin1String(".log"))) return report + QStringLiteral(".log");
    const QFileInfo info(report);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".log");
}

void redirect_stderr(const QString& log_path) {
    if (!QDir().mkpath(QFileInfo(log_path).path())) return;
    // freopen closes the stream even when it fails; try the file before giving the stream up.
    std::FILE* probe = std::fopen(QFile::encodeName(log_path).constData(), "w");
    if (probe == nullptr) return;
    std::fclose(probe);
    if (std::freopen(QFile::encodeName(log_path).constData(), "w", stderr) != nullptr)
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace qel_app::self_test
