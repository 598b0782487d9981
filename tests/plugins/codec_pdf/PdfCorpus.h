#pragma once

// The real PDFs the tests and benchmarks share, from Debian packages that
// scripts/fetch-test-data.sh puts in the test-data cache, named inside that cache.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <span>

namespace pdfcorpus {

inline constexpr std::array<const char*, 14> kFiles = {
    "r-doc-pdf/R-FAQ.pdf",
    "r-doc-pdf/R-intro.pdf",
    "r-doc-pdf/refman.pdf",
    "libtasn1-doc/libtasn1.pdf",
    "texlive-latex-base-doc/lscape.pdf",
    "texlive-latex-base-doc/rotex.pdf",
    "texlive-latex-base-doc/hyperref.pdf",
    "texlive-latex-base-doc/source2e.pdf",
    "texlive-latex-base-doc/ltnews18.pdf",
    "texlive-latex-base-doc/upref.pdf",
    "texlive-latex-base-doc/lamport-manual.pdf",
    "texlive-latex-base-doc/source3.pdf",
    "texlive-latex-base-doc/paper.pdf",
    "texlive-latex-base-doc/slides.pdf",
};

// The files the page-by-page corpus tests and the content benchmark walk: all but the last two,
// which only the page-rate benchmarks read.
inline constexpr std::span<const char* const> kWalkedFiles{kFiles.data(), 12};

// The cache of a benchmark run: QEL_TEST_DATA_CACHE, else ~/.cache/qel-test-data. Tests use the
// folder their build names.
inline std::filesystem::path cache_from_environment() {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    if (env != nullptr && *env != '\0') return env;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".cache/qel-test-data";
}

}  // namespace pdfcorpus
