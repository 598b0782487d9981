/*
 * Reads and writes the small files that hold search rules. Reading is layered: read_bounded
 * fetches bytes, read_rule_file_bytes turns failures into messages, and read_json_object_file
 * parses an object and locates syntax errors. As QJsonObject loses the written key order,
 * json_object_keys_in_order scans the raw text for it, and parse_file_sets joins that order with
 * the parsed values; write_file_sets_json goes the other way. Exclude lines have their own pair of
 * converters, and write_file_atomically replaces a file as a whole.
 */
#include "app/search/RuleFileIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>

#include "app/search/FileSets.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

// Marked where used so that lupdate sees the texts.
QString tr_text(const char* text) {
    return QCoreApplication::translate("qel_app::SearchRuleFiles", text);
}

}  // namespace

QStringList factory_exclude_lines() {
    return {".git/",  ".idea/",     ".vs/",          ".claude/",           ".codex/",
            "build/", "build_log/", "node_modules/", "cmake-build-debug/", "cmake-build-release/"};
}

std::optional<QByteArray> read_bounded(const QString& path) {
    // Opened only when regular: a FIFO in the file's place must not block the GUI thread.
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    const auto handle = editor::platform::open_regular_for_read(native);
    if (!handle) return std::nullopt;
    QByteArray bytes;
    // One byte more than the limit is requested, so a file that is too large shows by its size
    // without being read to its end.
    bytes.resize(kRuleFileLimit + 1);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const int64_t got =
            editor::platform::read_at(*handle, static_cast<uint64_t>(have), bytes.data() + have,
                                      static_cast<uint64_t>(bytes.size() - have));
        if (got < 0) return std::nullopt;
        // A read may return less than asked, so the loop runs until the buffer is full or a read
        // gives 0, the end of the file.
        if (got == 0) break;
        have += static_cast<qsizetype>(got);
    }
    bytes.truncate(have);
    return bytes;
}

RuleFileBytes read_rule_file_bytes(const QString& path, const QString& shown) {
    RuleFileBytes out;
    const QFileInfo info(path);
    // A dangling symbolic link goes on as existing and ends in an error, instead of passing for an
    // absent file.
    if (!info.exists() && !info.isSymLink()) return out;
    out.exists = true;
    auto bytes = read_bounded(path);
    if (!bytes) {
        QFile probe(path);
        QString message;
        // The probe is opened just to obtain the system's error text, and only for a regular file,
        // since opening anything else could block.
        if (!info.isFile()) {
            message = tr_text(
                QT_TRANSLATE_NOOP("qel_app::SearchRuleFiles", "The file is not a regular file"));
        } else {
            probe.open(QIODevice::ReadOnly);
            message = probe.errorString();
        }
        out.error = RuleFileError{shown, 0, message};
        return out;
    }
    if (bytes->size() > kRuleFileLimit) {
        out.error = RuleFileError{
            shown, 0,
            tr_text(QT_TRANSLATE_NOOP("qel_app::SearchRuleFiles", "The file is larger than 1 MB"))};
        return out;
    }
    // The UTF-8 byte order mark is dropped here, so callers see the text from its first real
    // character.
    if (bytes->startsWith("\xEF\xBB\xBF")) bytes->remove(0, 3);
    out.bytes = std::move(*bytes);
    return out;
}

JsonObjectFile read_json_object_file(const QString& path, const QString& shown) {
    JsonObjectFile out;
    RuleFileBytes raw = read_rule_file_bytes(path, shown);
    out.exists = raw.exists;
    if (!raw.exists || raw.error) {
        out.error = raw.error;
        return out;
    }
    // A blank file counts as an object without keys, not as a syntax error.
    if (raw.bytes.trimmed().isEmpty()) {
        out.bytes = raw.bytes;
        return out;
    }
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw.bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        const qsizetype offset = std::clamp<qsizetype>(parse_error.offset, 0, raw.bytes.size());
        const int line =
            1 + static_cast<int>(std::count(raw.bytes.cbegin(), raw.bytes.cbegin() + offset, '\n'));
        out.error = RuleFileError{shown, line, parse_error.errorString()};
        return out;
    }
    // Valid JSON such as "[1]" parses without error and is turned away here.
    if (!doc.isObject()) {
        out.error =
            RuleFileError{shown, 1,
                          tr_text(QT_TRANSLATE_NOOP("qel_app::SearchRuleFiles",
                                                    "The file does not hold a JSON object"))};
        return out;
    }
    out.bytes = std::move(raw.bytes);
    out.object = doc.object();
    return out;
}

