#pragma once

// SHA-256 through libcrypto, which uses the processor's SHA extensions where it has them: the
// installer's check before its start hashes hundreds of megabytes on the GUI thread, and Qt's own
// digest is slower than `sha256sum` there.

#include <QByteArray>
#include <QByteArrayView>

namespace qel_app::updates {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void reset();
    void add(QByteArrayView bytes);
    // The digest as 64 lower-case hexadecimal digits, empty when libcrypto failed (so it
    // matches no expected digest); reset() before adding again.
    QByteArray hex();

  private:
    bool start();

    void* context_ = nullptr;  // EVP_MD_CTX
    bool started_ = false;
    bool unusable_ = false;  // libcrypto failed, or the digest was taken
};

// Hashes what is left to read on `fd`, in large reads; false when a read fails.
bool sha256_of_descriptor(int fd, QByteArray* hex);

}  // namespace qel_app::updates
