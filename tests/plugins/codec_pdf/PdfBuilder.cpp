/*
 * Builds the PDF bytes that the tests read, in memory and without fixture files. A builder
 * collects object bodies by number, and then build() writes them with a classic cross-reference
 * table, or packed() puts them into an object stream with a cross-reference stream. Object 1 must
 * be the catalog, since both writers name it as /Root. The free functions use the builder, qpdf or
 * zlib to make special files: locked, cyclic, damaged or hugely expanding ones. Neither writer
 * checks the objects, so broken bodies reach the file as given.
 */
#include "PdfBuilder.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace pdftest {

// The body is stored as one text under its number, replacing an earlier one. /Length counts the
// data alone, not the line break before endstream, and dict_entries must not bring its own.
// packed() recognises streams by the "\nstream\n" written here.
void PdfBuilder::stream(int number, const std::string& dict_entries, const std::string& data) {
    objects[number] = "<< " + dict_entries + " /Length " + std::to_string(data.size()) +
                      " >>\nstream\n" + data + "\nendstream";
}

// Pages take the numbers 3 to n + 2, so further objects must lie above that: with two pages, from
// 5 on. page_extra goes into every page, which lets them all share one contents object.
void PdfBuilder::simple_pages(int n, const std::string& page_extra) {
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < n; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>");
    }
    // Written last because the kids are known only after the loop; the order of the calls does not
    // matter to the file, which is sorted by number.
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
}

// The /Pages nodes are objects 2 to levels + 1, each with one kid, and the page is levels + 2. For
// three levels that is 2, 3, 4 and the page 5. Only the top goes without /Parent. At least one
// level is needed, or the page itself would become object 2.
void PdfBuilder::page_chain(int levels) {
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 2; i < levels + 2; ++i) {
        std::string node = "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] /Count 1";
        if (i > 2) node += " /Parent " + std::to_string(i - 1) + " 0 R";
        object(i, node + " >>");
    }
    object(levels + 2, "<< /Type /Page /MediaBox [0 0 30 40] /Parent " +
                           std::to_string(levels + 1) + " 0 R >>");
}

// The walk goes from 2 to 3, meets the page 4 first and only then the reference back to 2, so a
// reader has found a good page before the loop closes.
std::string page_tree_cycle() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 /Parent 2 0 R >>");
    b.object(4, "<< /Type /Page /MediaBox [0 0 30 40] /Parent 3 0 R >>");
    return b.build();
}

// One page per line, all with the shared font 3. Page i is object 4 + 2i and its contents the next
// number, so the third line gives page 8 and contents 9. The line goes into a PDF string
// unescaped: parentheses must balance and a backslash starts an escape. An empty line gives a page
// with an empty content stream.
std::string text_pages(const std::vector<std::string>& lines) {
    PdfBuilder b;
    const int n = static_cast<int>(lines.size());
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (int i = 0; i < n; ++i) {
        const int page = 4 + 2 * i, contents = page + 1;
        kids += std::to_string(page) + " 0 R ";
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                       "<< /F1 3 0 R >> >> /Contents " +
                           std::to_string(contents) + " 0 R >>");
        const std::string& line = lines[static_cast<size_t>(i)];
        b.stream(contents, "", line.empty() ? "" : "BT /F1 12 Tf 72 700 Td (" + line + ") Tj ET");
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    return b.build();
}

