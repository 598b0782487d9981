/*
 * Reads the JSON manifest that lists a release's files, compares versions, and chooses the address
 * the manifest is fetched from. parse_manifest rejects the whole document when its frame is wrong,
 * but drops single assets that asset_acceptable refuses, so a valid manifest can end up with no
 * assets. find_asset then picks the entry for a platform. Release versions go through
 * compare_versions, system versions through version_at_least, and the two follow different rules.
 */
#include "app/settings/updates/ReleaseManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QVersionNumber>

#include <sys/utsname.h>

#include <limits>

#ifndef QEL_UPDATE_MANIFEST_URL
// Used when the build does not define the address itself.
#define QEL_UPDATE_MANIFEST_URL ""
#endif
#ifndef QEL_UPDATE_DOWNLOAD_URL
#define QEL_UPDATE_DOWNLOAD_URL ""
#endif

namespace qel_app::updates {

namespace {

QString string_of(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key and a value of another type both read as empty, which asset_acceptable refuses
    // for the fields it requires.
    return value.isString() ? value.toString() : QString();
}

qint64 integer_of(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A number that is not whole, such as 1.5, also gives 0, and asset_acceptable refuses a size
    // of 0.
    return value.isDouble() ? value.toInteger() : 0;
}

bool is_hex_digest(const QString& text) {
    // A SHA-256 digest is 32 bytes, written as 64 hex digits; either case is accepted.
    if (text.size() != 64) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex) return false;
    }
    return true;
}

QString without_suffix(const QString& version) {
    // Cuts at whichever mark comes first: "1.2.3-rc.1+5" becomes "1.2.3".
    qsizetype cut = version.size();
    for (const QChar mark : {QLatin1Char('-'), QLatin1Char('+')}) {
        const qsizetype at = version.indexOf(mark);
        if (at >= 0 && at < cut) cut = at;
    }
    return version.left(cut);
}

}  // namespace

const ReleaseAsset* ReleaseManifest::find_asset(const QString& platform) const {
    // The first match wins. The pointer refers into assets, so it is valid only while the manifest
    // lives and its list is unchanged.
    for (const ReleaseAsset& asset : assets)
        if (asset.platform == platform) return &asset;
    return nullptr;
}

QString platform_key() { return QStringLiteral("linux-x64"); }

std::optional<ReleaseManifest> parse_manifest(const QByteArray& json, QString* error) {
    const auto fail = [error](const QString& text) -> std::optional<ReleaseManifest> {
        if (error != nullptr) *error = text;
        return std::nullopt;
    };
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        return fail(QObject::tr("manifest is not valid JSON: %1").arg(parse_error.errorString()));
    if (!doc.isObject()) return fail(QObject::tr("manifest is not a JSON object"));
    const QJsonObject root = doc.object();
    ReleaseManifest manifest;
    manifest.version = string_of(root, "version");
    if (manifest.version.isEmpty()) return fail(QObject::tr("manifest has no version"));
    const QJsonValue assets = root.value(QLatin1String("assets"));
    if (!assets.isArray()) return fail(QObject::tr("manifest has no assets array"));
    for (const QJsonValue& element : assets.toArray()) {
        // An entry that is not an object is passed over, and the rest of the list is still read.
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        ReleaseAsset asset;
        asset.platform = string_of(object, "platform");
        asset.file = string_of(object, "file");
        asset.url = string_of(object, "url");
        asset.sha256 = string_of(object, "sha256");
        asset.size = integer_of(object, "size");
        asset.minOs = string_of(object, "minOs");
        if (asset_acceptable(asset)) manifest.assets.append(asset);
    }
    if (error != nullptr) error->clear();
    return manifest;
}

