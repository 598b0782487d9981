#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Writes small PDFs for the tests: numbered objects, a classic cross-reference table and a
// trailer, with switches for the damage the parser must survive.
namespace pdftest {

struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::string> objects;  // number -> the text between "obj" and "endobj"
    std::string trailer_extra;           // more trailer keys
    bool write_xref = true;
    int64_t startxref_shift = 0;  // added to the true offset (0: correct)

    // A dictionary object.
    void object(int number, const std::string& body) { objects[number] = body; }
    // A stream object; Length is added.
    void stream(int number, const std::string& dict_entries, const std::string& data);
    // A catalog (1), a page tree (2) and n pages (3..), each with the given contents object.
    void simple_pages(int n, const std::string& page_extra = "");
    std::string build() const;
};

// zlib-compressed bytes.
std::string flate(const std::string& data);
// A valid zlib stream of `size` zero bytes, made without compressing them all (size a multiple
// of 1 MiB).
std::string zero_bomb(uint64_t size);

std::vector<uint8_t> bytes(const std::string& s);

}  // namespace pdftest