// Rewrites the file through qpdf with revision 6 encryption. The owner password is always "owner";
// with an empty user password the result opens without asking, otherwise a reader must supply one.
std::string encrypted(const std::string& pdf, const std::string& user_password) {
    QPDF in;
    in.processMemoryFile("fixture", pdf.data(), pdf.size());
    QPDFWriter writer(in);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(user_password.c_str(), "owner", true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// qpdf writes revision 3 encryption with /V 2. Changing that one digit afterwards gives a file
// that claims version 3, and since the length stays the same, all offsets in the file remain
// valid.
std::string encrypted_version_3(const std::string& pdf) {
    QPDF in;
    in.processMemoryFile("fixture", pdf.data(), pdf.size());
    QPDFWriter writer(in);
    writer.setOutputMemory();
    writer.setR3EncryptionParametersInsecure("", "owner", true, true, true, true, true, true,
                                             qpdf_r3p_full);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    std::string out(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    // The encryption dictionary itself is written in the clear.
    const size_t dictionary = out.find("/Filter /Standard");
    // The closing brackets are part of the search, so /V must be the last key of the dictionary.
    // If qpdf wrote it elsewhere, the function would throw instead of returning an unchanged file.
    const size_t version = out.find("/V 2 >>", dictionary);
    if (dictionary == std::string::npos || version == std::string::npos) {
        throw std::runtime_error("no version 2 encryption dictionary");
    }
    out[version + 3] = '3';
    return out;
}

// A one-page file whose page, object 3, lives in object stream 4, with 5 as the cross-reference
// stream. The caller passes the object stream's data already encoded, and the filter entries and
// first must describe it; nothing here compares them, so mismatched files can be made on purpose.
std::string object_stream_file(const std::string& objstm_filter, const std::string& objstm_data,
                               int first, const std::string& xref_filter,
                               const std::function<std::string(const std::string&)>& xref_encode) {
    std::string out = "%PDF-1.5\n";
    std::vector<size_t> offsets(6, 0);
    offsets[1] = out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets[2] = out.size();
    out += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    offsets[4] = out.size();
    out += "4 0 obj\n<< /Type /ObjStm /N 1 /First " + std::to_string(first) + " " + objstm_filter +
           " /Length " + std::to_string(objstm_data.size()) + " >>\nstream\n" + objstm_data +
           "\nendstream\nendobj\n";
    // Taken before the rows are made, because the cross-reference stream also lists itself.
    offsets[5] = out.size();
    // One row of six bytes, matching /W [1 4 1]: the type, four bytes with the high one first, and
    // one last byte. An object at offset 258 becomes 1, 0, 0, 1, 2, 0.
    auto entry = [](int type, size_t field2, int field3) {
        std::string e;
        e += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            e += static_cast<char>((field2 >> shift) & 0xFF);
        e += static_cast<char>(field3);
        return e;
    };
    // Object 3 has a type 2 row, which holds the number of its object stream (4) and its index
    // there (0) instead of an offset.
    std::string rows = entry(0, 0, 0) + entry(1, offsets[1], 0) + entry(1, offsets[2], 0) +
                       entry(2, 4, 0) + entry(1, offsets[4], 0) + entry(1, offsets[5], 0);
    const std::string encoded = xref_encode(rows);
    out += "5 0 obj\n<< /Type /XRef /Size 6 /Root 1 0 R /W [1 4 1] " + xref_filter + " /Length " +
           std::to_string(encoded.size()) + " >>\nstream\n" + encoded + "\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(offsets[5]) + "\n%%EOF\n";
    return out;
}

// Damaged or extreme files by name. Several start from a copy of the plain one, so each differs
// from a readable file in one respect.
std::map<std::string, std::string> hostile_seeds() {
    std::map<std::string, std::string> seeds;

    PdfBuilder plain;
    plain.simple_pages(2, "/Contents 20 0 R");
    plain.stream(20, "/Filter /FlateDecode", pdftest::flate("BT /F1 9 Tf (a) Tj ET"));
    seeds["plain"] = plain.build();

    PdfBuilder wrong = plain;
    // Nine bytes before the table is the last letter of the final endstream, so startxref leads to
    // no table.
    wrong.startxref_shift = -9;
    seeds["wrong_startxref"] = wrong.build();

    PdfBuilder no_xref = plain;
    no_xref.write_xref = false;
    std::string midline = no_xref.build();
    // With no table, objects can be found only by their headers, and this one now follows endobj
    // on the same line. A space replaces the line break, so the length is unchanged.
    midline.replace(midline.find("\n3 0 obj"), 1, " ");
    seeds["midline_header"] = midline;

    std::string twice = plain.build();
    // The second definition of object 3 has a 30 by 40 page instead of 612 by 792, so the size
    // tells which one a reader took. No table comes with the new trailer.
    twice +=
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>\nendobj\n"
        "trailer\n<< /Size 21 /Root 1 0 R >>\nstartxref\n5\n%%EOF\n";
    seeds["two_definitions"] = twice;

    // One row under /W [1 2 1] needs four bytes and the stream holds three, while startxref points
    // past the end of the file.
    seeds["xref_stream_only"] =
        "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n5 0 obj\n<< /Type /XRef /Size 6 /W "
        "[1 2 1] /Length 3 >>\nstream\nabc\nendstream\nendobj\nstartxref\n9999\n%%EOF\n";

    PdfBuilder foo;
    foo.simple_pages(1);
    foo.object(9, "<< /Filter /FooSec /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    foo.trailer_extra = "/Encrypt 9 0 R /ID [<00> <00>]";
    seeds["foosec"] = foo.build();

    // The TIFF case has rows of 3 * 4 * 5 = 60 bits, which do not end on a byte and round up to 8
    // bytes. The other two predictor cases give a column count below zero and one in the billions.
    const std::map<std::string, std::string> streams = {
        {"predictor_negative", "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -5 >>"},
        {"predictor_huge",
         "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000000000 >>"},
        {"predictor_tiff",
         "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 4 /Columns "
         "5 >>"},
        {"lzw", "/Filter /LZWDecode"},
        {"run_length", "/Filter /RunLengthDecode"},
    };
    for (const auto& [name, dict] : streams) {
        PdfBuilder b;
        b.simple_pages(1, "/Contents 9 0 R");
        // The lengths are given explicitly because the run-length data contains a zero byte, at
        // which a plain C string would end.
        const std::string data =
            name == "run_length" ? std::string("\x02\x41\x42\x43\xFE\x44\x80\x00\x5A", 9)
            : name == "lzw"      ? std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9)
                                 : pdftest::flate(std::string(64, '\x01'));
        b.stream(9, dict, data);
        seeds[name] = b.build();
    }

    PdfBuilder bomb;
    // The page lists the same stream twice, so a small file expands to 64 MiB of contents.
    bomb.simple_pages(1, "/Contents [9 0 R 9 0 R]");
    bomb.stream(9, "/Filter /FlateDecode", pdftest::zero_bomb(32 * 1048576));
    seeds["content_bomb"] = bomb.build();

    PdfBuilder cycle;
    cycle.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // Two loops in one: the top is its own first kid, and the page's /Parent leads to 4, whose
    // /Parent leads back to the page.
    cycle.object(2, "<< /Type /Pages /Kids [2 0 R 3 0 R] >>");
    cycle.object(3, "<< /Type /Page /Parent 4 0 R >>");
    cycle.object(4, "<< /Parent 3 0 R /Kids [2 0 R] >>");
    seeds["page_tree_cycle"] = cycle.build();

    PdfBuilder deep;
    deep.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 2; i < 2000; ++i) {
        deep.object(i, "<< /Type /Pages /Kids [" + std::to_string(i + 1) + " 0 R] >>");
    }
    deep.object(2000, "<< /Type /Page >>");
    seeds["deep_page_tree"] = deep.build();
    // The same trees with their nodes in an object stream, which the page-tree check reads apart.
    seeds["packed_page_tree_cycle"] = cycle.packed();
    seeds["packed_deep_page_tree"] = deep.packed();

    return seeds;
}

// Writes the objects in ascending order and notes where each begins. The table and the trailer
// depend on those offsets, so nothing may be put in front of the text afterwards.
std::string PdfBuilder::build() const {
    std::string out = header;
    std::map<int, size_t> offsets;
    int highest = 0;
    for (const auto& [number, body] : objects) {
        offsets[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        highest = std::max(highest, number);
    }
    const size_t xref = out.size();
    if (write_xref) {
        out += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (int i = 1; i <= highest; ++i) {
            auto it = offsets.find(i);
            if (it == offsets.end()) {
                // Unused numbers get a free entry, since the table is one unbroken run from 0 and
                // an entry is found by its position. Each entry must be exactly 20 bytes, which is
                // why a space stands before the line break.
                out += "0000000000 65535 f \n";
            } else {
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
                out += line;
            }
        }
    }
    // The position is made signed so that a negative shift works. Without a table, it is the place
    // of the trailer keyword.
    out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(static_cast<int64_t>(xref) + startxref_shift) +
           "\n%%EOF\n";
    return out;
}

// Needs at least one object. The two streams take the numbers after the highest one. Of the
// builder's settings only the objects count here: header, write_xref, startxref_shift and
// trailer_extra have no effect.
std::string PdfBuilder::packed() const {
    std::string out = "%PDF-1.5\n";
    const int stm = objects.rbegin()->first + 1;
    const int xref = stm + 1;
    std::map<int, size_t> plain;
    std::map<int, int> inside;
    std::string head, body;
    for (const auto& [n, text] : objects) {
        // PDF does not allow a stream inside an object stream, so these stay ordinary objects with
        // an offset of their own.
        if (text.find("\nstream\n") != std::string::npos) {
            plain[n] = out.size();
            out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
            continue;
        }
        // Since C++17 the right side is evaluated first, so the size is read before the new entry
        // exists and the first object gets index 0.
        inside[n] = static_cast<int>(inside.size());
        // The head lists pairs of number and offset, counted from /First, which is the head's own
        // length. A 33-character catalog and its line break put object 2 at 34, so the head starts
        // "1 0 2 34".
        head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
        body += text + "\n";
    }
    const std::string data = pdftest::flate(head + body);
    plain[stm] = out.size();
    out += std::to_string(stm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(inside.size()) +
           " /First " + std::to_string(head.size()) + " /Filter /FlateDecode /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    plain[xref] = out.size();
    std::string rows;
    // Rows are seven bytes here. The last field has two bytes because the index within the object
    // stream passes 255 in deep trees; it must stay within 65535.
    auto row = [&rows](int type, uint64_t field2, int field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((field2 >> shift) & 0xFF);
        rows += static_cast<char>((field3 >> 8) & 0xFF);
        rows += static_cast<char>(field3 & 0xFF);
    };
    // Every number from 0 up to the cross-reference stream itself needs a row, since rows are
    // matched to objects by position alone.
    for (int n = 0; n <= xref; ++n) {
        if (plain.count(n))
            row(1, plain[n], 0);
        else if (inside.count(n))
            row(2, static_cast<uint64_t>(stm), inside[n]);
        else
            row(0, 0, 65535);
    }
    out += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
           " /Root 1 0 R /W [1 4 2] /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
           rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(plain[xref]) + "\n%%EOF\n";
    return out;
}

std::string flate(const std::string& data) {
    // The buffer has the largest size the result could need; compress2 then sets size to the bytes
    // really written, and the rest is cut off.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(size);
    return out;
}

// Makes a zlib stream of zeros while compressing just 2 MiB of them. The size is rounded up to
// whole MiB, and below 2 MiB it throws.
std::string zero_bomb(uint64_t size) {
    const uint64_t mib = 1048576;
    const std::string zeros(mib, '\0');
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
    // Feeds one MiB, or nothing when finishing, and collects output in 64 KiB chunks. A chunk
    // filled to the end may mean that more is waiting, so deflate is called again until room is
    // left over.
    auto pump = [&](int flush) {
        std::string chunk(1 << 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(mib);
        std::string produced;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            ::deflate(&z, flush);
            produced.append(chunk.data(), chunk.size() - z.avail_out);
        } while (z.avail_out == 0);
        return produced;
    };
    // A full flush resets the window, so the second MiB's block stands on its own and can be
    // repeated for every further MiB of zeros, the second included.
    out += pump(Z_FULL_FLUSH);
    const std::string block = pump(Z_FULL_FLUSH);
    // The first MiB is already in out, so 32 MiB takes 31 copies of the block.
    for (uint64_t done = mib; done < size; done += mib) out += block;
    std::string end = pump(Z_FINISH);
    deflateEnd(&z);
    // The finish wrote the Adler-32 of the 2 MiB compressed; replace it by the sum of all zeros.
    if (size < 2 * mib) throw std::runtime_error("bomb below 2 MiB");
    uLong adler = adler32(0, nullptr, 0);
    // Runs over as many MiB as were written above, as the checksum must cover exactly the data
    // that inflates.
    for (uint64_t done = 0; done < size; done += mib) {
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), mib);
    }
    // The checksum is the last four bytes of a zlib stream, high byte first.
    end.resize(end.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) end += static_cast<char>((adler >> shift) & 0xFF);
    out += end;
    return out;
}

// Copies by length, so zero bytes inside a PDF are kept.
std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace pdftest