// Walks the text once with a stack of open brackets, whose size is the depth. An empty key
// collects the names at depth 1, any other key the names at depth 2 inside the top-level object of
// that name. For {"a": 1, "fileSets": {"x": [], "b": []}} and "fileSets" the result is x, b. The
// syntax is not checked, so the text should have been parsed before.
QStringList json_object_keys_in_order(const QByteArray& text, const QString& key) {
    QByteArray stack;
    bool key_expected = false;
    bool collecting = key.isEmpty();
    QString last_top_key;
    const qsizetype target_depth = key.isEmpty() ? 1 : 2;
    QStringList result;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // A backslash skips two characters, so an escaped quote does not end the string.
            qsizetype j = i + 1;
            while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            if (j >= n) break;  // unterminated: never read past the text
            const qsizetype depth = stack.size();
            const bool top = depth == 1;
            const bool wanted = collecting && depth == target_depth;
            // A string is a name only right after '{' or after a comma within an object; values
            // and array elements are passed over.
            if (key_expected && (top || wanted)) {
                const QByteArrayView token(text.constData() + i + 1, j - i - 1);
                QString name;
                if (!token.contains('\\')) {
                    name = QString::fromUtf8(token);  // nothing to unescape
                } else {
                    QByteArray wrapped;
                    wrapped.reserve(j - i + 3);
                    // Wrapped in an array with its quotes, the token can be unescaped by the JSON
                    // parser itself.
                    wrapped.append('[').append(text.constData() + i, j - i + 1).append(']');
                    name = QJsonDocument::fromJson(wrapped).array().at(0).toString();
                }
                if (top) last_top_key = name;
                if (wanted) result.append(name);
            }
            key_expected = false;
            i = j;
        } else if (c == '{' || c == '[') {
            stack.append(c);
            key_expected = c == '{';
            // If the key occurs again with an object, the list starts afresh and holds the names
            // of the last one.
            if (!key.isEmpty() && c == '{' && stack.size() == 2 && last_top_key == key) {
                result.clear();
                collecting = true;
            }
        } else if (c == '}' || c == ']') {
            // Tested before the bracket is popped: depth 2 here means that the collected object is
            // closing.
            if (!key.isEmpty() && stack.size() == 2) collecting = false;
            if (!stack.isEmpty()) stack.chop(1);
            key_expected = false;
        } else if (c == ',') {
            key_expected = !stack.isEmpty() && stack.back() == '{';
        }
    }
    result.removeDuplicates();
    return result;
}

// An element that is not a string converts to an empty one and is dropped along with the blanks.
QStringList json_string_list(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& element : value.toArray()) {
        const QString s = element.toString().trimmed();
        if (!s.isEmpty()) out.append(s);
    }
    return out;
}

QList<FileSetEntry> parse_file_sets(const QByteArray& text, const QJsonObject& object,
                                    const QString& key) {
    QList<FileSetEntry> out;
    for (const QString& k : json_object_keys_in_order(text, key)) {
        const QString name = k.trimmed();
        if (name.isEmpty()) continue;
        // The value is looked up under the key as written; only the stored name is trimmed.
        out.append(FileSetEntry{name, json_string_list(object.value(k))});
    }
    return out;
}

QByteArray write_file_sets_json(const QList<FileSetEntry>& entries) {
    struct Ranked {
        qsizetype rank;  // ids.size() when not built-in
        QString name;
        QStringList patterns;
    };
    // Ids only: the same in every form of the built-in list.
    QStringList ids;
    for (const BuiltinFileSet& set : FileSets::factory_sets()) ids.append(set.id);
    QList<Ranked> rows;
    for (const FileSetEntry& entry : entries) {
        QString name = entry.name.trimmed();
        if (name.isEmpty()) continue;
        // Built-in ids match in any case and are written in their own spelling. Names that match
        // none keep ids.size() and so sort behind all built-in sets.
        qsizetype rank = ids.size();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (ids[i].compare(name, Qt::CaseInsensitive) == 0) {
                rank = i;
                name = ids[i];
                break;
            }
        }
        rows.append(
            Ranked{rank, name, json_string_list(QJsonArray::fromStringList(entry.patterns))});
    }
    if (rows.isEmpty()) return QByteArrayLiteral("{}\n");
    std::stable_sort(rows.begin(), rows.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        // Rows of the same built-in set compare as equal, and the stable sort keeps them in input
        // order; the others go by name, ignoring case.
        if (a.rank < ids.size()) return false;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    QByteArray out = "{\n";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A one-element array in compact form gives the name quoted and escaped as the writer does.
        QByteArray quoted = QJsonDocument(QJsonArray{rows[i].name}).toJson(QJsonDocument::Compact);
        quoted = quoted.mid(1, quoted.size() - 2);
        out += "  " + quoted + ": " +
               QJsonDocument(QJsonArray::fromStringList(rows[i].patterns))
                   .toJson(QJsonDocument::Compact);
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

QStringList parse_exclude_lines(const QByteArray& bytes) {
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // The newline that ends the last line leaves an empty piece: "a\nb\n" splits into a, b and "",
    // and only the last is dropped. Blank lines in between stay, and empty input gives an empty
    // list.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    return lines;
}

// Each line gets its own '\n', the last included, which is the form parse_exclude_lines takes
// apart again.
QByteArray exclude_lines_bytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) out += line.toUtf8() + '\n';
    return out;
}

bool write_file_atomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        // After cancelWriting, commit discards the temporary file and leaves the target as it was.
        file.commit();
        return false;
    }
    return file.commit();
}

}  // namespace qel_app
