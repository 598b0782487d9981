#pragma once

#include "PdfRun.h"

namespace richtext {

// The rich run's image decoders: one pdfimport::ImageDecoder over the whole PDF per image pass.
ImageDecoderFactory image_decoder_factory();

}  // namespace richtext
