// Theme documents come from plug-ins: any bytes must give a document or a message, never a crash
// or a half-read result. Also feeds the same bytes to the ui-theme and token-theme readers and
// stops when an accepted document breaks what the parser promises.

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "app/frame/ThemeDocument.h"
#include "app/frame/TokenTheme.h"
#include "app/frame/UiThemeDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto doc = qel_app::parse_theme_document(bytes, &error);
    if (doc) {
        if (!error.isEmpty() || doc->id.isEmpty() || doc->schemes.isEmpty()) std::abort();
        for (const qel_app::ThemeScheme& s : doc->schemes) {
            for (int i = 0; i < qel_app::UiTheme::kRequiredColors; ++i) {
                if (!s.ui.color_slot(qel_app::required_color_keys()[static_cast<size_t>(i)].slot)
                         ->isValid()) {
                    std::abort();
                }
            }
            (void)qel_app::validate_token_theme(s.ui.syn);
        }
    } else if (error.isEmpty()) {
        std::abort();
    }
    (void)qel_app::parse_ui_theme(bytes, size % 2 == 0, nullptr);
    (void)qel_app::parse_token_theme(bytes, nullptr);
    return 0;
}
