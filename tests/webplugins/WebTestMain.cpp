#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "app/editor/WebPreviewHost.h"

int main(int argc, char** argv) {
    // Test discovery runs the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The views reach no host but this machine's loopback address.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        QByteArray flags = "--disable-gpu --no-proxy-server "
                           "--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"";
        if (::geteuid() == 0) flags.prepend("--no-sandbox ");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QTemporaryDir data_home;
    qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QelTest"));
    QCoreApplication::setApplicationName(QStringLiteral("webplugins"));
    // The renderer's instance registers its schemes, which must come before any web object.
    QList<QJsonObject> plugins;
    if (qel_app::WebPreviewHost::load_renderer(QDir(QStringLiteral(QEL_WEBPLUGIN_DIR)),
                                               QStringLiteral("webpaint"), plugins) == nullptr)
        std::fprintf(stderr, "no renderer in %s\n", QEL_WEBPLUGIN_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
