// A module linking the PDF extraction core, as the plug-in does: it registers the stream filters
// and must stay loaded after dlclose.
#include "extract/CappedStreamFilter.h"

extern "C" __attribute__((visibility("default"))) int qel_pdf_pin_probe() {
    pdfimport::CappedStreamFilter::register_filters();
    return 1;
}
