#pragma once
// Writing a meeting request: the calendar's event form on a mail screen (Menu with Save and,
// once stored, Delete; Send; Back). Sending keeps the meeting in the calendar, tells the alarm
// server and sends a mail with a readable part and the iCalendar request to every invitee.
#include "emailmessageview.h"
#include "emailscreen.h"

class CAL_UI_EventForm;
class EMAIL_MeetingRequestComposer;

class EMAIL_MeetingRequestComposerView : public EMAIL_MessageView {
    Q_OBJECT
public:
    EMAIL_MeetingRequestComposerView() = default;
    explicit EMAIL_MeetingRequestComposerView(MSGCTR_UI_View *parent) : EMAIL_MessageView(parent) {}
    ~EMAIL_MeetingRequestComposerView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    const ZCalendarEvent &requestEvent() const { return m_event; }

    // Stores the request in Drafts (class 3); the widget hears the save's end. Always true.
    bool saveDraft(const ZCalendarEvent &event);
    // 0 when the request went into the Outbox and its send started, 7 when the mail could not be
    // built, or the calendar's error code (shown; nothing sent).
    int sendRequest(const ZCalendarEvent &event);
    void deleteMessage();
    // Writes the request mail for event (given a UID when it has none) into a temporary file:
    // 0 and its path, or nonzero (errors shown, except the calendar writer's).
    int buildRequestFile(ZCalendarEvent &event, QString &path);
    static void showCalendarError(int code);

signals:
    void jobFinished();

public slots:
    void slotSaveFinished(UINT32 messageId, UINT32 folderId);

private:
    void takeEvent(const ZCalendarEvent &event);
    void prepareEvent();
    EMAIL_MeetingRequestComposer *m_widget = nullptr;
    ZCalendarEvent m_event;
};

class EMAIL_MeetingRequestComposer : public EMAIL_Screen {
    Q_OBJECT
public:
    enum { MenuSave = 0, MenuDelete = 1 };
    EMAIL_MeetingRequestComposer(const ZCalendarEvent &event, EMAIL_MeetingRequestComposerView *view,
                                 QWidget *parent = nullptr, const char *name = nullptr);
    void updateButtons();
    CAL_UI_EventForm *form() const { return m_form; }

public slots:
    void slotBack();
    void slotDone();
    void slotMeetingRequestMenu(int id);
    void slotDisableSend(bool disable);
    void slotJobFinished();
    void slotJobCanceled();
    // The program is ending: changes are saved to Drafts first and the program ends after the save.
    void saveToDraftAndQuit();

signals:
    // The calendar event form's own signals, offered under the same names by the screen that
    // carries the form; the screen answers the form itself, so nothing here emits them.
    void eventFormBack();
    void eventFormDone();
    void eventFormEditDone(ZCalendarEvent &event);
    void eventFormInviteAttendees();
    void eventFormCancelInvitation();
    void raiseRepeatWidget(ZCalendarEvent &event);

private:
    void createWidgets();
    // Builds the form's event with the account's address and name; true when it changed.
    bool buildFormEvent();
    ZCalendarEvent m_event;
    bool m_leaving = false;
    bool m_quitAfterJob = false;
    bool m_saveAgainBeforeQuit = false;   // the quit came while a save ran: changes since go too
    EMAIL_MeetingRequestComposerView *m_view;
    CAL_UI_EventForm *m_form = nullptr;
};
