#include <QApplication>
#include <QCommandLineParser>

#include "frame/AppInfo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(qel_app::kOrganizationName);
    QApplication::setApplicationName(qel_app::kApplicationName);
    QApplication::setApplicationVersion(qel_app::application_version());

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("files", QApplication::translate("main", "Files or folders to open."),
                                 "[files...]");
    parser.process(app);
    return 0;
}
