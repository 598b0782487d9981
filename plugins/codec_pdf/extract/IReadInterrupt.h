#pragma once

namespace pdfimport {

// Polled by capped streams and the file scan about once per MiB read.
class IReadInterrupt {
  public:
    virtual ~IReadInterrupt() = default;
    // True: stop reading now.
    virtual bool ShouldInterrupt() = 0;
};

}  // namespace pdfimport
