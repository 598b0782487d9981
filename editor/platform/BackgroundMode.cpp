/*
 * Lowers the calling thread's CPU and I/O priority for an object's lifetime. Each half is tried on
 * its own and remembered by its own flag, so the destructor undoes just what succeeded. Both ends
 * look up the current thread id, so the object must be destroyed on the thread that made it.
 */
#include "editor/platform/BackgroundMode.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace editor::platform {
namespace {

constexpr int kIoprioWhoProcess = 1;  // a thread id is a "process" for ioprio
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

int thread_id() {
    return static_cast<int>(syscall(SYS_gettid));
}

}  // namespace

BackgroundMode::BackgroundMode() {
    const int tid = thread_id();
    // getpriority can return -1 as a real nice value, so only errno, cleared beforehand, tells a
    // failure apart.
    errno = 0;
    const int nice_now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0) {
        old_nice_ = nice_now;
        niced_ = setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) == 0;
    }
    const long io_now = syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    if (io_now >= 0) {
        old_ioprio_ = static_cast<int>(io_now);
        io_idle_ = syscall(SYS_ioprio_set, kIoprioWhoProcess, tid,
                           kIoprioClassIdle << kIoprioClassShift) == 0;
    }
}

BackgroundMode::~BackgroundMode() {
    const int tid = thread_id();
    // Raising priority back may be refused without privileges; the thread then stays low.
    if (niced_) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), old_nice_);
    if (io_idle_) syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, old_ioprio_);
}

int current_thread_nice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()));
}

int current_thread_io_class() {
    const long v = syscall(SYS_ioprio_get, kIoprioWhoProcess, thread_id());
    // The class sits above the low 13 bits: 3 << 13 is 24576, which shifts back to 3.
    return v < 0 ? -1 : static_cast<int>(v >> kIoprioClassShift);
}

}  // namespace editor::platform
