// Tests of widgets and of anything that needs an event loop run inside one QApplication, on the
// offscreen platform unless a display is asked for.
#include "ztextlookup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ZTextLookup::install(&app);
    return RUN_ALL_TESTS();
}
