#pragma once
// The process's application object and its quit channel.
#include "qcopchannel.h"
#include "zapplication.h"

class NerelServerApplication : public ZApplication {
    Q_OBJECT
public:
    NerelServerApplication(int &argc, char **argv);

signals:
    void quickQuit();
    void flipStatusChanged(int);
    void signalLanguageChange();

public slots:
    // The phone frame's notices mean nothing to a server without a screen.
    void slotQuit() {}
    void slotFlipStatusChanged(int) {}
    void slotLanguageChanged() {}
    void slotShutdown() {}
    // The frame's "quit()" is not for the stack server: only the launcher's "QUIT" ends it, so
    // that the launcher sees every end it asked for and no other program stops the stack.
    void tryQuit() override {}
};

// "QUIT" on "tamsa/nerelserver" ends the event loop; every other message is ignored.
class NerelQuitChannel : public QCopChannel {
    Q_OBJECT
public:
    NerelQuitChannel();
    void receive(const QCString &msg, const QByteArray &data) override;
};

// The whole run of the process, as main calls it.
int StartWapStack(int argc, char **argv);
int RunStackThreads(int argc, char **argv);
int RunServerApplication(int argc, char **argv);
int TrapRunServerApplication(int argc, char **argv);
void nerel_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

extern "C" int TAPI_SMS_RegisterPortNumber(...);
extern "C" int TAPI_SMS_RegisterKeyWord(...);
enum { TAPI_RESULT_SMS_PORTNUMBER_REGISTERED_BY_OTHER = 812, TAPI_RESULT_SMS_KEYWORD_REGISTERED_BY_OTHER = 815 };
