/*
 * Counts the line breaks of a text, picks the kind that stands for it, and converts between that
 * kind and LF. Normalising counts first and then rewrites the same buffer, since the CRs that tell
 * the kind are gone afterwards; apply_eol goes the other way into a new string.
 */
#include "editor/LineEndings.h"

#include <cstring>

namespace editor {

LineBreakCounts count_line_breaks(std::string_view text) {
    LineBreakCounts c;
    if (text.empty()) return c;
    const char* p = text.data();
    const char* const end = p + text.size();
    uint64_t all_lf = 0;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', end - q))); ++q)
        ++all_lf;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', end - q))); ++q) {
        if (q + 1 < end && q[1] == '\n')
            ++c.crlf;
        else
            ++c.cr;
    }
    // The first pass also counted the LF of each CRLF: "a\r\nb\n" gives all_lf 2 and crlf 1, so lf
    // is 1.
    c.lf = all_lf - c.crlf;
    return c;
}

EolKind majority_eol(const LineBreakCounts& c) {
    // Without the test for a non-zero count, a text with no breaks would pass as a three-way tie
    // and come out as CRLF.
    if (c.crlf >= c.lf && c.crlf >= c.cr && (c.crlf | c.lf | c.cr) != 0) return EolKind::Crlf;
    if (c.lf < c.cr) return EolKind::Cr;
    return EolKind::Lf;
}

EolKind detect_eol(std::string_view text) {
    return majority_eol(count_line_breaks(text));
}

EolKind normalize_line_endings(std::string& text) {
    char* const base = text.data();
    const size_t n = text.size();
    auto* first = static_cast<char*>(std::memchr(base, '\r', n));
    if (first == nullptr) return EolKind::Lf;
    const EolKind kind = detect_eol(text);

    char* const end = base + n;
    char* write = first;
    const char* read = first;
    while (read < end) {
        // `read` is at a CR.
        *write++ = '\n';
        ++read;
        if (read < end && *read == '\n') ++read;
        const auto* next = static_cast<const char*>(std::memchr(read, '\r', end - read));
        const char* stop = next ? next : end;
        const size_t run = static_cast<size_t>(stop - read);
        // Each break writes one byte for the one or two it reads, so write never passes read; the
        // ranges may overlap, which rules out memcpy.
        std::memmove(write, read, run);
        write += run;
        read = stop;
    }
    text.resize(static_cast<size_t>(write - base));
    return kind;
}

std::string apply_eol(std::string_view text, EolKind kind) {
    if (kind == EolKind::Lf) return std::string(text);
    std::string out;
    // The extra sixteenth is only a guess at the number of breaks; the string grows if CRLF needs
    // more.
    out.reserve(text.size() + text.size() / 16);
    const bool crlf = kind == EolKind::Crlf;
    for (char ch : text) {
        if (ch != '\n') {
            out.push_back(ch);
        } else if (crlf) {
            out.append("\r\n");
        } else {
            out.push_back('\r');
        }
    }
    return out;
}

}  // namespace editor
