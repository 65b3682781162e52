#include "carrier_links.h"
#include "msgctrview.h"
#include "selvan_ui_global.h"
#include "zapplication.h"

static const char kUsage[] = "usage: carrierportal\n"
                             "The carrier's portal: service pages in the browser, finance and phonebook services,\n"
                             "the SIM toolkit and the music channel.\n";

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    int status = 0;
    if (!CARRIER_checkArguments(argc, argv, kUsage, status))
        return status;
    auto *global = new SELVAN_UI_Global(nullptr, nullptr);
    global->showMainMenu();
    const int result = app.exec();
    MSGCTR_UI_ViewMngr::obj()->clear();
    delete global;
    return result;
}
