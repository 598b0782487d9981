#pragma once

// Lower CPU and I/O priority for the calling thread while the object lives, so a background job
// yields to the foreground: nice 19 and the idle I/O class, both restored on destruction.

namespace editor::platform {

class BackgroundMode {
  public:
    BackgroundMode();
    ~BackgroundMode();
    BackgroundMode(const BackgroundMode&) = delete;
    BackgroundMode& operator=(const BackgroundMode&) = delete;

    bool niced() const { return niced_; }
    bool io_idle() const { return io_idle_; }

  private:
    int old_nice_ = 0;
    int old_ioprio_ = -1;
    bool niced_ = false;
    bool io_idle_ = false;
};

// The calling thread's nice value and I/O priority class (3 idle), for checks.
int current_thread_nice();
int current_thread_io_class();

}  // namespace editor::platform
