// Pages per second of the PDF plug-in's reads through its C entry over the corpus of the tests,
// against pdftotext on the same files in the same run: the rich read (images off; goal at least
// 0.5x pdftotext's rate) and the plain-text mode over Qt PDF (reported). The files of other
// producers that the text tests compare with pdftotext (groff's own PDF writer and groff through
// ps2pdf, made here; an old pdfTeX, Apache FOP and a Ghostscript manual from the cache) are
// summed apart. QEL_TEST_DATA_CACHE names the corpus cache (default ~/.cache/qel-test-data);
// QEL_BENCH_ONLY keeps the files whose name holds that text.

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../bench/BenchSupport.h"
#include "PdfCorpus.h"
#include "PdfRichRead.h"
#include "extract/PageTreeCheck.h"

namespace {

struct Read {
    double seconds = -1;
    int32_t status = 0;
    int32_t pages = 0;  // the last total the progress callback saw
};

void on_progress(void* user, int32_t, int32_t total) {
    static_cast<Read*>(user)->pages = total;
}

Read read(const std::vector<uint8_t>& data, uint32_t flags) {
    Read r;
    EditorRichReadOptions options{};
    options.struct_size = sizeof options;
    options.flags = flags;
    options.progress = on_progress;
    options.user = &r;
    r.seconds = bench::seconds_of([&] {
        EditorRichResult out{};
        r.status = richtext::rich_read_ex(data.data(), data.size(), &options, &out);
        if (r.status == EDITOR_OK) out.release(&out);
    });
    return r;
}

double pdftotext_seconds(const std::filesystem::path& file) {
    return bench::seconds_of_command("pdftotext -q '" + file.string() + "' /dev/null");
}

struct Totals {
    double ours = 0, theirs = 0;
    int64_t pages = 0;
};

void summary(const char* what, const Totals& t, const char* goal) {
    if (t.ours <= 0) return;
    const double ours = static_cast<double>(t.pages) / t.ours;
    const double theirs = t.theirs > 0 ? static_cast<double>(t.pages) / t.theirs : 0;
    std::printf("%-10s %6lld pages: qel %7.1f pages/s, pdftotext %7.1f pages/s, speed %.2fx%s\n",
                what, static_cast<long long>(t.pages), ours, theirs,
                theirs > 0 ? ours / theirs : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path cache = pdfcorpus::cache_from_environment();
    const bool tool = bench::have_tool("pdftotext");
    const char* only = std::getenv("QEL_BENCH_ONLY");
    std::printf("(the machine may be loaded by other builds: run twice, take the median)\n");
    Totals rich, plain, other;
    double check_total = 0;
    bench::ScratchDir scratch;
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const char* name : pdfcorpus::kFiles) files.emplace_back(name, cache / name);
    const size_t corpus_files = files.size();
    if (bench::have_tool("groff")) {
        const std::string gpl = "/usr/share/common-licenses/GPL-3";
        const auto made = [&](const char* name, const std::string& command) {
            const auto file = scratch.path() / name;
            bench::shell(command + " > '" + file.string() + "' 2>/dev/null");
            files.emplace_back(name, file);
        };
        made("groff-gpl-3.pdf", "groff -Tpdf -ms " + gpl);
        if (bench::have_tool("ps2pdf")) made("groff-ps2pdf-gpl-3.pdf", "groff -Tps -ms " + gpl + " | ps2pdf - -");
    }
    files.emplace_back("camlidl-doc/camlidl-1.04.doc.pdf", cache / "camlidl-doc/camlidl-1.04.doc.pdf");
    const auto fhs = scratch.path() / "fhs-3.0.pdf";
    bench::shell("gzip -dc '" + (cache / "debian-policy/fhs-3.0.pdf.gz").string() + "' > '" +
                 fhs.string() + "' 2>/dev/null");
    files.emplace_back("debian-policy/fhs-3.0.pdf.gz", fhs);
    files.emplace_back("ghostscript-doc/GS9_Color_Management.pdf",
                       cache / "ghostscript-doc/GS9_Color_Management.pdf");
    for (size_t index = 0; index < files.size(); ++index) {
        const std::string& name = files[index].first;
        const std::filesystem::path& file = files[index].second;
        if (only != nullptr && name.find(only) == std::string::npos) continue;
        if (!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0) {
            std::printf("skipped %s: not fetched (scripts/fetch-test-data.sh) or not made\n",
                        name.c_str());
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        const Read r = read(data, 0);
        const Read p = read(data, EDITOR_RICH_READ_PLAIN_TEXT);
        const double t = tool ? pdftotext_seconds(file) : -1;
        // The page-tree check that plain mode runs before Qt PDF, on its own.
        const double check = bench::seconds_of([&] {
            (void)pdfimport::check_page_tree(std::span<const uint8_t>(data.data(), data.size()));
        });
        std::printf("%-44s %5d pages  rich %7.3f s (%d)  plain %7.3f s (%d, %d pages; tree check "
                    "%.3f s)  pdftotext %7.3f s\n",
                    name.c_str(), r.pages, r.seconds, r.status, p.seconds, p.status, p.pages,
                    check, t);
        check_total += check;
        if (t <= 0) continue;
        if (index >= corpus_files) {
            if (r.status == EDITOR_OK) {
                other.ours += r.seconds;
                other.theirs += t;
                other.pages += r.pages;
            }
            continue;
        }
        if (r.status == EDITOR_OK) {
            rich.ours += r.seconds;
            rich.theirs += t;
            rich.pages += r.pages;
        }
        if (p.status == EDITOR_OK) {
            plain.ours += p.seconds;
            plain.theirs += t;
            plain.pages += p.pages;
        }
    }
    summary("rich read", rich, " (goal >= 0.5)");
    summary("plain mode", plain, "");
    summary("producers", other, " (rich read of the other producers' files)");
    std::printf("page-tree check before Qt PDF: %.3f s in all\n", check_total);
    return 0;
}
