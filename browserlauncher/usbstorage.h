#pragma once
// The launcher's view of USB mass storage: while the phone's storage is exported over USB the
// browser and the stack server are told to quit and are not started, messages for the browser are
// dropped, and the push daemon holds push delivery.
#include <functional>

class UsbMassStorageState {
public:
    struct Actions {
        std::function<void(const char *channel, const char *message)> send; // a QCop message
        std::function<void(bool hold)> hold;                                 // the push daemon's hold
    };
    explicit UsbMassStorageState(Actions actions) : m_actions(std::move(actions)) {}
    bool Active() const { return m_on; }
    // A change of state: switching on quits the browser, then the stack server; either way the
    // push daemon's hold follows. The same state again changes nothing.
    void Change(bool on);

private:
    Actions m_actions;
    bool m_on = false;
};
