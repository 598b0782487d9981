#pragma once

#include <functional>
#include <string_view>

namespace pdfimport {

// The parser's trace log: off unless a sink is set. Messages carry no user text.
class TraceLog {
  public:
    using Sink = std::function<void(std::string_view)>;
    // Sets the sink for the calling thread (empty: off). Returns the previous one.
    static Sink set_sink(Sink sink);
    static void write(std::string_view message);
};

}  // namespace pdfimport
