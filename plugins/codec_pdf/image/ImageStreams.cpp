// Reading one image XObject before any pixel is made: filters, dimensions, JPEG pass-through,
// and the colour space, bit depth and Decode readers of the sample conversion.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>

#include "ImageDecoderImpl.h"

namespace pdfimport {

namespace {

// Largest int32_t value; dimensions are limited to it before the cast, which would be undefined
// beyond it.
constexpr double kMaxDimension = 2147483647.0;
// Decrypted AES data is shorter than its Length by the IV and the padding.
constexpr int64_t kAesOverhead = 32;

}  // namespace

std::string unsupported_filter_name(const std::string& filter) {
    if (filter == "JPXDecode") return "JPX";
    if (filter == "JBIG2Decode") return "JBIG2";
    if (filter == "CCITTFaxDecode") return "CCITT";
    return std::string();
}

// Picks the route for one image: refusal, JPEG pass-through or sample conversion. Filters are
// checked before dimensions, so an undecodable format is reported as such even when the size is
// also bad. The mask flag is written only on the sample route, so the caller must initialise it.
ImageResult ImageDecoder::Impl::decode_stream(int32_t object_number, uint32_t fill_color,
                                              bool& is_mask) {
    QPDFObjectHandle stream = parser.ParseNewObject(object_number);
    if (!stream.isStream()) return failure(kImageUnreadable);
    QPDFObjectHandle dictionary = stream.getDict();
    Outcome<std::vector<std::string>> filters = read_filters(dictionary);
    if (failed(filters)) return failure_of(filters);
    const std::vector<std::string>& names = std::get<0>(filters);
    // Filters are listed in decoding order, so the last one tells what form the image data has
    // once the others are undone.
    const std::string last = names.empty() ? std::string() : names.back();
    const std::string unsupported = unsupported_filter_name(last);
    if (!unsupported.empty()) {
        return ImageFailure{"image_unsupported_filter:" + unsupported, 0};
    }
    Outcome<ImageSize> size = check_dimensions(dictionary);
    if (failed(size)) return failure_of(size);
    if (last == "DCTDecode") {
        // Pass-through hands out the stream's undecoded bytes, which are a JPEG file only if no
        // other filter wraps them. FlateDecode followed by DCTDecode is therefore refused.
        if (names.size() != 1) return failure(kImageUnreadable);
        return passthrough_jpeg(stream, dictionary);
    }
    return decode_samples(stream, dictionary, std::get<0>(size), fill_color, is_mask);
}

// Accepts a single name or an array of names. No filter at all is a valid result, an empty list,
// while one array item that is not a name fails the whole list.
Outcome<std::vector<std::string>> ImageDecoder::Impl::read_filters(QPDFObjectHandle dictionary) {
    std::vector<std::string> names;
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    if (filter.isNull()) return names;
    if (filter.isName()) {
        names.push_back(name_of(filter));
        return names;
    }
    if (!filter.isArray()) return failure(kImageUnreadable);
    const int n = filter.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        const std::string name = name_of(filter.getArrayItem(i));
        if (name.empty()) return failure(kImageUnreadable);
        names.push_back(name);
    }
    return names;
}

// Width and height may be real numbers and lose their fraction: 10.7 becomes 10. Values under 1
// are refused, which later code relies on when it divides by the height.
Outcome<ImageSize> ImageDecoder::Impl::check_dimensions(QPDFObjectHandle dictionary) const {
    const std::optional<double> width = number_of(dictionary.getKey("/Width"));
    const std::optional<double> height = number_of(dictionary.getKey("/Height"));
    if (!width || !height || *width < 1 || *height < 1) return failure(kImageUnreadable);
    ImageSize size;
    size.width = static_cast<int32_t>(std::min(*width, kMaxDimension));
    size.height = static_cast<int32_t>(std::min(*height, kMaxDimension));
    // Two int32_t values multiplied as 64-bit cannot overflow. At the default limit, 20000 by 6000
    // is 120,000,000 pixels and too large.
    const uint64_t pixels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
    if (pixels > options.max_pixels) return failure(kImageTooLarge);
    return size;
}

