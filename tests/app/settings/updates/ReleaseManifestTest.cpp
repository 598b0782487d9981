// The manifest, its assets and the version rules, case by case.
#include <gtest/gtest.h>

#include <limits>

#include "app/settings/updates/ReleaseManifest.h"

using namespace qel_app::updates;

namespace {

// A SHA-256 digest written in hex has 64 digits.
const QString kDigest = QString(64, 'a');

// The asset that passes every rule and from which each refused case departs. The last part of the
// url equals the file name, so a change to one normally needs the same change in the other.
ReleaseAsset good_asset() {
    return {"linux-x64", "qel-1.8.deb", "https://example.test/dl/qel-1.8.deb", kDigest, 10, {}};
}

}  // namespace

TEST(ReleaseManifest, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Components compare as numbers, so 1.10 is above 1.9, and missing ones count as 0. Only the
    // first four matter: 1.2.3.4.5 equals 1.2.3.4.9. What follows "-" or "+" is dropped, so
    // 1.7.1-rc1 equals 1.7.1 and a release candidate does not rank below its release. "3a" is no
    // number and counts as 0. The 20-digit number is too big for qint64 and is held at its
    // maximum, hence equal to it.
    const Case cases[] = {
        {"1.10", "1.9", 1},        {"1.9", "1.10", -1},      {"1.2", "1.2.0.0", 0},
        {"1.2.3.4.5", "1.2.3.4.9", 0}, {"3a", "0", 0},       {"1.7.1", "1.7.1-rc1", 0},
        {"1.7.1+build7", "1.7.1", 0}, {"2.0-beta.3", "1.9", 1}, {"", "0.0.0.0", 0},
        {"1.7.2", "1.7.1", 1},      {"99999999999999999999", "9223372036854775807", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, compare_versions(c.a, c.b)) << c.a << " vs " << c.b;
}

TEST(ReleaseManifest, VersionComponent) {
    struct Case {
        const char* version;
        int index;
        qint64 expected;
    };
    const qint64 max = std::numeric_limits<qint64>::max();
    // The index starts at 0, and one that is negative or past the end gives 0. So does a component
    // that is empty or not all digits: "3a" gives 0, not 3. Leading zeros do no harm, and a value
    // that would overflow becomes the maximum instead of wrapping round.
    const Case cases[] = {
        {"1.2.3", 0, 1},  {"1.2.3", 2, 3},  {"1.2.3", 3, 0},      {"1..3", 1, 0},
        {"1.3a", 1, 0},   {"1.x", 1, 0},    {"", 0, 0},
        {"1.99999999999999999999", 1, max}, {"007", 0, 7},        {"1.2", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, version_component(c.version, c.index)) << c.version << " #" << c.index;
}

TEST(ReleaseManifest, VersionAtLeastOnKernelReleases) {
    struct Case {
        const char* min_os;
        const char* running;
        bool expected;
    };
    const Case cases[] = {
        {"6.1", "6.1.0-18-amd64", true},       {"6.1.0", "6.1.0-18-amd64", true},
        {"6.1.0.0", "6.1.0-18-amd64", false},  {"6.2", "6.1.0-18-amd64", false},
        {"5.10.0", "6.1.0-18-amd64", true},    {"6.10", "6.9.0-1-amd64", false},
        {"", "6.1.0-18-amd64", true},          {"latest", "6.1.0-18-amd64", true},
        {"10.0.19041", "10.0.22631", true},    {"10.0.22631.0", "10.0.22631", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, version_at_least(c.min_os, c.running)) << c.min_os << " on " << c.running;
    // This machine's own release parses and meets no requirement at all.
    EXPECT_FALSE(system_release().isEmpty());
    // Feeds the real release string of the machine through the same rules, so a form that the
    // table does not list would show up here.
    EXPECT_TRUE(version_at_least("1.0", system_release()));
}

TEST(ReleaseManifest, AssetAcceptable) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*edit)(ReleaseAsset&);
        bool expected;
    };
    // Hex digits may be in either case, but the file name in the url must match exactly.
    // "xqel-1.8.deb" ends with the file name and is still refused, because a slash has to stand
    // right before it.
    const Case cases[] = {
        {"good", [](ReleaseAsset&) {}, true},
        {"upper-case digest", [](ReleaseAsset& a) { a.sha256 = QString(64, 'F'); }, true},
        {"no platform", [](ReleaseAsset& a) { a.platform.clear(); }, false},
        {"no file", [](ReleaseAsset& a) { a.file.clear(); }, false},
        {"no url", [](ReleaseAsset& a) { a.url.clear(); }, false},
        {"size 0", [](ReleaseAsset& a) { a.size = 0; }, false},
        {"negative size", [](ReleaseAsset& a) { a.size = -5; }, false},
        {"63 digits", [](ReleaseAsset& a) { a.sha256 = QString(63, 'a'); }, false},
        {"65 digits", [](ReleaseAsset& a) { a.sha256 = QString(65, 'a'); }, false},
        {"non-hex digit", [](ReleaseAsset& a) { a.sha256 = QString(63, 'a') + 'g'; }, false},
        {"folder in file",
         [](ReleaseAsset& a) {
             // The url changes along with the file so that it still ends in the file name. The
             // slash inside the name is then the only ground for refusal.
             a.file = "dl/qel-1.8.deb";
             a.url = "https://example.test/dl/qel-1.8.deb";
         },
         false},
        {"file ..",
         [](ReleaseAsset& a) {
             // Here too the url follows the file, so it is the name ".." itself that is refused.
             a.file = "..";
             a.url = "https://example.test/dl/..";
         },
         false},
        {"url of another file", [](ReleaseAsset& a) { a.url = "https://example.test/dl/other.deb"; }, false},
        {"url ends without slash", [](ReleaseAsset& a) { a.url = "https://example.test/xqel-1.8.deb"; }, false},
        {"url in other case", [](ReleaseAsset& a) { a.url = "https://example.test/dl/QEL-1.8.deb"; }, false},
        {"relative url", [](ReleaseAsset& a) { a.url = "/dl/qel-1.8.deb"; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one edit does not carry over into the next.
        ReleaseAsset asset = good_asset();
        c.edit(asset);
        EXPECT_EQ(c.expected, asset_acceptable(asset)) << c.what;
    }
}

TEST(ReleaseManifest, ParseManifest) {
    struct Case {
        const char* json;
        const char* error;  // null: parses
        int assets;
    };
    const std::string asset =
        R"({"platform":"linux-x64","file":"q.deb","url":"https://h.test/q.deb","sha256":")" +
        std::string(64, 'b') + R"(","size":12})";
    // Five entries, of which two are usable. The number, the string and the object with only a
    // platform are skipped without failing the manifest, and the second asset for the same
    // platform is kept, so the count is 2.
    const std::string two = "[" + asset + R"(, 7, "x", {"platform":"linux-x64"}, )" + asset + "]";
    // The "notes" field is there to show that an unknown field does no harm.
    const std::string ok = R"({"version":"1.8","assets":)" + two + R"(,"notes":"x"})";
    const std::string empty_list = R"({"version":"1.8","assets":[]})";
    // The first two rows point into the strings above, which have to stay alive and unchanged
    // until the loop is done.
    const Case cases[] = {
        {ok.c_str(), nullptr, 2},
        {empty_list.c_str(), nullptr, 0},
        {"{", "manifest is not valid JSON: ", 0},
        {"[1,2]", "manifest is not a JSON object", 0},
        {R"({"assets":[]})", "manifest has no version", 0},
        {R"({"version":"","assets":[]})", "manifest has no version", 0},
        {R"({"version":18,"assets":[]})", "manifest has no version", 0},
        {R"({"version":"1.8"})", "manifest has no assets array", 0},
        {R"({"version":"1.8","assets":{}})", "manifest has no assets array", 0},
    };
    for (const Case& c : cases) {
        // Starts with old text, so the success branch proves that parse_manifest clears the error
        // and does not merely leave it alone.
        QString error = "stale";
        const auto manifest = parse_manifest(QByteArray(c.json), &error);
        if (c.error == nullptr) {
            ASSERT_TRUE(manifest.has_value()) << c.json << ": " << error.toStdString();
            EXPECT_TRUE(error.isEmpty());
            EXPECT_EQ("1.8", manifest->version);
            EXPECT_EQ(c.assets, manifest->assets.size()) << c.json;
        } else {
            EXPECT_FALSE(manifest.has_value()) << c.json;
            // Only the beginning is compared, because the message for broken JSON goes on after
            // its colon.
            EXPECT_TRUE(error.startsWith(c.error)) << c.json << ": " << error.toStdString();
        }
    }
    // The first asset of a platform is found; the string fields of a wrong type read empty.
    const auto manifest = parse_manifest(QByteArray::fromStdString(ok));
    ASSERT_TRUE(manifest.has_value());
    // The test stops here on null, since the next line reads through the pointer.
    ASSERT_NE(nullptr, manifest->find_asset("linux-x64"));
    EXPECT_EQ(12, manifest->find_asset("linux-x64")->size);
    // Platform names are matched with their letter case, and a platform that is not listed gives
    // null.
    EXPECT_EQ(nullptr, manifest->find_asset("Linux-x64"));
    EXPECT_EQ(nullptr, manifest->find_asset("windows-x64"));
}

