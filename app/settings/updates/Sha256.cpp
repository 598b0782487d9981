#include "app/settings/updates/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace qel_app::updates {

namespace {

EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Large enough that the reads cost little beside the digest, small enough to stay in cache.
constexpr size_t kReadBytes = 1 << 20;

}  // namespace

// libcrypto loads its configuration on first use: not when the program starts.
Sha256::Sha256() = default;

Sha256::~Sha256() { EVP_MD_CTX_free(ctx(context_)); }

void Sha256::reset() {
    started_ = false;
    unusable_ = false;
}

bool Sha256::start() {
    if (started_ || unusable_) return !unusable_;
    started_ = true;
    if (context_ == nullptr) context_ = EVP_MD_CTX_new();
    unusable_ = context_ == nullptr || EVP_DigestInit_ex(ctx(context_), EVP_sha256(), nullptr) != 1;
    return !unusable_;
}

void Sha256::add(QByteArrayView bytes) {
    if (bytes.isEmpty() || !start()) return;
    unusable_ =
        EVP_DigestUpdate(ctx(context_), bytes.data(), static_cast<size_t>(bytes.size())) != 1;
}

QByteArray Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done =
        start() && EVP_DigestFinal_ex(ctx(context_), digest, &length) == 1 && length == 32;
    unusable_ = true;
    if (!done) return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

bool sha256_of_descriptor(int fd, QByteArray* hex) {
    // The whole file is read once, front to back.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
    Sha256 hash;
    for (;;) {
        const ssize_t got = read(fd, buffer.get(), kReadBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        hash.add(QByteArrayView(buffer.get(), got));
    }
    *hex = hash.hex();
    return !hex->isEmpty();
}

}  // namespace qel_app::updates
