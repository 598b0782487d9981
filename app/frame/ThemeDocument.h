#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "app/frame/LocalizedText.h"
#include "app/frame/ThemeScheme.h"

namespace qel_app {

// A theme delivered by a theme plug-in: one base and one or more colour schemes.
struct ThemeDocument {
    QString id;
    LocalizedText name;
    LocalizedText description;
    bool base_graphite = false;
    QList<ThemeScheme> schemes;  // document order, at least one
};

inline constexpr qsizetype kThemeNameMax = 32;
inline constexpr qsizetype kThemeDescriptionMax = 80;

// Outside input: any failure yields one message and no document, never a partial one.
std::optional<ThemeDocument> parse_theme_document(const QByteArray& bytes, QString* error);

}  // namespace qel_app
