#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qel_app {

struct SchemeInfo {
    QString id;
    QString name;
    qint32 is_light = 0;  // 1 light, 0 dark
};

// An entry of the theme list that menus and the settings screen offer.
struct ThemeInfo {
    QString id;
    QString name;
    QString description;
    bool builtin = false;
    QList<SchemeInfo> schemes;
};

// " · name — description" for every plug-in theme that has a description; empty when none does.
QString theme_list_text(const QList<ThemeInfo>& themes);

}  // namespace qel_app
