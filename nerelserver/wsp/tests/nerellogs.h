#pragma once
// The logs a test of the nerelserver program keeps: the program's own (RONDEL_LOG_FILE) and the
// stack's data log, which the stack writes when its marker is in the phone root. A failure seen
// only on a loaded machine is explained by their last lines.
#include "sandbox.h"

#include <stdlib.h>
#include <string>

// The program's log goes to logPath and the stack's is switched on, both in the test's sandbox.
inline void NerelTest_keepLogs(TestSandbox &sandbox, const std::string &logPath)
{
    setenv("RONDEL_LOG_FILE", logPath.c_str(), 1);
    sandbox.writeFile("/kelvolocal/download/browser/tamsa/wyvo_datalogger", "");
}

// The last lines of both logs, on standard output.
inline void NerelTest_printLogTails(TestSandbox &sandbox, const std::string &logPath)
{
    const std::string cmd = "tail -n 60 " + logPath + " " + sandbox.path("/tmp").toStdString() +
                            "/nerelserver-*/wyvo_datalogger.log 2>/dev/null";
    system(cmd.c_str());
}
