// Writes the hostile fixtures as seeds of fuzz/pdf_extract into $QEL_PDF_FUZZ_SEEDS (the fuzz
// replay test sets it; without it there is nothing to do). Seeds stay generated, not committed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "PdfBuilder.h"

TEST(PdfFuzzSeeds, WriteHostileFixtures) {
    const char* dir = std::getenv("QEL_PDF_FUZZ_SEEDS");
    if (!dir || !*dir) GTEST_SKIP() << "QEL_PDF_FUZZ_SEEDS is not set";
    const std::map<std::string, std::string> seeds = pdftest::hostile_seeds();
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << bytes;
    }
}
