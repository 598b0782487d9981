/*
 * Decodes images of a PDF on request and returns a placeholder box whenever one can't be
 * delivered. The constructor parses the document once; decode then looks in the caches, checks for
 * a stop and the byte budget, decodes the stream, stores the outcome and hands it to deliver.
 * Successes and lasting failures are cached, while cancellation and timeout are not. Each
 * delivered image or box adds its size to bytes_used, which later calls compare with max_bytes.
 * Exceptions derived from std::exception raised while parsing or decoding end as placeholders.
 */
#include "ImageDecoder.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>

#include "ImageDecoderImpl.h"
#include "extract/DecodeContext.h"
#include "extract/MonotonicClock.h"

namespace pdfimport {

namespace {

constexpr uint64_t kReadChunk = 65536;
constexpr uint64_t kPollBytes = 1048576;
constexpr double kMaxPlaceholderSide = 2000.0;

// A write-only device over a byte vector, for Qt's image writers.
class BytesDevice : public QIODevice {
  public:
    explicit BytesDevice(Bytes& out) : out_(out) {}

  protected:
    // Reading is refused with Qt's error value, as the device only collects output.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        out_.insert(out_.end(), reinterpret_cast<const uint8_t*>(data),
                    reinterpret_cast<const uint8_t*>(data) + size);
        return size;
    }

  private:
    Bytes& out_;
};

// The document's encryption uses AES for streams (V 4 or 5 with an AES crypt filter).
bool aes_encrypted(PDFParser& parser) {
    QPDFObjectHandle encrypt = parser.GetTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary()) return false;
    const std::optional<double> v = number_of(encrypt.getKey("/V"));
    if (!v || *v < 4) return false;
    QPDFObjectHandle filters = encrypt.getKey("/CF");
    if (!filters.isDictionary()) return false;
    for (const std::string& key : filters.getKeys()) {
        QPDFObjectHandle filter = filters.getKey(key);
        if (!filter.isDictionary()) continue;
        const std::string method = name_of(filter.getKey("/CFM"));
        if (method == "AESV2" || method == "AESV3") return true;
    }
    return false;
}

}  // namespace

