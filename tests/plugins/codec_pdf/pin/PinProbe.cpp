// A module linking the PDF extraction core, as the plug-in does: it registers the stream filters
// and must stay loaded after dlclose.
#include <qpdf/QPDF.hh>

#include <memory>

#include "extract/CappedStreamFilter.h"

extern "C" __attribute__((visibility("default"))) int qel_pdf_pin_probe() {
    pdfimport::CappedStreamFilter::register_filters();
    return 1;
}

// Makes this copy's Flate filter the one qpdf uses now, whichever copy registered last.
extern "C" __attribute__((visibility("default"))) int qel_pdf_pin_probe_take_flate() {
    QPDF::registerStreamFilter("/FlateDecode", [] {
        return std::make_shared<pdfimport::CappedStreamFilter>(
            pdfimport::CappedStreamFilter::Kind::flate);
    });
    return 1;
}
