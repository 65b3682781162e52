#pragma once
// QCustomEvent: Qt 2's event of a caller-chosen type (1000 and up) that carries an untyped pointer,
// over QEvent. The event does not own what the pointer points to; whoever posts it decides who
// frees it (a subclass that owns its data is the safe form when a posted event may be dropped
// unhandled, as Qt drops the events still queued for an object that is destroyed).
#include <QEvent>

class QCustomEvent : public QEvent {
public:
    explicit QCustomEvent(int type, void *data = nullptr);
    QCustomEvent(Type type, void *data);

    void *data() const { return m_data; }
    void setData(void *data) { m_data = data; }

private:
    void *m_data;
};

// Qt 2's QApplication::wakeUpGuiThread: wakes the GUI thread's event loop so that events posted
// from anywhere are handled without waiting for other input. Harmless without an application.
void wakeUpGuiThread();
