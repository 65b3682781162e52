// pixedit: a small host of the picture editor (the phone's own host application is outside the
// suite). Opens the editor window on a picture file, or on a new 240x320 picture.
#include "mainframe.h"
#include "usage.h"
#include "zapplication.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <string>

namespace {

const char kUsage[] =
    "usage: pixedit [--mode N] [PICTURE]\n"
    "  PICTURE      the JPEG, PNG, GIF or BMP file to edit (a new 240x320 picture when none)\n"
    "  --mode N     0 the editor (default), 3 a picture for a multimedia message\n"
    "  -h, --help   show this text\n";

} // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    // The editor paints with QPainter only: left to itself, Qt's X11 platform loads the GL driver
    // stack (Mesa and its LLVM, some 50 MB resident) for windows that never use it.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    ZApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int mode = 0;
    QString file;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mode") && i + 1 < args.size()) {
            bool ok = false;
            mode = args[++i].toInt(&ok);
            if (!ok)
                return Plat_usageError("pixedit", "the mode is a number", kUsage);
        } else if (args[i].startsWith('-') && args[i] != QLatin1String("-")) {
            return Plat_usageError("pixedit", "unknown option " + args[i].toStdString(), kUsage);
        } else if (file.isEmpty()) {
            file = args[i];
        } else {
            return Plat_usageError("pixedit", "one picture at a time", kUsage);
        }
    }
    if (!file.isEmpty())
        file = QFileInfo(file).absoluteFilePath();
    BZ_ImageEditor_MainFrame frame(file, mode, 0, 0);
    if (const int r = frame.openResult()) {
        const char *why = QFileInfo::exists(file) ? "not a picture this editor can open" : "no such file";
        std::fprintf(stderr, "pixedit: %s: %s (error %d); a new picture is shown\n",
                     QFile::encodeName(file).constData(), why, r);
    }
    frame.show();
    return app.exec();
}
