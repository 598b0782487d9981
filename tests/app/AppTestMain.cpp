// The application tests share one application object, the program's own, so that tests can post
// it the events the program receives.
#include <gtest/gtest.h>

#include "frame/EditorApplication.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    qel_app::EditorApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
