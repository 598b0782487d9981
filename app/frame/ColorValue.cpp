/*
 * Turns colour text into QColor and replaces "{name}" references inside a JSON value by the
 * strings they lead to. resolve_color_alias walks objects and arrays recursively and hands each
 * leaf to resolve_leaf, which follows a chain of aliases through lookup. Resolving only guarantees
 * that an alias ends in a string that is not itself an alias; whether that string is a colour
 * shows when parse_color_value reads it.
 */
#include "app/frame/ColorValue.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace qel_app {

namespace {

// Bounds a chain of aliases, which also ends cycles such as a to b to a. Eight lookups may
// succeed; a ninth counts as a failure.
constexpr int kMaxAliasLookups = 8;

// Components are read with an overflow check: a run of digits that does not fit is no colour.
int component(const QString& digits) {
    bool ok = false;
    const uint v = digits.toUInt(&ok);
    return ok && v <= 255 ? static_cast<int>(v) : -1;
}

QJsonValue lookup(const QJsonObject& root, const QString& alias) {
    QJsonValue current = root;
    // Each dot goes one object deeper: "a.b" reads member b of object a. A key that itself
    // contains a dot can therefore not be reached.
    for (const QString& part : alias.split(QLatin1Char('.'))) {
        if (!current.isObject()) return QJsonValue(QJsonValue::Undefined);
        const QJsonObject object = current.toObject();
        const auto it = object.constFind(part);
        if (it == object.constEnd()) return QJsonValue(QJsonValue::Undefined);
        current = it.value();
    }
    return current;
}

bool resolve_leaf(const QJsonObject& root, QJsonValue& value, QString* error) {
    QString alias = alias_name(value);
    int lookups = 0;
    while (!alias.isEmpty()) {
        const QJsonValue found =
            ++lookups > kMaxAliasLookups ? QJsonValue(QJsonValue::Undefined) : lookup(root, alias);
        // A missing name, a number, an object and an exceeded limit all end here. The message
        // names the last alias of the chain, not the one the chain began with.
        if (!found.isString()) {
            if (error) *error = QStringLiteral("alias {%1} does not lead to a colour").arg(alias);
            return false;
        }
        value = found;
        alias = alias_name(found);
    }
    return true;
}

}  // namespace

QColor parse_color_value(const QString& text) {
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#'))) return QColor::fromString(t);
    // The alpha part is optional for both spellings, so "rgba(1,2,3)" is opaque and
    // "rgb(1,2,3,.5)" is half transparent. Signs, percentages and capital letters do not match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([0-9]*\.?[0-9]+)\s*)?\)$)"));
    const QRegularExpressionMatch m = pattern.match(t);
    if (!m.hasMatch()) return {};
    const int r = component(m.captured(1));
    const int g = component(m.captured(2));
    const int b = component(m.captured(3));
    if (r < 0 || g < 0 || b < 0) return {};
    QColor color(r, g, b, 255);
    if (m.hasCaptured(4)) {
        bool ok = false;
        const double alpha = m.captured(4).toDouble(&ok);
        if (!ok) return {};
        // An alpha above 1 becomes opaque instead of making the colour invalid: "rgba(0,0,0,5)" is
        // solid black.
        color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    }
    return color;
}

QString alias_name(const QJsonValue& value) {
    if (!value.isString()) return {};
    const QString s = value.toString();
    // "{}" is rejected here so that an empty result can only mean that the value is no alias.
    if (s.size() <= 2 || !s.startsWith(QLatin1Char('{')) || !s.endsWith(QLatin1Char('}'))) {
        return {};
    }
    return s.mid(1, s.size() - 2);
}

bool resolve_color_alias(const QJsonObject& scheme, QJsonValue& value, QString* error) {
    if (value.isObject()) {
        // Works on a copy that is stored back only when every member has resolved, so a failure
        // leaves the caller's object unchanged. The array branch does the same.
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue member = it.value();
            if (!resolve_color_alias(scheme, member, error)) return false;
            it.value() = member;
        }
        value = object;
        return true;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue element = array.at(i);
            if (!resolve_color_alias(scheme, element, error)) return false;
            array.replace(i, element);
        }
        value = array;
        return true;
    }
    return resolve_leaf(scheme, value, error);
}

}  // namespace qel_app
