#pragma once
// What both carrier programs do to open a web page and to answer their command line.
#include <QString>
#include <QUuid>

// The platform browser's application identifier.
QUuid CARRIER_browserApp();
// Removes the Java update marker "/tmp/.javacheckupdate.dat" (a missing file is no error), then
// asks the launcher to open the address in the browser.
void CARRIER_openInBrowser(const QString &address);
// Checks a carrier program's command line: true to go on; otherwise status holds the exit status
// (help printed on standard output, or the usage text on standard error for unknown arguments).
bool CARRIER_checkArguments(int argc, char **argv, const char *usage, int &status);