TEST(ReleaseManifest, InstallerArguments) {
    struct Case {
        const char* folder;
        QStringList expected;
    };
    const QStringList silent{"/quiet", "/norestart"};
    // The folder argument is added only when the last part of the path is "bin" in any letter
    // case, and it then names the parent: /opt/qel/bin gives /opt/qel. A trailing slash or a "."
    // in the path makes no difference. "bin" further up, or a longer name such as "binaries",
    // leaves just the two silent switches. A folder with a space stays one list entry, without
    // quotes.
    const Case cases[] = {
        {"/opt/qel/bin", silent + QStringList{"FolderEditbox=/opt/qel"}},
        {"/opt/My Qel/BIN/", silent + QStringList{"FolderEditbox=/opt/My Qel"}},
        {"/opt/qel/./Bin", silent + QStringList{"FolderEditbox=/opt/qel"}},
        {"/opt/qel", silent},
        {"/opt/bin/qel", silent},
        {"/opt/qel/binaries", silent},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, installer_arguments(c.folder)) << c.folder;
}

TEST(ReleaseManifest, LoopbackOverrideOnly) {
    struct Case {
        const char* url;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/releases.json", true}, {"https://[::1]:9/releases.json", true},
        {"https://localhost/releases.json", false},     {"http://127.0.0.2/releases.json", false},
        {"ftp://127.0.0.1/releases.json", false},       {"file:///tmp/releases.json", false},
        {"https://example.com/releases.json", false},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.loopback, is_loopback_override(QUrl(c.url))) << c.url;
}