// Hands out the JPEG without re-encoding it, after checking its length, its start marker and the
// size in its own header. Only the dictionary's Length is used here; Width and Height were checked
// by decode_stream.
ImageResult ImageDecoder::Impl::passthrough_jpeg(QPDFObjectHandle stream,
                                                 QPDFObjectHandle dictionary) {
    QPDFObjectHandle length_object = dictionary.getKey("/Length");
    if (!length_object.isInteger() || length_object.getIntValue() <= 0) {
        return failure(kImageUnreadable);
    }
    const int64_t length = length_object.getIntValue();
    if (static_cast<uint64_t>(length) > kStreamCap) return failure(kImageTooLarge);
    std::unique_ptr<IByteReader> reader = parser.CreateRawStreamReader(stream);
    if (!reader) return failure(kImageUnreadable);
    Outcome<Bytes> read = read_all(*reader, static_cast<uint64_t>(length), true);
    reader.reset();
    if (failed(read)) return failure_of(read);
    Bytes& data = std::get<Bytes>(read);
    const int64_t got = static_cast<int64_t>(data.size());
    // Without AES the data must match Length exactly. With it, a Length of 1000 accepts 968 to
    // 1000 bytes, since the decrypted data is shorter.
    const bool length_ok = aes ? got >= length - kAesOverhead && got <= length : got == length;
    // FF D8 is the JPEG start-of-image marker; the test for two bytes comes first so that both can
    // be read.
    if (!length_ok || got < 2 || data[0] != 0xFF || data[1] != 0xD8) {
        return failure(kImageUnreadable);
    }
    QSize size;
    {
        // The view shares the vector's memory instead of copying it, so the inner scope ends the
        // view, buffer and reader before the data is moved into the result.
        const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<qsizetype>(data.size()));
        QBuffer buffer;
        buffer.setData(view);
        if (buffer.open(QIODevice::ReadOnly)) {
            QImageReader probe(&buffer, "jpeg");
            if (probe.canRead()) size = probe.size();
        }
    }
    // A default QSize is invalid, so a buffer that does not open or a header that cannot be read
    // also ends here.
    if (!size.isValid() || size.width() < 1 || size.height() < 1) {
        return failure(kImageUnreadable);
    }
    const uint64_t pixels =
        static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height());
    // The JPEG header may disagree with the dictionary, so the pixel limit is applied again to the
    // size that a viewer of the file will meet. That size is also the one returned.
    if (pixels > options.max_pixels) return failure(kImageTooLarge);
    DecodedImage image;
    image.mime = "image/jpeg";
    image.bytes = std::move(data);
    image.width = size.width();
    image.height = size.height();
    return image;
}

Outcome<ImageColorSpace> ImageDecoder::Impl::read_color_space(QPDFObjectHandle dictionary) {
    QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
    // Indexed is recognised only here. The base reader refuses it, so a palette cannot be built on
    // another palette.
    if (space.isArray() && space.getArrayNItems() > 0 &&
        name_of(space.getArrayItem(0)) == "Indexed") {
        return read_indexed_color_space(space);
    }
    Outcome<ColorKind> kind = read_base_color_space(space);
    if (failed(kind)) return failure_of(kind);
    ImageColorSpace result;
    result.kind = std::get<ColorKind>(kind);
    return result;
}

// Reduces a space to its component count and device kind. Calibrated spaces are treated like
// device ones, and of an ICC profile only N is used: 1, 3 or 4 select grey, RGB or CMYK without
// colour conversion.
Outcome<ColorKind> ImageDecoder::Impl::read_base_color_space(QPDFObjectHandle space) {
    if (space.isName()) {
        const std::string name = name_of(space);
        if (name == "DeviceGray") return ColorKind::Gray;
        if (name == "DeviceRGB") return ColorKind::Rgb;
        if (name == "DeviceCMYK") return ColorKind::Cmyk;
        return failure(kImageUnreadable);
    }
    if (!space.isArray() || space.getArrayNItems() < 1) return failure(kImageUnreadable);
    const std::string family = name_of(space.getArrayItem(0));
    if (family == "CalGray") return ColorKind::Gray;
    if (family == "CalRGB") return ColorKind::Rgb;
    if (family != "ICCBased" || space.getArrayNItems() < 2) return failure(kImageUnreadable);
    QPDFObjectHandle profile = space.getArrayItem(1);
    if (!profile.isStream()) return failure(kImageUnreadable);
    const std::optional<double> n = number_of(profile.getDict().getKey("/N"));
    if (n && *n == 1) return ColorKind::Gray;
    if (n && *n == 3) return ColorKind::Rgb;
    if (n && *n == 4) return ColorKind::Cmyk;
    return failure(kImageUnreadable);
}

