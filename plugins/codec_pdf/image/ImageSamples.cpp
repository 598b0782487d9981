// Decoded samples of one image to pixels and PNG: a table per component, rows written straight
// into a 32-bit image, a grey soft mask as the alpha channel.

#include <cmath>

#include "ImageDecoderImpl.h"

namespace pdfimport {

namespace {

constexpr uint64_t kMaxSampleBytes = 268'435'456;
// Rows converted between two stop checks; row 0 also polls, so even a small image asks once.
constexpr int32_t kRowsPerPoll = 64;

// Sample k of a row at the given depth: 16-bit high byte first, smaller depths from the top bit.
inline uint32_t sample_at(const uint8_t* row, uint64_t k, int bpc) {
    switch (bpc) {
        case 8:
            return row[k];
        case 16:
            return (static_cast<uint32_t>(row[2 * k]) << 8) | row[2 * k + 1];
        default: {
            // Depths here are 1, 2 or 4, which divide 8, so a sample never straddles two bytes. At
            // 2 bits, sample 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, then the low two
            // bits are kept.
            const uint64_t bit = k * static_cast<uint64_t>(bpc);
            const int shift = 8 - bpc - static_cast<int>(bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << bpc) - 1);
        }
    }
}

// Multiplies the light left by one ink with the light left by black; adding 127 rounds to the
// nearest value. For c = 100 and k = 50, 155 * 205 = 31775, and (31775 + 127) / 255 gives 125.
inline uint8_t cmyk_channel(uint32_t c, uint32_t k) {
    return static_cast<uint8_t>(((255 - c) * (255 - k) + 127) / 255);
}

inline uint32_t argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace

// Computes each possible sample value once, so the pixel loops need only a lookup. At 2 bits with
// range 0 to 1 and scale 255 the table is 0, 85, 170, 255; a reversed range 1 to 0 gives 255, 170,
// 85, 0. The depth must be at least 1, or the step would divide by zero.
std::vector<uint8_t> build_sample_table(int bpc, double minimum, double maximum, double scale,
                                        int limit) {
    const uint32_t n = 1u << bpc;
    const double step = (maximum - minimum) / static_cast<double>(n - 1);
    std::vector<uint8_t> table(n);
    for (uint32_t s = 0; s < n; ++s) {
        const double t = std::round((static_cast<double>(s) * step + minimum) * scale);
        // Limiting comes before the cast because converting an out-of-range double to uint8_t is
        // undefined. The limit itself must fit in a byte.
        if (t > limit) {
            table[s] = static_cast<uint8_t>(limit);
        } else if (t < 0) {
            table[s] = 0;
        } else {
            table[s] = static_cast<uint8_t>(t);
        }
    }
    return table;
}

// The entry must hold as many bytes as components_of gives for the kind: 1, 3 or 4. The result is
// always opaque.
uint32_t palette_color(ColorKind kind, const uint8_t* entry) {
    switch (kind) {
        case ColorKind::Gray:
            return argb(entry[0], entry[0], entry[0]);
        case ColorKind::Rgb:
            return argb(entry[0], entry[1], entry[2]);
        case ColorKind::Cmyk:
            return argb(cmyk_channel(entry[0], entry[3]), cmyk_channel(entry[1], entry[3]),
                        cmyk_channel(entry[2], entry[3]));
    }
    return 0xFF000000u;
}

Outcome<Bytes> ImageDecoder::Impl::read_samples(QPDFObjectHandle stream, int32_t width,
                                                int32_t height, int32_t components,
                                                int32_t bpc) {
    // Each row is padded to a whole byte: 10 pixels of 3 components at 1 bit are 30 bits, so 4
    // bytes. The pixel loops repeat this formula and must stay in step with it.
    const uint64_t row = (static_cast<uint64_t>(width) * static_cast<uint64_t>(components) *
                              static_cast<uint64_t>(bpc) +
                          7) /
                         8;
    // Dividing the cap by the height avoids forming an oversized product first. The height is at
    // least 1 because check_dimensions has already refused anything smaller.
    if (row > kMaxSampleBytes / static_cast<uint64_t>(height)) return failure(kImageTooLarge);
    const uint64_t total = row * static_cast<uint64_t>(height);
    // Slightly overlong data is tolerated: for 1000 expected bytes the allowance is 1011. The read
    // limit is one byte higher, so data beyond the allowance can be told from data that just fills
    // it.
    const uint64_t allowance = total + total / 100 + 1;
    Outcome<Bytes> data = read_stream_data(stream, allowance + 1);
    if (failed(data)) return data;
    Bytes& bytes = std::get<Bytes>(data);
    if (bytes.size() > allowance) return failure(kImageTooLarge);
    // Short data fails rather than being padded, and the surplus is cut, so on success the buffer
    // holds exactly height full rows and the loops need no bounds checks.
    if (bytes.size() < total) return failure(kImageUnreadable);
    bytes.resize(total);
    return data;
}

// Returns one alpha byte per pixel at the size of the parent image, whatever size the mask has
// itself. Every defect is passed up as a failure, so a bad mask fails the parent image instead of
// leaving it opaque.
Outcome<QImage> ImageDecoder::Impl::decode_soft_mask(QPDFObjectHandle object, ImageSize size) {
    if (!object.isStream()) return failure(kImageUnreadable);
    QPDFObjectHandle dictionary = object.getDict();
    Outcome<std::vector<std::string>> filters = read_filters(dictionary);
    if (failed(filters)) return failure_of(filters);
    if (!std::get<0>(filters).empty()) {
        const std::string& last = std::get<0>(filters).back();
        // A mask has to become plain samples here, so a JPEG one is refused too, although a main
        // image may be passed through as JPEG.
        if (last == "DCTDecode" || !unsupported_filter_name(last).empty()) {
            return failure(kImageUnreadable);
        }
    }
    Outcome<ImageSize> own = check_dimensions(dictionary);
    if (failed(own)) return failure_of(own);
    const ImageSize mask_size = std::get<ImageSize>(own);
    // The base reader knows no Indexed family, so a palette mask is refused along with the
    // coloured ones.
    Outcome<ColorKind> kind = read_base_color_space(dictionary.getKey("/ColorSpace"));
    if (failed(kind) || std::get<ColorKind>(kind) != ColorKind::Gray) {
        return failure(kImageUnreadable);
    }
    Outcome<int> bpc = read_bits_per_component(dictionary, false);
    if (failed(bpc)) return failure_of(bpc);
    Outcome<std::vector<double>> decode = read_decode_array(dictionary, 1, 1.0);
    if (failed(decode)) return failure_of(decode);
    Outcome<Bytes> samples =
        read_samples(object, mask_size.width, mask_size.height, 1, std::get<int>(bpc));
    if (failed(samples)) return failure_of(samples);
    const std::vector<double>& range = std::get<std::vector<double>>(decode);
    const std::vector<uint8_t> table =
        build_sample_table(std::get<int>(bpc), range[0], range[1], 255.0, 255);

    QImage mask(mask_size.width, mask_size.height, QImage::Format_Grayscale8);
    if (mask.isNull()) return failure(kImageTooLarge);
    const Bytes& data = std::get<Bytes>(samples);
    const uint64_t row_bytes =
        (static_cast<uint64_t>(mask_size.width) * static_cast<uint64_t>(std::get<int>(bpc)) + 7) /
        8;
    for (int32_t y = 0; y < mask_size.height; ++y) {
        if (y % kRowsPerPoll == 0 && interrupted()) return stop_failure();
        const uint8_t* row = data.data() + row_bytes * static_cast<uint64_t>(y);
        uint8_t* line = mask.scanLine(y);
        for (int32_t x = 0; x < mask_size.width; ++x) {
            line[x] = table[sample_at(row, static_cast<uint64_t>(x), std::get<int>(bpc))];
        }
    }
    if (mask_size.width == size.width && mask_size.height == size.height) return mask;
    if (interrupted()) return stop_failure();
    // Smooth scaling may return another pixel format; converting back keeps one byte per pixel,
    // which the alpha loop in decode_samples relies on.
    QImage scaled = mask.scaled(size.width, size.height, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_Grayscale8);
    if (scaled.isNull()) return failure(kImageTooLarge);
    return scaled;
}

// Settles colour space, depth and Decode ranges first, then reads the soft mask and the image's
// own samples, so cheap dictionary errors end the work before any stream is unpacked, except for a
// palette held in a stream.
ImageResult ImageDecoder::Impl::decode_samples(QPDFObjectHandle stream,
                                               QPDFObjectHandle dictionary, ImageSize size,
                                               uint32_t fill_color, bool& is_mask) {
    QPDFObjectHandle image_mask = dictionary.getKey("/ImageMask");
    // Set before the first failure return, so the caller's flag is valid for failed stencil masks
    // as well.
    is_mask = image_mask.isBool() && image_mask.getBoolValue();

    ImageColorSpace space;
    int bpc = 1;
    // A stencil mask has one bit per pixel and no colour space of its own: a missing depth counts
    // as 1 and any other depth fails. The default Gray space then gives it a single component.
    if (is_mask) {
        QPDFObjectHandle depth = dictionary.getKey("/BitsPerComponent");
        if (!depth.isNull()) {
            const std::optional<double> value = number_of(depth);
            if (!value || *value != 1) return failure(kImageUnreadable);
        }
    } else {
        Outcome<ImageColorSpace> read = read_color_space(dictionary);
        if (failed(read)) return failure_of(read);
        space = std::move(std::get<ImageColorSpace>(read));
        Outcome<int> depth = read_bits_per_component(dictionary, space.indexed);
        if (failed(depth)) return failure_of(depth);
        bpc = std::get<int>(depth);
    }
    const int components = space.indexed ? 1 : components_of(space.kind);
    // For a palette image the default range maps every sample to itself: at 4 bits it is 0 to 15,
    // so the step is 1.
    const double default_max = space.indexed ? static_cast<double>((1u << bpc) - 1) : 1.0;
    Outcome<std::vector<double>> decode = read_decode_array(dictionary, components, default_max);
    if (failed(decode)) return failure_of(decode);
    const std::vector<double>& ranges = std::get<std::vector<double>>(decode);

    QImage alpha;
    if (!is_mask) {
        QPDFObjectHandle soft_mask = dictionary.getKey("/SMask");
        if (!soft_mask.isNull()) {
            Outcome<QImage> mask = decode_soft_mask(soft_mask, size);
            if (failed(mask)) return failure_of(mask);
            alpha = std::move(std::get<QImage>(mask));
        }
    }
    Outcome<Bytes> samples = read_samples(stream, size.width, size.height, components, bpc);
    if (failed(samples)) return failure_of(samples);

    std::vector<std::vector<uint8_t>> tables;
    for (int i = 0; i < components; ++i) {
        // Palette indexes keep scale 1 and are limited to hival, so none can run past the lookup
        // table: with hival 9, a 4-bit sample of 12 becomes 9.
        tables.push_back(space.indexed
                             ? build_sample_table(bpc, ranges[2 * i], ranges[2 * i + 1], 1.0,
                                                  space.hival)
                             : build_sample_table(bpc, ranges[2 * i], ranges[2 * i + 1], 255.0,
                                                  255));
    }
    const bool has_alpha = !alpha.isNull();
    // ARGB32 is not premultiplied, so alpha can be set later without rescaling the colours.
    QImage image(size.width, size.height,
                 is_mask || has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return failure(kImageTooLarge);
    // A fill colour with a zero top byte becomes opaque black, even if its colour bits are set;
    // others keep their colour and are made opaque. 0x80FF0000 becomes 0xFFFF0000.
    const uint32_t mask_color =
        (fill_color >> 24) == 0 ? 0xFF000000u : (fill_color | 0xFF000000u);
    const int stride = components_of(space.kind);

    {
        const Bytes& data = std::get<Bytes>(samples);
        const uint64_t row_bytes =
            (static_cast<uint64_t>(size.width) * static_cast<uint64_t>(components) *
                 static_cast<uint64_t>(bpc) +
             7) /
            8;
        for (int32_t y = 0; y < size.height; ++y) {
            if (y % kRowsPerPoll == 0 && interrupted()) return stop_failure();
            const uint8_t* row = data.data() + row_bytes * static_cast<uint64_t>(y);
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uint8_t* alpha_line = has_alpha ? alpha.constScanLine(y) : nullptr;
            // Counts samples, not pixels, and restarts with each row because rows begin on a byte
            // boundary.
            uint64_t k = 0;
            for (int32_t x = 0; x < size.width; ++x) {
                uint32_t v[4] = {0, 0, 0, 0};
                for (int i = 0; i < components; ++i) v[i] = tables[i][sample_at(row, k++, bpc)];
                uint32_t pixel;
                if (is_mask) {
                    // With the default range, sample 0 is painted and sample 1, mapped to 255,
                    // stays transparent; a Decode of 1 to 0 swaps them.
                    pixel = v[0] == 0 ? mask_color : 0u;
                } else if (space.indexed) {
                    pixel = palette_color(space.kind,
                                          space.lookup.data() + static_cast<size_t>(v[0]) * stride);
                } else if (space.kind == ColorKind::Gray) {
                    pixel = argb(v[0], v[0], v[0]);
                } else if (space.kind == ColorKind::Rgb) {
                    pixel = argb(v[0], v[1], v[2]);
                } else {
                    pixel = argb(cmyk_channel(v[0], v[3]), cmyk_channel(v[1], v[3]),
                                 cmyk_channel(v[2], v[3]));
                }
                if (has_alpha) {
                    pixel = (pixel & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha_line[x]) << 24);
                }
                line[x] = pixel;
            }
        }
    }
    // Frees the samples and the mask before PNG encoding, which needs memory of its own while the
    // full image is still held.
    samples = Bytes();
    alpha = QImage();
    if (interrupted()) return stop_failure();
    Outcome<Bytes> png = image_to_png_bytes(image);
    if (failed(png)) return failure(kImageUnreadable);
    DecodedImage result;
    result.mime = "image/png";
    result.bytes = std::move(std::get<Bytes>(png));
    result.width = size.width;
    result.height = size.height;
    return result;
}

}  // namespace pdfimport
