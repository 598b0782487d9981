// The single-instance message comes from another process: any bytes must give a whole message, one
// still arriving or a malformed one, never a crash or an allocation sized by the sender's count.
// A whole message must also be what the same paths serialise back to.

#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include "app/frame/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool more_may_come : {true, false}) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(QDataStream::Qt_6_0);
        in.startTransaction();
        const QStringList paths = qel_app::SingleInstance::read_message(in, buffer, more_may_come);
        const QDataStream::Status status = in.status();
        if (!more_may_come && status == QDataStream::ReadPastEnd) std::abort();
        if (in.commitTransaction()) {
            QByteArray again;
            QDataStream out(&again, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << paths;
            if (again != bytes.left(again.size()) || buffer.pos() != again.size()) std::abort();
        }
    }
    return 0;
}
