#pragma once

// The decoder's private parsing context and the steps of one image's decode, shared by the
// decoder, the filter and colour-space readers and the sample conversion.

#include <QImage>

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ImageDecoder.h"
#include "extract/IByteReader.h"
#include "extract/IReadInterrupt.h"
#include "extract/PDFParser.h"

namespace pdfimport {

inline constexpr const char* kImageUnreadable = "image_unreadable";
inline constexpr const char* kImageTooLarge = "image_too_large";

struct ImageFailure {
    std::string code;  // empty for a stop
    int32_t stop = 0;  // 0 none, 1 cancelled, 2 timed out
};

template <class T>
using Outcome = std::variant<T, ImageFailure>;
using ImageResult = Outcome<DecodedImage>;
using Bytes = std::vector<uint8_t>;

inline ImageFailure failure(const char* code) {
    return ImageFailure{code, 0};
}
template <class T>
bool failed(const Outcome<T>& outcome) {
    return std::holds_alternative<ImageFailure>(outcome);
}
template <class T>
const ImageFailure& failure_of(const Outcome<T>& outcome) {
    return std::get<ImageFailure>(outcome);
}

enum class ColorKind { Gray = 0, Rgb = 1, Cmyk = 2 };

inline int components_of(ColorKind kind) {
    return kind == ColorKind::Gray ? 1 : kind == ColorKind::Rgb ? 3 : 4;
}

struct ImageColorSpace {
    ColorKind kind = ColorKind::Gray;
    bool indexed = false;
    int32_t hival = 0;
    Bytes lookup;
};

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Asks the context's stop question from inside the parser's stream reads.
class CancelInterrupt : public IReadInterrupt {
  public:
    explicit CancelInterrupt(std::function<bool()> ask) : ask_(std::move(ask)) {}
    bool ShouldInterrupt() override { return ask_(); }

  private:
    std::function<bool()> ask_;
};

struct ImageDecoder::Impl {
    Impl(std::span<const uint8_t> bytes, ImageDecoderOptions options);

    ImageDecoderOptions options;
    std::span<const uint8_t> input;
    CancelInterrupt interrupt;
    PDFParser parser;
    bool parser_ok = false;
    int32_t stop = 0;
    uint64_t bytes_used = 0;
    // An AES-encrypted document: decrypted stream data is shorter than its Length.
    bool aes = false;
    std::unordered_map<int32_t, ImageResult> images_by_object;
    std::unordered_map<uint64_t, ImageResult> masks_by_key;
    std::map<std::pair<int32_t, int32_t>, Bytes> placeholders;

    bool interrupted();
    ImageFailure stop_failure() const { return ImageFailure{std::string(), stop}; }
    uint64_t budget_left() const { return options.max_bytes - std::min(options.max_bytes, bytes_used); }

    DecodedImage decode(const ImagePlacement& placement, std::vector<std::string>* warnings);
    DecodedImage deliver(const ImageResult& cached, const ImagePlacement& placement,
                         std::vector<std::string>* warnings);
    DecodedImage make_placeholder(const ImagePlacement& placement);
    static void add_warning_once(std::vector<std::string>* warnings, const std::string& code);
    Outcome<Bytes> read_all(IByteReader& reader, uint64_t limit, bool check_interrupt);
    Outcome<Bytes> read_stream_data(QPDFObjectHandle stream, uint64_t limit);

    // Filters and colour spaces.
    ImageResult decode_stream(int32_t object_number, uint32_t fill_color, bool& is_mask);
    static Outcome<std::vector<std::string>> read_filters(QPDFObjectHandle dictionary);
    Outcome<ImageSize> check_dimensions(QPDFObjectHandle dictionary) const;
    ImageResult passthrough_jpeg(QPDFObjectHandle stream, QPDFObjectHandle dictionary);
    Outcome<ImageColorSpace> read_color_space(QPDFObjectHandle dictionary);
    static Outcome<ColorKind> read_base_color_space(QPDFObjectHandle space);
    Outcome<ImageColorSpace> read_indexed_color_space(QPDFObjectHandle array);
    static Outcome<int> read_bits_per_component(QPDFObjectHandle dictionary, bool indexed);
    static Outcome<std::vector<double>> read_decode_array(QPDFObjectHandle dictionary,
                                                          int components, double default_max);

    // Samples to pixels.
    ImageResult decode_samples(QPDFObjectHandle stream, QPDFObjectHandle dictionary,
                               ImageSize size, uint32_t fill_color, bool& is_mask);
    Outcome<Bytes> read_samples(QPDFObjectHandle stream, int32_t width, int32_t height,
                                int32_t components, int32_t bpc);
    Outcome<QImage> decode_soft_mask(QPDFObjectHandle object, ImageSize size);
};

// A number object with a finite value (integer or real); empty otherwise.
std::optional<double> number_of(QPDFObjectHandle object);
// The name without its slash; empty for anything that is not a name.
std::string name_of(QPDFObjectHandle object);
Outcome<Bytes> image_to_png_bytes(const QImage& image);
uint32_t palette_color(ColorKind kind, const uint8_t* entry);

}  // namespace pdfimport
