#pragma once

#include <QString>

namespace qel_app {

// Marks "session/pendingOpen" with a path for the length of an open, so that a run that dies on
// the file leaves its name behind. Destroyed without release_later (a failed open), it clears the
// marker at once. The marker is a small file beside the settings file ("Qel.pendingOpen"), not a
// settings value: one value changed in the settings rewrites and flushes all of them, twice on
// every open.
class PendingOpenGuard {
  public:
    explicit PendingOpenGuard(const QString& path);
    ~PendingOpenGuard();
    PendingOpenGuard(const PendingOpenGuard&) = delete;
    PendingOpenGuard& operator=(const PendingOpenGuard&) = delete;

    // A successful open: the marker stays a while longer, so that a crash while the new tab is
    // first shown still counts against the file.
    void release_later(const QString& path);

    const QString& path() const { return path_; }
    bool released() const { return released_; }

  private:
    QString path_;
    bool released_ = false;
};

// How long release_later keeps the marker: 5000 ms; tests shorten it.
int pending_open_release_ms();
void set_pending_open_release_ms(int ms);

// The marker's file, and the path it names now (empty: none).
QString pending_open_file();
QString pending_open();

void set_pending_open(const QString& path);
// Only when the marker still names `path`: overlapping opens each clear their own.
void clear_pending_open_if(const QString& path);
void clear_pending_open();
// At start: the file the previous run ended on gains a strike in the quarantine and the marker
// goes; the path as it was marked, or empty when there was none. A marker an older run left in
// the settings as "session/pendingOpen" counts too.
QString strike_pending_open();

}  // namespace qel_app
