// One typed character with 1, 1,000 and 100,000 carets spread over a 1 GiB document (budget:
// one caret under 20 us median, 1,000 under 16 ms). QEL_BENCH_TYPING_MIB sets the size.

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "app/editing/EditController.h"
#include "editor/Document.h"

// Writes a file of repeated text, opens it as a document and times type_text on an EditController
// for each caret count. Every count gets a new selection set and controller, but the document is
// shared, so characters typed in earlier rounds stay in it.
int main() {
    const uint64_t bytes = bench::env_size("QEL_BENCH_TYPING_MIB", 1024) << 20;
    bench::ScratchDir dir;
    const std::string path = (dir.path() / "big.txt").string();
    {
        std::string block;
        while (block.size() < (1 << 20)) block += "some text on a line of moderate length\n";
        // Cut to exactly 1 MiB so that whole blocks add up to the requested size.
        block.resize(1 << 20);
        std::ofstream out(path, std::ios::binary);
        for (uint64_t written = 0; written < bytes; written += block.size()) out << block;
    }
    editor::Document document;
    if (document.open(path) != 0) return 1;
    const uint64_t size = document.table().size();
    std::printf("document %.0f MiB, mode %u (machine shared with other builds)\n",
                double(size) / (1 << 20), unsigned(document.mode()));
    for (const uint64_t carets : {1ull, 1000ull, 100000ull}) {
        qel_app::SelectionSet set;
        for (uint64_t i = 0; i < carets; ++i) {
            // Carets ascend with equal gaps and stay off both ends: one caret sits at the middle,
            // 1,000 carets split the text into 1,001 parts. Dividing first keeps the product
            // within size.
            const uint64_t at = size / (carets + 1) * (i + 1);
            set.ranges.push_back({at, at});
        }
        qel_app::EditController controller(&document, &set);
        // Odd counts, so us.size() / 2 is the true middle: index 3 of 7, 25 of 51.
        const int runs = carets >= 100000 ? 7 : 51;
        std::vector<double> us;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer timer;
            timer.start();
            controller.type_text(QStringLiteral("x"));
            us.push_back(double(timer.nsecsElapsed()) / 1000.0);
        }
        std::sort(us.begin(), us.end());
        std::printf("%7llu carets: median %10.1f us per typed character (min %.1f, max %.1f)\n",
                    static_cast<unsigned long long>(carets), us[us.size() / 2], us.front(),
                    us.back());
    }
    return 0;
}
