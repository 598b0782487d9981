#pragma once

// A release server on 127.0.0.1 for the updater's tests (python3, http or https with a
// certificate made for the run), and the files it serves.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace qel_app::test {

inline QString update_server_script() {
    // Beside this header; __FILE__ is relative to the build folder under ccache.
    return QDir::cleanPath(QStringLiteral(QEL_TEST_DATA "/../app/settings/updates/update_server.py"));
}

inline QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A certificate for 127.0.0.1 made by openssl for this run; empty paths when openssl failed.
struct LoopbackCertificate {
    QTemporaryDir dir;
    QString cert;
    QString key;
    LoopbackCertificate() {
        cert = dir.path() + "/cert.pem";
        key = dir.path() + "/key.pem";
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            cert.clear();
            key.clear();
        }
    }
};

class LoopbackServer {
  public:
    explicit LoopbackServer(const QString& cert = {}, const QString& key = {}, int slow_ms = 200) {
        QStringList args{update_server_script(), "--root", root_.path(), "--slow-ms",
                         QString::number(slow_ms)};
        if (!cert.isEmpty()) args << "--cert" << cert << "--key" << key;
        scheme_ = cert.isEmpty() ? "http" : "https";
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("python3", args);
        if (process_.waitForStarted(10000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
            }
            port_ = process_.readLine().trimmed().toInt();
        }
    }
    ~LoopbackServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    QString url(const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(scheme_).arg(port_).arg(path);
    }
    QString root() const { return root_.path(); }

    void put(const QString& name, const QByteArray& bytes) const {
        QFile f(root_.path() + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(bytes.size(), f.write(bytes));
    }
    // Serves a manifest of `version` with one asset and makes it the service's address.
    void publish(const QString& version, const QJsonArray& assets) const {
        QJsonObject manifest{{"version", version}, {"assets", assets}};
        put("releases.json", QJsonDocument(manifest).toJson());
        QSettings().setValue("updates/manifestUrl", url("releases.json"));
    }

  private:
    QTemporaryDir root_;
    QProcess process_;
    QString scheme_;
    int port_ = 0;
};

inline QJsonObject asset_json(const QString& url, const QString& file, const QByteArray& bytes,
                              const QString& platform = "linux-x64", const QString& min_os = {}) {
    QJsonObject asset{{"platform", platform}, {"file", file},          {"url", url},
                      {"sha256", sha256_hex(bytes)}, {"size", bytes.size()}};
    if (!min_os.isEmpty()) asset.insert("minOs", min_os);
    return asset;
}

// The files of a folder, hidden ones included.
inline QStringList entries_of(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The running version for the length of a test.
class AppVersion {
  public:
    explicit AppVersion(const QString& version) : old_(QCoreApplication::applicationVersion()) {
        QCoreApplication::setApplicationVersion(version);
    }
    ~AppVersion() { QCoreApplication::setApplicationVersion(old_); }

  private:
    QString old_;
};

}  // namespace qel_app::test
