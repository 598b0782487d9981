#pragma once

// Archives for tests, written in memory with libzip in the order given.

#include <QByteArray>

#include <utility>
#include <vector>

namespace qel_test {

struct ZipItem {
    QByteArray name;  // stored as given
    QByteArray data;
    bool stored = false;  // else deflated
};

QByteArray make_zip(const std::vector<ZipItem>& items);

}  // namespace qel_test
