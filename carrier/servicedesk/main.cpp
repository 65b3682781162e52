#include "carrier_links.h"
#include "service_ui_global.h"
#include "msgctrview.h"
#include "zapplication.h"

static const char kUsage[] = "usage: servicedesk\n"
                             "The carrier's customer services: service guide, hotlines, mobile secretary and call\n"
                             "divert, portal pages and the service settings.\n";

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    int status = 0;
    if (!CARRIER_checkArguments(argc, argv, kUsage, status))
        return status;
    auto *global = new SERVICE_UI_Global(nullptr, nullptr);
    global->showMainMenu();
    const int result = app.exec();
    MSGCTR_UI_ViewMngr::obj()->clear();
    delete global;
    return result;
}
