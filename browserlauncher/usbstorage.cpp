#include "usbstorage.h"

void UsbMassStorageState::Change(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    if (on && m_actions.send) {
        m_actions.send("tamsa/browser", "QUIT");
        m_actions.send("tamsa/nerelserver", "QUIT");
    }
    if (m_actions.hold)
        m_actions.hold(on);
}