// Gives no value for non-numbers and for numbers that are not finite, so callers can compare the
// result without testing for NaN.
std::optional<double> number_of(QPDFObjectHandle object) {
    double value = 0;
    if (object.isInteger()) {
        value = static_cast<double>(object.getIntValue());
    } else if (object.isReal()) {
        value = object.getNumericValue();
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string name_of(QPDFObjectHandle object) {
    if (!object.isName()) return std::string();
    const std::string name = object.getName();
    // The stored name starts with a slash, which is cut off: "/AESV2" becomes "AESV2".
    return name.empty() ? name : name.substr(1);
}

Outcome<Bytes> image_to_png_bytes(const QImage& image) {
    Bytes out;
    BytesDevice device(out);
    if (!device.open(QIODevice::WriteOnly)) return failure(kImageUnreadable);
    if (!image.save(&device, "PNG", -1)) return failure(kImageUnreadable);
    return out;
}

ImageDecoder::Impl::Impl(std::span<const uint8_t> bytes, ImageDecoderOptions opts)
    : options(std::move(opts)), input(bytes), interrupt([this] { return interrupted(); }) {
    // Zero stands for the default limit, not for a limit of nothing.
    if (options.max_pixels == 0) options.max_pixels = kDefaultMaxPixels;
    if (options.max_bytes == 0) options.max_bytes = kDefaultMaxBytes;
    try {
        PDFParser::ParsingOptions parsing;
        parsing.stream_cap = kStreamCap;
        // The parser gets a pointer to a member whose lambda captures this, so the Impl must stay
        // at one address. ImageDecoder holds it through a unique_ptr, which keeps it there even if
        // the pointer is moved.
        parsing.read_interrupt = &interrupt;
        parser_ok = parser.StartPDFParsing(input.data(), input.size(), parsing) == 0;
        if (parser_ok) {
            ScopedDecodeContext scope(parser.decode_context());
            aes = aes_encrypted(parser);
        }
    } catch (const std::exception&) {
        // A document that fails to parse doesn't fail construction; each later decode finds
        // parser_ok false and yields a placeholder.
        parser_ok = false;
    }
}

bool ImageDecoder::Impl::interrupted() {
    // Cancellation is tested first and wins when the deadline has passed too. The reason stays in
    // stop, 1 for cancelled and 2 for timed out, where make_placeholder and decode read it.
    if (options.is_cancelled && options.is_cancelled()) {
        stop = 1;
        return true;
    }
    if (options.deadline && steady_now_ns() >= *options.deadline) {
        stop = 2;
        return true;
    }
    return false;
}

void ImageDecoder::Impl::add_warning_once(std::vector<std::string>* warnings,
                                          const std::string& code) {
    if (warnings == nullptr || code.empty()) return;
    if (std::find(warnings->begin(), warnings->end(), code) == warnings->end()) {
        warnings->push_back(code);
    }
}

DecodedImage ImageDecoder::Impl::deliver(const ImageResult& cached,
                                         const ImagePlacement& placement,
                                         std::vector<std::string>* warnings) {
    if (const auto* image = std::get_if<DecodedImage>(&cached)) {
        // The budget is charged per delivery, not per decode: an image of 1000 bytes placed three
        // times uses 3000, as each caller gets its own copy. An image that no longer fits becomes
        // a placeholder, but its cached copy stays.
        if (image->bytes.size() <= budget_left()) {
            bytes_used += image->bytes.size();
            return *image;
        }
        add_warning_once(warnings, kImageTooLarge);
        return make_placeholder(placement);
    }
    add_warning_once(warnings, failure_of(cached).code);
    return make_placeholder(placement);
}

DecodedImage ImageDecoder::Impl::make_placeholder(const ImagePlacement& placement) {
    double w = static_cast<double>(placement.right) - static_cast<double>(placement.left);
    double h = static_cast<double>(placement.bottom) - static_cast<double>(placement.top);
    // Reversed, empty or non-finite boxes fall back to a side of 1, so the division below never
    // sees zero.
    if (!std::isfinite(w) || w < 1) w = 1;
    if (!std::isfinite(h) || h < 1) h = 1;
    // Shrinks both sides by one factor so that the longer is at most 2000: 4000 by 1000 becomes
    // 2000 by 500. The lower bound of 1 below matters for thin boxes, where 10000 by 1 would round
    // to a height of 0.
    const double s = std::min(1.0, kMaxPlaceholderSide / std::max(w, h));
    const int32_t width = static_cast<int32_t>(std::max(1L, std::lround(s * w)));
    const int32_t height = static_cast<int32_t>(std::max(1L, std::lround(s * h)));

    DecodedImage result;
    result.mime = "image/png";
    result.placeholder = true;
    // After a stop or once the budget is spent every further box is the built-in PNG: encoding
    // boxes nobody may keep would be unbounded work. So is a size past the cache's bound.
    const Bytes* encoded = nullptr;
    if (stop == 0 && bytes_used < options.max_bytes) {
        const auto key = std::make_pair(width, height);
        auto it = placeholders.find(key);
        if (it == placeholders.end() && placeholders.size() < kMaxPlaceholderSizes) {
            QImage box(width, height, QImage::Format_RGB32);
            Bytes png;
            if (!box.isNull()) {
                box.fill(QColor(160, 160, 160));
                if (height > 2) {
                    // Only the inner pixels are lightened, which leaves a darker frame one pixel
                    // wide. The cast relies on Format_RGB32 storing one 32-bit value per pixel.
                    for (int32_t y = 1; y < height - 1; ++y) {
                        auto* line = reinterpret_cast<QRgb*>(box.scanLine(y));
                        for (int32_t x = 1; x < width - 1; ++x) line[x] = 0xFFE6E6E6u;
                    }
                }
                Outcome<Bytes> out = image_to_png_bytes(box);
                if (!failed(out)) png = std::move(std::get<Bytes>(out));
            }
            // A failed encoding is stored as empty bytes, so the same size isn't tried again; the
            // empty entry leads to the built-in PNG below.
            it = placeholders.emplace(key, std::move(png)).first;
        }
        if (it != placeholders.end()) encoded = &it->second;
    }
    if (encoded != nullptr && !encoded->empty() &&
        options.max_bytes >= bytes_used + encoded->size()) {
        result.bytes = *encoded;
        result.width = width;
        result.height = height;
    } else {
        // Used without a budget check, so a result always carries an image. The total may
        // therefore pass max_bytes, and later code must not assume it stays below.
        result.bytes = builtin_png();
        result.width = 1;
        result.height = 1;
    }
    bytes_used += result.bytes.size();
    return result;
}

DecodedImage ImageDecoder::Impl::decode(const ImagePlacement& placement,
                                        std::vector<std::string>* warnings) {
    // Cached results are served before the stop check, so images already decoded are still
    // delivered after a cancel or timeout.
    if (auto it = images_by_object.find(placement.object_number); it != images_by_object.end()) {
        return deliver(it->second, placement, warnings);
    }
    // The object number fills the upper 32 bits and the colour the lower ones: object 5 with
    // colour 0xFF0000 gives 0x0000000500FF0000. The same mask painted in two colours thus has two
    // entries.
    const uint64_t mask_key =
        (static_cast<uint64_t>(static_cast<uint32_t>(placement.object_number)) << 32) |
        placement.color;
    if (auto it = masks_by_key.find(mask_key); it != masks_by_key.end()) {
        return deliver(it->second, placement, warnings);
    }
    if (interrupted()) {
        DecodedImage result = make_placeholder(placement);
        result.cancelled = stop == 1;
        result.timed_out = stop == 2;
        return result;
    }
    // Tested before decoding, so a spent budget costs no further decoding work. Nothing is cached
    // on this path.
    if (bytes_used >= options.max_bytes) {
        add_warning_once(warnings, kImageTooLarge);
        return make_placeholder(placement);
    }
    ImageResult result = failure(kImageUnreadable);
    bool is_mask = false;
    if (parser_ok) {
        try {
            ScopedDecodeContext scope(parser.decode_context());
            result = decode_stream(placement.object_number, placement.color, is_mask);
        } catch (const std::exception&) {
            result = failure(kImageUnreadable);
        }
    }
    if (const auto* image = std::get_if<DecodedImage>(&result)) {
        // The failure replaces the pixels before caching, so an oversized image doesn't stay in
        // memory and later requests get the placeholder without decoding.
        if (image->bytes.size() > budget_left()) result = failure(kImageTooLarge);
    } else if (failure_of(result).stop != 0) {
        // A stop says nothing about the image itself, so it returns before the caching below and
        // adds no warning.
        DecodedImage stopped = make_placeholder(placement);
        stopped.cancelled = failure_of(result).stop == 1;
        stopped.timed_out = failure_of(result).stop == 2;
        return stopped;
    }
    // decode_stream reports through is_mask whether the colour mattered. Ordinary images are filed
    // by object number alone and shared by placements of any colour.
    auto& stored = is_mask ? masks_by_key.emplace(mask_key, std::move(result)).first->second
                           : images_by_object.emplace(placement.object_number, std::move(result))
                                 .first->second;
    return deliver(stored, placement, warnings);
}

Outcome<Bytes> ImageDecoder::Impl::read_all(IByteReader& reader, uint64_t limit,
                                            bool check_interrupt) {
    Bytes out;
    uint64_t since_check = 0;
    while (out.size() < limit) {
        // Reaching the limit ends the loop like the end of the data does, so the result may be a
        // cut-off prefix and the caller cannot tell from it alone.
        if (!reader.NotEnded()) break;
        const uint64_t want = std::min<uint64_t>(limit - out.size(), kReadChunk);
        const size_t at = out.size();
        // Grows the buffer for a full chunk, then trims it to what was read, so no filler bytes
        // remain after a short read.
        out.resize(at + want);
        const uint64_t got = reader.Read(out.data() + at, want);
        out.resize(at + got);
        // A reader that claims more data but returns none would otherwise loop forever.
        if (got == 0) break;
        if (check_interrupt) {
            since_check += got;
            // Polls after each 1 MiB or so instead of each 64 KiB chunk, which keeps the clock and
            // callback calls few.
            if (since_check >= kPollBytes) {
                since_check = 0;
                if (interrupted()) return stop_failure();
            }
        }
    }
    return out;
}

Outcome<Bytes> ImageDecoder::Impl::read_stream_data(QPDFObjectHandle stream, uint64_t limit) {
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    if (!length.isInteger() || length.getIntValue() <= 0) return failure(kImageUnreadable);
    // The parser reports cut-off and interrupted streams through running counters, so they are
    // noted first and compared after each step. A change means it happened during this read.
    const int32_t truncated = parser.truncated_streams();
    const int32_t stopped = parser.interrupted_streams();
    std::unique_ptr<IByteReader> reader = parser.CreateInputStreamReader(stream);
    if (parser.interrupted_streams() != stopped) return stop_failure();
    if (!reader) {
        return failure(parser.truncated_streams() != truncated ? kImageTooLarge
                                                               : kImageUnreadable);
    }
    // No polling here, because the parser was given the interrupt when parsing began.
    Outcome<Bytes> data = read_all(*reader, limit, false);
    // The stop is tested before the truncation: were it reported as too large, the caller would
    // cache it as a lasting failure of the image. Partial data is discarded in both cases.
    if (parser.interrupted_streams() != stopped) return stop_failure();
    if (parser.truncated_streams() != truncated) return failure(kImageTooLarge);
    return data;
}

ImageDecoder::ImageDecoder(std::span<const uint8_t> bytes, ImageDecoderOptions options)
    : impl_(std::make_unique<Impl>(bytes, std::move(options))) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
ImageDecoder::~ImageDecoder() = default;

DecodedImage ImageDecoder::decode(const ImagePlacement& placement,
                                  std::vector<std::string>* warnings) {
    return impl_->decode(placement, warnings);
}

const ImageDecoderOptions& ImageDecoder::options() const {
    return impl_->options;
}

uint64_t ImageDecoder::bytes_used() const {
    return impl_->bytes_used;
}

const std::vector<uint8_t>& ImageDecoder::builtin_png() {
    // A function-local static is built once, on first use and with thread-safe initialisation, so
    // the returned reference stays valid until the program's statics are destroyed.
    static const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
        0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
        0xDA, 0x63, 0x78, 0x06, 0x00, 0x00, 0xE8, 0x00, 0xE7, 0x8A, 0x53, 0xFD, 0x73, 0x00,
        0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return png;
}

}  // namespace pdfimport
