#include "PdfBuilder.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace pdftest {

void PdfBuilder::stream(int number, const std::string& dict_entries, const std::string& data) {
    objects[number] = "<< " + dict_entries + " /Length " + std::to_string(data.size()) +
                      " >>\nstream\n" + data + "\nendstream";
}

void PdfBuilder::simple_pages(int n, const std::string& page_extra) {
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < n; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>");
    }
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
}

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
                out += "0000000000 65535 f \n";
            } else {
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
                out += line;
            }
        }
    }
    out += "trailer\n<< /Size " + std::to_string(highest + 1) + " /Root 1 0 R " + trailer_extra +
           " >>\nstartxref\n" + std::to_string(static_cast<int64_t>(xref) + startxref_shift) +
           "\n%%EOF\n";
    return out;
}

std::string flate(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
        throw std::runtime_error("compress2");
    }
    out.resize(size);
    return out;
}

std::string zero_bomb(uint64_t size) {
    const uint64_t mib = 1048576;
    const std::string zeros(mib, '\0');
    z_stream z{};
    deflateInit(&z, 9);
    std::string out;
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
    // repeated for every further MiB of zeros.
    out += pump(Z_FULL_FLUSH);
    const std::string block = pump(Z_FULL_FLUSH);
    for (uint64_t done = 2 * mib; done < size; done += mib) out += block;
    std::string end = pump(Z_FINISH);
    deflateEnd(&z);
    // The finish wrote the Adler-32 of the 2 MiB compressed; replace it by the sum of all zeros.
    if (size < 2 * mib) throw std::runtime_error("bomb below 2 MiB");
    uLong adler = adler32(0, nullptr, 0);
    for (uint64_t done = 0; done < size; done += mib) {
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), mib);
    }
    end.resize(end.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8) end += static_cast<char>((adler >> shift) & 0xFF);
    out += end;
    return out;
}

std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace pdftest
