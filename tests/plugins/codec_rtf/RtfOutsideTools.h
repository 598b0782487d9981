#pragma once

// What the RTF tests share for comparing with outside readers: LibreOffice and unrtf runs, the
// text normalisation between renderings and pattern counts in HTML.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace qel_test {

inline bool have_program(const QString& name) {
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// soffice with a fresh profile; a new profile may exit 81 once while it sets itself up. A loaded
// machine makes its first start slow.
inline bool run_soffice(const QStringList& arguments) {
    const QTemporaryDir profile;
    if (!profile.isValid()) return false;
    QStringList all = {"--headless", "-env:UserInstallation=file://" + profile.path()};
    all += arguments;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess process;
        process.start("soffice", all);
        if (!process.waitForFinished(300'000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        if (process.exitCode() != 81) return process.exitCode() == 0;
    }
    return false;
}

// Converts `rtf` into `folder` with the given filter ("txt:Text") and returns the file made.
inline QString soffice_convert(const QString& rtf, const QString& filter, const QString& folder,
                               const QString& extension) {
    if (!run_soffice({"--convert-to", filter, "--outdir", folder, rtf})) return QString();
    const QString made = folder + "/" + QFileInfo(rtf).completeBaseName() + "." + extension;
    return QFile::exists(made) ? made : QString();
}

inline QString read_utf8(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

inline QString normalised(QString text) {
    // List markers and white space differ between the renderings.
    text.replace(QChar(0x2022), ' ');
    text.replace(QChar(0x00A0), ' ');
    text.replace(QChar(0xFFFC), ' ');  // image placeholders
    text.replace(QRegularExpression("(^|\\n)\\s*\\d+[.)]\\s"), "\\1 ");
    return text.simplified();
}

inline int count(const QString& html, const char* pattern) {
    return int(html.count(QRegularExpression(pattern)));
}

}  // namespace qel_test
