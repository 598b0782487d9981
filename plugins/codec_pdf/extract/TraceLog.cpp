/*
 * Hands each message to the calling thread's own sink, or drops it when none is set.
 */
#include "TraceLog.h"

#include <utility>

namespace pdfimport {

namespace {
thread_local TraceLog::Sink t_sink;
}

TraceLog::Sink TraceLog::set_sink(Sink sink) {
    return std::exchange(t_sink, std::move(sink));
}

void TraceLog::write(std::string_view message) {
    if (t_sink) t_sink(message);
}

}  // namespace pdfimport
