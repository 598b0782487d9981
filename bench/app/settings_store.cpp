// Preference reads as the text view makes them at every paint, in a temporary settings folder:
//   1. one typed getter (EditorSettings::caret_width: a fresh QSettings per call) on an INI file
//      holding all 55 keys (budget: 20 us per call, since a paint reads six of them);
//   2. FontManager::resolve_family of the default editor list (budget: 50 us per call).
// Each figure is the median over batches of calls; QSettings().value of the same key is printed
// beside the first as the floor a fresh QSettings sets.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/AppInfo.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FontManager.h"
#include "app/frame/SettingsStore.h"

namespace {

volatile int sink = 0;

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    {
        // Every key stored, as text the way the INI file holds it.
        QSettings settings;
        const QHash<QString, QVariant> table = qel_app::SettingsStore::defaults();
        for (auto it = table.begin(); it != table.end(); ++it)
            settings.setValue(it.key(), it.value().toString());
        settings.setValue("settings/editor/caretWidth", "3");
    }
    const qel_app::EditorSettings& editor = qel_app::EditorSettings::instance();
    if (editor.caret_width() != 3) {
        std::fprintf(stderr, "settings file not read\n");
        return 1;
    }
    qel_app::FontManager::register_fonts();

    const double getter =
        qel_bench::median_us(31, 2000, [&] { sink = sink + editor.caret_width(); });
    const double floor = qel_bench::median_us(
        31, 2000, [] { sink = sink + QSettings().value("settings/editor/caretWidth").toInt(); });
    const double resolve = qel_bench::median_us(31, 2000, [] {
        sink = sink + qel_app::FontManager::resolve_family("Menlo, Consolas, monospace", 11, true)
                          .pointSize();
    });
    qel_bench::report_budget("typed getter, 55-key INI (caret_width)", getter, 20);
    std::printf("%-52s %8.2f us\n", "  fresh QSettings().value alone", floor);
    qel_bench::report_budget("resolve_family(\"Menlo, Consolas, monospace\")", resolve, 50);
    return 0;
}
