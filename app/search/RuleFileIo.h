#pragma once

// Reading and writing the search-rule files: bounded reads of outside text, JSON objects whose
// member order matters, and the writers' own layouts.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace qel_app {

enum class RuleFile : int { Excludes = 0, Sets = 1 };

struct RuleFileError {
    QString file;  // the name shown to the user
    int line = 0;  // 1-based line of a syntax error, 0 when none applies
    QString message;
    bool operator==(const RuleFileError&) const = default;
};

struct FileSetEntry {
    QString name;
    QStringList patterns;
    bool operator==(const FileSetEntry&) const = default;
};

struct RuleFileBytes {
    bool exists = false;
    QByteArray bytes;  // without a byte-order mark; empty on error
    std::optional<RuleFileError> error;
};

struct JsonObjectFile {
    bool exists = false;
    QByteArray bytes;  // the parsed text; empty on error
    QJsonObject object;
    std::optional<RuleFileError> error;
};

// Rule files are hand-edited text; anything larger is refused rather than cut.
inline constexpr qint64 kRuleFileLimit = 1048576;

QStringList factory_exclude_lines();

RuleFileBytes read_rule_file_bytes(const QString& path, const QString& shown);
// At most kRuleFileLimit + 1 bytes of a regular file, or nothing when it cannot be read.
std::optional<QByteArray> read_bounded(const QString& path);
JsonObjectFile read_json_object_file(const QString& path, const QString& shown);
QStringList json_object_keys_in_order(const QByteArray& text, const QString& key);
QList<FileSetEntry> parse_file_sets(const QByteArray& text, const QJsonObject& object,
                                    const QString& key);
QStringList json_string_list(const QJsonValue& value);
QByteArray write_file_sets_json(const QList<FileSetEntry>& entries);
QStringList parse_exclude_lines(const QByteArray& bytes);
QByteArray exclude_lines_bytes(const QStringList& lines);
bool write_file_atomically(const QString& path, const QByteArray& bytes);

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::RuleFileError)
