#pragma once

// Small PDFs holding image XObjects, and helpers to decode them and read the results back.

#include <QBuffer>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "image/ImageDecoder.h"

namespace pdftest {

inline constexpr int kImageObject = 10;

// With QEL_PDF_IMAGE_SEEDS set, every fixture document is also written there: the seeds of the
// image fuzz target.
inline void keep_seed(const std::vector<uint8_t>& bytes) {
    const char* dir = std::getenv("QEL_PDF_IMAGE_SEEDS");
    if (dir == nullptr || *dir == '\0') return;
    std::filesystem::create_directories(dir);
    const std::string text(bytes.begin(), bytes.end());
    const auto name = std::to_string(std::hash<std::string>{}(text)) + ".pdf";
    std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << text;
}

// One page that draws object 10, and image XObjects added by number; an image's dictionary gets
// /Type and /Subtype.
struct ImagePdf {
    PdfBuilder pdf;
    ImagePdf() {
        pdf.simple_pages(1, "/Contents 9 0 R /Resources << /XObject << /Im 10 0 R >> >>");
        pdf.stream(9, "", "q 100 0 0 50 10 10 cm /Im Do Q");
    }
    void image(int number, const std::string& dict, const std::string& data) {
        pdf.stream(number, "/Type /XObject /Subtype /Image " + dict, data);
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = pdftest::bytes(pdf.build());
        keep_seed(out);
        return out;
    }
};

inline pdfimport::ImagePlacement placement(int object, float width = 10, float height = 10,
                                           uint32_t color = 0xFF000000u) {
    pdfimport::ImagePlacement p;
    p.right = width;
    p.bottom = height;
    p.object_number = object;
    p.color = color;
    return p;
}

struct Decoded {
    pdfimport::DecodedImage image;
    std::vector<std::string> warnings;
    QImage pixels() const {
        return QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
    }
};

// The image of object 10 of a one-image document, by a fresh decoder.
inline Decoded decode_image(const std::string& dict, const std::string& data,
                            pdfimport::ImageDecoderOptions options = {},
                            const pdfimport::ImagePlacement& where = placement(kImageObject)) {
    ImagePdf doc;
    doc.image(kImageObject, dict, data);
    const std::vector<uint8_t> bytes = doc.bytes();
    pdfimport::ImageDecoder decoder(bytes, std::move(options));
    Decoded out;
    out.image = decoder.decode(where, &out.warnings);
    return out;
}

// ARGB words of the first row.
inline std::vector<uint32_t> first_row(const QImage& image) {
    std::vector<uint32_t> row;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < argb.width(); ++x) row.push_back(argb.pixel(x, 0));
    return row;
}

inline std::string jpeg_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, 90));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return out.toStdString();
}

}  // namespace pdftest
