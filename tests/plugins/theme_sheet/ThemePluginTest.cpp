/*
 * Loads the built theme library through the plugin manager and checks it in three passes over the
 * same plugin record. The first compares the record's fields, and the second reads its theme JSON
 * with Qt's own parser, counting entries and following colour references down to hex values. The
 * third gives the same text to the application's parser and checks the document that comes out. A
 * mistake in the JSON therefore shows up apart from a mistake in the parser.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/frame/ThemeDocument.h"
#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;

const PluginManager::LoadedPlugin* load_theme(PluginManager& manager) {
    return manager.load(std::filesystem::path(QEL_PLUGIN_DIR) / "libtheme_sheet.so");
}

// "{key}" or "{syn.class.color}" looked up in the same scheme, following chains.
QString resolve(const QJsonObject& scheme, QString value) {
    // Eight steps are the limit, so references that point at each other end the loop with the
    // braces still on, which the hex pattern then rejects. A missing key gives an empty string,
    // which ends the loop as well.
    for (int depth = 0; depth < 8 && value.startsWith(u'{') && value.endsWith(u'}'); ++depth) {
        // "{syn.heading.color}" loses its braces and splits into syn, heading and color, one
        // object lookup for each part.
        const QStringList path = value.mid(1, value.size() - 2).split(u'.');
        QJsonValue node = scheme;
        for (const QString& part : path) node = node.toObject().value(part);
        value = node.toString();
    }
    return value;
}

TEST(ThemeSheet, RecordAndDocument) {
    PluginManager manager;
    const auto* plugin = load_theme(manager);
    // Fatal, since the next line dereferences the pointer.
    ASSERT_NE(plugin, nullptr);
    const EditorPluginInfo& info = *plugin->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.theme.sheet-gradients");
    EXPECT_STREQ(info.name, "Paper \xc2\xb7 Gradients");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.author, "editor");
    EXPECT_STREQ(info.description, "Warm paper colour theme, light and dark.");
    // The whole mask is compared, so an extra capability bit fails here too.
    EXPECT_EQ(info.capabilities, 0x8u);
    EXPECT_EQ(info.read, nullptr);
    EXPECT_EQ(info.supported_extensions, nullptr);
    ASSERT_NE(info.theme_json, nullptr);

    QJsonParseError json_error{};
    const QJsonDocument json = QJsonDocument::fromJson(info.theme_json, &json_error);
    ASSERT_EQ(json_error.error, QJsonParseError::NoError) << json_error.errorString().toStdString();
    const QJsonObject root = json.object();
    EXPECT_EQ(root.value("id").toString(), "paper-gradients");
    EXPECT_EQ(root.value("base").toString(), "slate");

    // Six lower-case digits exactly: upper case, the short form or an alpha part does not match.
    const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
    const QJsonArray schemes = root.value("schemes").toArray();
    ASSERT_EQ(schemes.size(), 2);
    for (const QJsonValue& element : schemes) {
        const QJsonObject scheme = element.toObject();
        // Counts the top-level keys, with syn, fileDots and rainbow as one each.
        EXPECT_EQ(scheme.keys().size(), 42) << scheme.value("id").toString().toStdString();
        EXPECT_EQ(scheme.value("rainbow").toArray().size(), 7);
        const QJsonObject syn = scheme.value("syn").toObject();
        EXPECT_EQ(syn.size(), 16);
        // Gathers the strings that may be references: top-level values, file dots and syntax
        // colours. The rainbow array is not a string and stays out.
        QStringList values;
        for (auto it = scheme.begin(); it != scheme.end(); ++it)
            if (it->isString()) values << it->toString();
        for (const QJsonValue& v : scheme.value("fileDots").toObject()) values << v.toString();
        for (const QJsonValue& v : syn) {
            const QJsonObject cls = v.toObject();
            // isBool is false for a missing key as well, so each class must spell out its three
            // flags.
            EXPECT_TRUE(cls.value("bold").isBool() && cls.value("italic").isBool() &&
                        cls.value("underline").isBool());
            values << cls.value("color").toString();
        }
        int aliases = 0;
        for (const QString& value : values) {
            if (!value.startsWith(u'{')) continue;
            // The count keeps the loop from passing with nothing to resolve, and notices a
            // reference that was replaced by a plain colour.
            ++aliases;
            EXPECT_TRUE(hex.match(resolve(scheme, value)).hasMatch())
                << value.toStdString() << " -> " << resolve(scheme, value).toStdString();
        }
        EXPECT_EQ(aliases, scheme.value("id").toString() == "light" ? 17 : 18);
    }
    EXPECT_EQ(resolve(schemes[0].toObject(), "{syn.table_header.color}"), "#2c629c");
    EXPECT_EQ(resolve(schemes[1].toObject(), "{syn.heading.color}"), "#dc958d");
    EXPECT_EQ(resolve(schemes[1].toObject(), "{fileDots.rtf}"), "#ccb18b");

    QString error;
    const auto doc = qel_app::parse_theme_document(QByteArray(info.theme_json), &error);
    ASSERT_TRUE(doc.has_value()) << error.toStdString();
    EXPECT_EQ(doc->id, "paper-gradients");
    EXPECT_FALSE(doc->base_graphite);
    EXPECT_EQ(doc->name.text, "Paper");
    EXPECT_EQ(doc->name.text.size(), 5);
    EXPECT_LE(doc->name.text.size(), qel_app::kThemeNameMax);
    EXPECT_EQ(doc->description.text, "warm parchment");
    // "warm parchment" is 4 + 1 + 9 = 14 characters.
    EXPECT_EQ(doc->description.text.size(), 14);
    EXPECT_LE(doc->description.text.size(), qel_app::kThemeDescriptionMax);
    EXPECT_EQ(doc->description.translations.value("ru"),
              QString::fromUtf8(
                  "\xd1\x82\xd1\x91\xd0\xbf\xd0\xbb\xd1\x8b\xd0\xb9 "
                  "\xd0\xbf\xd0\xb5\xd1\x80\xd0\xb3\xd0\xb0\xd0\xbc\xd0\xb5\xd0\xbd\xd1\x82"));
    // The hex escape ends at the l, which is no hex digit, so the literal needs no split there.
    EXPECT_EQ(doc->description.translations.value("es"),
              QString::fromUtf8("pergamino c\xc3\xa1lido"));
    EXPECT_TRUE(doc->name.translations.isEmpty());
    // Fatal, because the two entries are indexed below.
    ASSERT_EQ(doc->schemes.size(), 2);
    EXPECT_EQ(doc->schemes[0].id, "light");
    EXPECT_TRUE(doc->schemes[0].is_light);
    EXPECT_EQ(doc->schemes[1].id, "dark");
    EXPECT_FALSE(doc->schemes[1].is_light);
}

}  // namespace
