#pragma once

// What the image benchmarks share: the sample picture they encode and the outside decoder's run.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qel_bench {

// Colour that changes along both axes, with fine detail so that neither JPEG nor PNG packs it to
// nothing.
inline QImage sample_image(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull()) return image;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<unsigned char>(x * 255 / w);
            row[3 * x + 1] = static_cast<unsigned char>(y * 255 / h);
            row[3 * x + 2] = static_cast<unsigned char>(((x * 7) ^ (y * 13)) & 0xff);
        }
    }
    return image;
}

// Runs an outside decoder with its output thrown away; true when it ended well.
inline bool decoder_succeeds(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(program, args);
    return tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

}  // namespace qel_bench
