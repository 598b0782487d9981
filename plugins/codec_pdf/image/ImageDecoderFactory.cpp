/*
 * Adapts pdfimport::ImageDecoder to the IImageDecoder interface. The returned factory copies the
 * run's limits, cancel question and deadline into the decoder's own options and hands back an
 * adapter that owns one decoder. The PDF bytes are only borrowed, so they must outlive that
 * adapter.
 */
#include "ImageDecoderFactory.h"

#include "ImageDecoder.h"

namespace richtext {

namespace {

class RunImageDecoder : public IImageDecoder {
  public:
    RunImageDecoder(std::span<const uint8_t> bytes, pdfimport::ImageDecoderOptions options)
        : decoder_(bytes, std::move(options)) {}

    DecodedImage decode(const pdfimport::ImagePlacement& placement,
                        std::vector<std::string>& warnings) override {
        pdfimport::DecodedImage image = decoder_.decode(placement, &warnings);
        DecodedImage out;
        // Width, height and the placeholder flag are not carried over, so the result alone does
        // not tell a placeholder from a real image.
        out.mime = std::move(image.mime);
        out.bytes.assign(image.bytes.begin(), image.bytes.end());
        out.cancelled = image.cancelled;
        out.timed_out = image.timed_out;
        return out;
    }

  private:
    pdfimport::ImageDecoder decoder_;
};

}  // namespace

ImageDecoderFactory image_decoder_factory() {
    return [](std::span<const uint8_t> bytes,
              const ImageDecoderOptions& options) -> std::unique_ptr<IImageDecoder> {
        pdfimport::ImageDecoderOptions decoder_options;
        decoder_options.max_pixels = options.max_pixels;
        decoder_options.max_bytes = options.max_bytes;
        decoder_options.is_cancelled = options.is_cancelled;
        decoder_options.deadline = options.deadline_ns;
        return std::make_unique<RunImageDecoder>(bytes, std::move(decoder_options));
    };
}

}  // namespace richtext