bool asset_acceptable(const ReleaseAsset& asset) {
    if (asset.platform.isEmpty() || asset.file.isEmpty() || asset.url.isEmpty()) return false;
    // Refuses a name with a folder in it: for "a/b.run" fileName gives "b.run", which differs. "."
    // and ".." come through this test unchanged, so they are refused separately below.
    if (QFileInfo(asset.file).fileName() != asset.file) return false;
    // A backslash is an ordinary name character here, but never part of a name we write.
    if (asset.file == QLatin1String(".") || asset.file == QLatin1String("..") ||
        asset.file.contains(QLatin1Char('\\')))
        return false;
    if (asset.size <= 0) return false;
    if (!is_hex_digest(asset.sha256)) return false;
    const QUrl url(asset.url, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative()) return false;
    // The URL's text must end in the same file name. The slash keeps "/my-app.run" from matching
    // "app.run", and a query after the name fails too.
    return asset.url.endsWith(QLatin1Char('/') + asset.file, Qt::CaseSensitive);
}

qint64 version_component(const QString& version, int index) {
    const QStringList pieces = version.split(QLatin1Char('.'));
    if (index < 0 || index >= pieces.size()) return 0;
    const QString& piece = pieces.at(index);
    if (piece.isEmpty()) return 0;
    bool ok = false;
    const qint64 value = piece.toLongLong(&ok, 10);
    if (ok) return value;
    // The conversion failed. Digits alone mean the number was too large, so it counts as the
    // largest value; other text, such as "2a", counts as 0.
    for (const QChar c : piece)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    return std::numeric_limits<qint64>::max();
}

int compare_versions(const QString& a, const QString& b) {
    const QString left = without_suffix(a);
    const QString right = without_suffix(b);
    for (int i = 0; i < 4; ++i) {
        const qint64 x = version_component(left, i);
        const qint64 y = version_component(right, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool version_at_least(const QString& min_os, const QString& running) {
    const QVersionNumber required = QVersionNumber::fromString(min_os.trimmed());
    // No minimum, or one that does not start with a number, is met by any system.
    if (required.isNull()) return true;
    // fromString stops at the first text it cannot read, so "6.8.0-31-generic" counts as 6.8.0 and
    // meets 5.15. An empty running version is below any minimum that parsed.
    return QVersionNumber::compare(QVersionNumber::fromString(running), required) >= 0;
}

QString system_release() {
    utsname name{};
    // The kernel's release, not the distribution's version; empty when uname fails.
    if (uname(&name) != 0) return {};
    return QString::fromLocal8Bit(name.release);
}

QStringList installer_arguments(const QString& app_dir) {
    QStringList arguments{QStringLiteral("/quiet"), QStringLiteral("/norestart")};
    // cleanPath drops a trailing slash, without which fileName would be empty for "/opt/app/bin/".
    // That folder passes on "/opt/app"; a folder not named "bin" adds no argument.
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(app_dir));
    if (QFileInfo(folder).fileName().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0) {
        const QString parent = QDir::cleanPath(folder + QStringLiteral("/.."));
        arguments.append(QStringLiteral("FolderEditbox=") + QDir::toNativeSeparators(parent));
    }
    return arguments;
}

QUrl built_in_manifest_url() { return QUrl(QStringLiteral(QEL_UPDATE_MANIFEST_URL)); }

QUrl download_page_url() { return QUrl(QStringLiteral(QEL_UPDATE_DOWNLOAD_URL)); }

bool is_loopback_override(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    // Parses literal addresses only, without a name lookup, so the name "localhost" is refused.
    const QHostAddress host(url.host());
    return host == QHostAddress(QHostAddress::LocalHost) ||
           host == QHostAddress(QHostAddress::LocalHostIPv6);
}

QUrl manifest_url() {
    const QUrl configured(QSettings().value(QStringLiteral("updates/manifestUrl")).toString(),
                          QUrl::StrictMode);
    // The setting takes effect only for a loopback address; an empty, malformed or other value
    // falls back to the built-in one.
    return is_loopback_override(configured) ? configured : built_in_manifest_url();
}

}  // namespace qel_app::updates
