/*
 * Checks the translation catalogues, both as XML sources and compiled. read_catalogue turns a
 * source into a list of Entry records, which the tests check for complete and consistent texts,
 * compare between languages, and look up again through QTranslator. where joins context and source
 * text, serving as the key for comparing catalogues and as the label in failure traces.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

#include <vector>

namespace {

// One message of a catalogue source as lupdate wrote it.
struct Entry {
    QString context;
    QString source;
    bool numerus = false;
    QString state;             // the translation's "type": empty once translated
    QStringList translations;  // one per plural form, or the single text
};

// Streams through the XML once. A context's name comes before its messages, so it is remembered
// and copied into each; a message element appends an Entry, and the elements inside it fill in the
// last one.
std::vector<Entry> read_catalogue(const QString& code) {
    // QEL_I18N_SOURCE must be defined by the build as a string literal, as it is joined to the
    // file name at compile time.
    QFile file(QStringLiteral(QEL_I18N_SOURCE "/qel_%1.ts").arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    std::vector<Entry> entries;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            entries.push_back(
                {context,
                 {},
                 xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes"),
                 {},
                 {}});
        } else if (name == u"source") {
            entries.back().source = xml.readElementText();
        } else if (name == u"translation") {
            // The attribute has to be read first, because readElementText moves the reader on to
            // the end of the element. A plural translation holds child elements, on which
            // readElementText would raise an error, so its texts are collected from numerusform
            // instead.
            entries.back().state = xml.attributes().value(QLatin1String("type")).toString();
            if (!entries.back().numerus) entries.back().translations << xml.readElementText();
        } else if (name == u"numerusform") {
            entries.back().translations << xml.readElementText();
        }
    }
    // atEnd is also true after a parse error, so broken XML ends the loop early with a partial
    // list; this check reports it.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

QString where(const Entry& e) {
    return e.context + QStringLiteral(": ") + e.source;
}

// %1..%99, %L1 and %n (%Ln) as they occur; translations may move them, never drop or add one.
QStringList placeholders(QString text) {
    text.replace(QStringLiteral("%Ln"), QStringLiteral("%n"));
    QStringList found;
    static const QRegularExpression marker(QStringLiteral("%L?(?:[0-9]{1,2}|n)"));
    for (const QRegularExpressionMatch& m : marker.globalMatch(text)) found << m.captured();
    found.sort();
    return found;
}

// A doubled ampersand is a literal one and is removed first: "R&&D" has no accelerator, "&Open"
// has one.
bool has_accelerator(QString text) {
    return text.remove(QStringLiteral("&&")).contains(u'&');
}

struct Language {
    const char* code;
    int plural_forms;
};
// The number of forms each plural message must have. English is left out, as its catalogue holds
// plural texts only and has its own checks.
const Language kLanguages[] = {{"ru", 3}, {"es", 2}};

TEST(Translations, EveryTextIsTranslatedKeepingPlaceholdersAndAccelerators) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        const std::vector<Entry> entries = read_catalogue(QString::fromLatin1(language.code));
        // Without a lower bound an empty list would pass, since the loop below would check
        // nothing.
        EXPECT_GT(entries.size(), 300u);
        for (const Entry& e : entries) {
            SCOPED_TRACE(where(e).toStdString());
            // "unfinished" is new to the catalogue, "vanished"/"obsolete" gone from the sources.
            EXPECT_TRUE(e.state.isEmpty()) << e.state.toStdString();
            // ASSERT ends the whole test, so later entries and languages go unchecked until this
            // one is right.
            ASSERT_EQ(e.numerus ? language.plural_forms : 1, e.translations.size());
            for (const QString& text : e.translations) {
                EXPECT_FALSE(text.trimmed().isEmpty());
                // Applies to each plural form separately, so the singular has to keep %n as well.
                EXPECT_EQ(placeholders(e.source), placeholders(text)) << text.toStdString();
                EXPECT_EQ(has_accelerator(e.source), has_accelerator(text)) << text.toStdString();
                EXPECT_EQ(e.source.count(u'\n'), text.count(u'\n')) << text.toStdString();
            }
        }
    }
}

TEST(Translations, BothLanguagesHoldTheSameTextsAndEnglishEveryPluralOne) {
    // Being a set, it counts messages with the same context and source once.
    auto keys = [](const std::vector<Entry>& entries, bool numerus_only) {
        QSet<QString> out;
        for (const Entry& e : entries)
            if (!numerus_only || e.numerus) out.insert(where(e));
        return out;
    };
    const std::vector<Entry> russian = read_catalogue(QStringLiteral("ru"));
    const std::vector<Entry> spanish = read_catalogue(QStringLiteral("es"));
    const std::vector<Entry> english = read_catalogue(QStringLiteral("en"));
    EXPECT_EQ(keys(russian, false), keys(spanish, false));
    // English shows every other text as written, so it holds the plural ones only.
    EXPECT_EQ(keys(russian, true), keys(english, false));
    for (const Entry& e : english) {
        SCOPED_TRACE(where(e).toStdString());
        EXPECT_TRUE(e.state.isEmpty()) << e.state.toStdString();
        // Must stop here on a mismatch, because translations[0] is indexed below.
        ASSERT_EQ(2, e.translations.size());
        for (const QString& text : e.translations) EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(e.translations[0].contains(QStringLiteral("(s)")))
            << e.translations[0].toStdString();
    }
}

TEST(Translations, CompiledCataloguesAnswerEverySourceText) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        const QString code = QString::fromLatin1(language.code);
        // The file the program installs, from the same compiled-in folder.
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/qel_%1.qm").arg(code)));
        for (const Entry& e : read_catalogue(code)) {
            SCOPED_TRACE(where(e).toStdString());
            // Named variables keep the UTF-8 bytes alive for the lookups, which take char
            // pointers.
            const QByteArray context = e.context.toUtf8();
            const QByteArray source = e.source.toUtf8();
            if (!e.numerus) {
                // value(0) gives an empty string for an entry without translations, where indexing
                // would be out of range.
                EXPECT_EQ(e.translations.value(0), translator.translate(context, source));
                continue;
            }
            // 1, 3 and 5 fall into a different Russian form each.
            for (int n : {1, 3, 5}) {
                // A text that isn't found comes back empty, which the next check catches. In
                // Spanish, 3 and 5 share the plural form.
                const QString text = translator.translate(context, source, nullptr, n);
                EXPECT_FALSE(text.isEmpty()) << n;
                EXPECT_FALSE(text.contains(QStringLiteral("(s)"))) << text.toStdString();
            }
        }
    }
}

}  // namespace
