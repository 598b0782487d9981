/*
 * Switches the interface language by installing Qt translators from .qm files. An install first
 * removes the previous set and resets index and default locale to English, so an early return
 * leaves a consistent English state; the new index and locale are set only once the program's own
 * translation has loaded.
 */
#include "app/frame/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

#include "app/frame/SettingsStore.h"

namespace qel_app {

namespace {

// Owns the translators: installTranslator() does not take ownership, so each must stay here while
// it is installed.
std::vector<std::unique_ptr<QTranslator>>& installed() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

int& current_index() {
    static int index = 0;
    return index;
}

bool load_translation(const QString& path) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(path)) {
        qWarning("UI language: cannot load %s", qUtf8Printable(path));
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    installed().push_back(std::move(translator));
    return true;
}

}  // namespace

int ui_language_setting() {
    // Through the store, which may hold a value not yet in the file.
    const QString code =
        SettingsStore::instance().value(QStringLiteral("settings/appearance/language")).toString();
    if (code == QLatin1String("ru")) return 1;
    if (code == QLatin1String("es")) return 2;
    return 0;
}

bool install_translators(int index) {
    return install_translators_from(index, QStringLiteral(":/i18n"));
}

bool install_translators_from(int index, const QString& folder) {
    remove_translators();
    current_index() = 0;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (index != 1 && index != 2) {
        // English succeeds even when this file cannot be loaded, as untranslated source texts are
        // the fallback.
        load_translation(folder + QStringLiteral("/qel_en.qm"));
        return true;
    }
    const QString code = index == 1 ? QStringLiteral("ru") : QStringLiteral("es");
    // The result is ignored, as the program can do without Qt's own texts. Loading this first
    // gives the qel_ file precedence, because Qt searches the translator installed last first.
    load_translation(folder + QStringLiteral("/qtbase_%1.qm").arg(code));
    if (!load_translation(folder + QStringLiteral("/qel_%1.qm").arg(code))) {
        // Half a translation is worse than none: Qt's own texts go back to English too.
        remove_translators();
        return false;
    }
    current_index() = index;
    QLocale::setDefault(index == 1 ? QLocale(QLocale::Russian, QLocale::Russia)
                                   : QLocale(QLocale::Spanish, QLocale::Spain));
    return true;
}

void remove_translators() {
    for (auto& translator : installed()) QCoreApplication::removeTranslator(translator.get());
    installed().clear();
}

int current_ui_language() {
    return current_index();
}

}  // namespace qel_app
