#pragma once

#include <cstdint>
#include <functional>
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
    // A catalog (1) and a chain of `levels` page-tree nodes (2..) above one page, which thus lies
    // `levels` levels below the root.
    void page_chain(int levels);
    std::string build() const;
    // The objects, streams aside, in one compressed object stream with a cross-reference stream,
    // as pdfTeX writes the page trees of its long documents.
    std::string packed() const;
};

// A page tree whose second node lists the first among its kids.
std::string page_tree_cycle();
// Pages of Helvetica text, one line per entry; an empty entry gives a page without text.
std::string text_pages(const std::vector<std::string>& lines);
// A file whose page 3 sits in object stream 4 and whose directory is a cross-reference stream;
// the filters are dictionary entries ("" for none), `xref_encode` encodes the directory's rows.
std::string object_stream_file(const std::string& objstm_filter, const std::string& objstm_data,
                               int first, const std::string& xref_filter,
                               const std::function<std::string(const std::string&)>& xref_encode);
// Small damaged and hostile files by name, the seeds of the PDF fuzz target.
std::map<std::string, std::string> hostile_seeds();
// `pdf` encrypted with AES-256 and the given user password (qpdf's writer).
std::string encrypted(const std::string& pdf, const std::string& user_password);
// `pdf` encrypted with RC4 and an empty user password, its encryption dictionary then marked
// version 3: qpdf refuses that version as unsupported, Qt PDF decrypts it.
std::string encrypted_version_3(const std::string& pdf);

// zlib-compressed bytes.
std::string flate(const std::string& data);
// A valid zlib stream of `size` zero bytes, made without compressing them all (size a multiple
// of 1 MiB).
std::string zero_bomb(uint64_t size);

std::vector<uint8_t> bytes(const std::string& s);

}  // namespace pdftest