Outcome<ImageColorSpace> ImageDecoder::Impl::read_indexed_color_space(QPDFObjectHandle array) {
    if (array.getArrayNItems() != 4) return failure(kImageUnreadable);
    Outcome<ColorKind> base = read_base_color_space(array.getArrayItem(1));
    if (failed(base)) return failure_of(base);
    const std::optional<double> hival = number_of(array.getArrayItem(2));
    // The highest index must be a whole number from 0 to 255, so it fits the byte entries of the
    // sample table.
    if (!hival || *hival < 0 || *hival > 255 || std::floor(*hival) != *hival) {
        return failure(kImageUnreadable);
    }
    ImageColorSpace result;
    result.kind = std::get<ColorKind>(base);
    result.indexed = true;
    result.hival = static_cast<int32_t>(*hival);
    // Index 0 counts too: an RGB palette with hival 15 needs 3 * 16 = 48 bytes.
    const size_t n =
        static_cast<size_t>(components_of(result.kind)) * static_cast<size_t>(result.hival + 1);
    QPDFObjectHandle table = array.getArrayItem(3);
    if (table.isString()) {
        const std::string bytes = table.getStringValue();
        result.lookup.assign(bytes.begin(), bytes.end());
    } else if (table.isStream()) {
        Outcome<Bytes> data = read_stream_data(table, n);
        if (failed(data)) return failure_of(data);
        result.lookup = std::move(std::get<Bytes>(data));
    } else {
        return failure(kImageUnreadable);
    }
    // A short table fails and a long one is cut, so every index up to hival has a full entry.
    // decode_samples reads the lookup without checking because of this.
    if (result.lookup.size() < n) return failure(kImageUnreadable);
    result.lookup.resize(n);
    return result;
}

Outcome<int> ImageDecoder::Impl::read_bits_per_component(QPDFObjectHandle dictionary,
                                                         bool indexed) {
    const std::optional<double> bpc = number_of(dictionary.getKey("/BitsPerComponent"));
    if (!bpc) return failure(kImageUnreadable);
    for (int allowed : {1, 2, 4, 8, 16}) {
        // 16 bits are refused for palette images, whose indexes go no higher than 255.
        if (*bpc == allowed && !(allowed == 16 && indexed)) return allowed;
    }
    return failure(kImageUnreadable);
}

// Returns a minimum and maximum for each component, in order. Without a Decode entry each pair is
// 0 to default_max; a present one must have exactly two numbers per component. A minimum above its
// maximum is allowed and inverts the component.
Outcome<std::vector<double>> ImageDecoder::Impl::read_decode_array(QPDFObjectHandle dictionary,
                                                                   int components,
                                                                   double default_max) {
    std::vector<double> ranges;
    QPDFObjectHandle decode = dictionary.getKey("/Decode");
    if (decode.isNull()) {
        for (int i = 0; i < components; ++i) {
            ranges.push_back(0.0);
            ranges.push_back(default_max);
        }
        return ranges;
    }
    if (!decode.isArray() || decode.getArrayNItems() != 2 * components) {
        return failure(kImageUnreadable);
    }
    for (int i = 0; i < 2 * components; ++i) {
        const std::optional<double> value = number_of(decode.getArrayItem(i));
        if (!value) return failure(kImageUnreadable);
        ranges.push_back(*value);
    }
    for (int i = 0; i < components; ++i) {
        // Two finite numbers can still differ by more than a double holds, such as -1e308 and
        // 1e308. The infinite step would make sample 0 a NaN in build_sample_table, which passes
        // both of its limit tests.
        if (!std::isfinite(ranges[2 * i + 1] - ranges[2 * i])) return failure(kImageUnreadable);
    }
    return ranges;
}

}  // namespace pdfimport
