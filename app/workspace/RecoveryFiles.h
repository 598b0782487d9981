#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace qel_app {

// The record files of one tracked document, shared by the keeper's entry and every job queued
// for it. The mutex is held only to read or swap the fields, never during disk work.
struct RecoveryFiles {
    std::mutex mutex;
    QString path;         // the record last written or adopted; empty when none
    QStringList written;  // records not yet deleted; after a successful write just that one

    // Forgets every record and deletes the files; failures are ignored.
    void remove_files();
};

}  // namespace qel_app
