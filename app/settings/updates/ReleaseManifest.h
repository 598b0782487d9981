#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QList>

#include <optional>

namespace qel_app::updates {

// One installer the release manifest offers.
struct ReleaseAsset {
    QString platform;
    QString file;    // bare file name, also the local name
    QString url;
    QString sha256;  // 64 hexadecimal digits, either case
    qint64 size = 0;
    QString minOs;   // empty: no requirement
};

struct ReleaseManifest {
    QString version;
    QList<ReleaseAsset> assets;  // only the acceptable ones, in manifest order

    const ReleaseAsset* find_asset(const QString& platform) const;
};

// The platform key of this build's installers.
QString platform_key();

std::optional<ReleaseManifest> parse_manifest(const QByteArray& json, QString* error = nullptr);
bool asset_acceptable(const ReleaseAsset& asset);

// Piece `index` of a dotted version: 0 when missing or not a number, the largest value when the
// digits do not fit.
qint64 version_component(const QString& version, int index);
// -1, 0 or 1 over the first four components, ignoring a "-" or "+" suffix.
int compare_versions(const QString& a, const QString& b);
// Whether the running system version (a kernel release such as "6.1.0-18-amd64") meets minOs;
// a minOs without a leading number sets no requirement.
bool version_at_least(const QString& min_os, const QString& running);
// The kernel release the minimum versions are compared with.
QString system_release();

// The installer's parameters for a program living in `app_dir`, one argument each.
QStringList installer_arguments(const QString& app_dir);

// The built-in release addresses; empty when the build names no update server.
QUrl built_in_manifest_url();
QUrl download_page_url();
// The manifest address: "updates/manifestUrl" when it is http or https on the loopback host,
// else the built-in one.
QUrl manifest_url();
// The setting names a loopback manifest address that replaces the built-in one.
bool is_loopback_override(const QUrl& url);

}  // namespace qel_app::updates
