// Tests of widgets and of anything that needs an event loop run inside one QApplication, on the
// offscreen platform unless a display is asked for.
#include "testcwd.h"
#include "ztextlookup.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; without one it makes its own in the shared temporary
    // folder and leaves it there. This one (under TMPDIR) goes with the test executable.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/suite-xdg-XXXXXX"));
        if (runtime->isValid()) {
            QFile::setPermissions(runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
    }
    TestWorkingFolder work(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ZTextLookup::install(&app);
    return RUN_ALL_TESTS();
}
