/*
 * Edits a meeting request in the calendar's event form and saves it as a draft or sends it. The
 * widget takes the form's event and hands it to the view, which writes it as an iCalendar mail
 * through buildRequestFile and then stores the mail, or enters the meeting in the calendar and
 * sends it. Saves can outlast the call that starts them, so their end comes back through
 * slotSaveFinished and the widget's job slots. There m_leaving and m_quitAfterJob decide whether
 * the screen stays, closes or ends the program, and both must be set before the job starts. While
 * isSavingDraft() holds, Back, Send and the menu do nothing.
 */
#include "emailmeetingcomposer.h"

#include "dirutility.h"
#include "emailhelpers.h"
#include "emailmeeting.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailstrerror.h"
#include "eventform.h"
#include "qpopupmenu.h"
#include "res_icon_reader.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cerrno>

namespace {
// Minutes before a new meeting the calendar reminds of it.
constexpr int kNewRequestAlarm = 15;

void showIOError(int e)
{
    // A code of 0 would read as success, so it is shown as EIO.
    EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e ? e : EIO));
}
} // namespace

// ---- view -------------------------------------------------------------------------------------

EMAIL_MeetingRequestComposerView::~EMAIL_MeetingRequestComposerView() { delete m_widget; }

// Must run before the widget is made, because the widget copies m_event when it is constructed.
void EMAIL_MeetingRequestComposerView::prepareEvent()
{
    if (isExistingMessage()) {
        // A stored request opens with the event of its calendar part; anything unreadable gives an
        // empty form.
        EMAIL_MIME mime;
        const QString file = messagePath();
        if (file.isEmpty() || mime.parse(file) != 0)
            return;
        EMAIL_TempFile tmp;
        tmp.setAutoDelete(true);
        QFile *f = tmp.create() ? tmp.open() : nullptr;
        // The file is closed before readICalendar opens it by name, so that everything written is
        // on disk.
        if (!f || mime.getICalendar(f) != 0 || tmp.close() != 0)
            return;
        ZCalendarEvent event;
        int method = 0;
        // Read into a local event first: a failed read cannot leave m_event half filled.
        if (CAL_ENG_ICalendar::readICalendar(tmp.getName(), getSenderAddress(), event, method) == 0)
            m_event = event;
        return;
    }
    m_event.setMeetingType(1);
    ZCalendarAttendee organizer;
    organizer.address = getSenderAddress();
    organizer.role = 2;
    organizer.status = -2;
    m_event.setOrganizer(organizer);
    m_event.setStartTime(QDateTime::currentSecsSinceEpoch());
    m_event.setAlarmMinutes(kNewRequestAlarm);
}

QWidget *EMAIL_MeetingRequestComposerView::getMyWidget()
{
    if (!m_widget) {
        prepareEvent();
        m_widget = new EMAIL_MeetingRequestComposer(m_event, this);
    }
    return m_widget;
}

void EMAIL_MeetingRequestComposerView::deleteMyWidget()
{
    delete m_widget;
    // Cleared because a save may still be running; its callbacks test m_widget before using it.
    m_widget = nullptr;
}

void EMAIL_MeetingRequestComposerView::takeEvent(const ZCalendarEvent &event)
{
    // A request keeps the UID it was first given, however often it is saved.
    const QString uid = m_event.uid();
    // With "A" held here, an event without a UID becomes "A", while one that brings "B" keeps "B".
    // Losing the UID would make sendRequest miss the meeting already in the calendar.
    m_event = event;
    if (m_event.uid().isEmpty())
        m_event.setUid(uid);
}

// The event is changed in place: a UID generated here stays in the caller's m_event, so the mail,
// the calendar entry and later saves all carry the same one.
int EMAIL_MeetingRequestComposerView::buildRequestFile(ZCalendarEvent &event, QString &path)
{
    EMAIL_TempFile ics;
    ics.setAutoDelete(true);
    if (!ics.create() || ics.close() != 0) {
        showIOError(ics.getStatus() ? ics.getStatus() : errno);
        return -1;
    }
    if (event.uid().isEmpty())
        event.setUid(CAL_ENG_Util::generateUUID());
    if (CAL_ENG_ICalendar::writeMeetingRequest(event, ics.getName(), CAL_ENG_ICalendar::METHOD_REQUEST) != 0)
        return -1;

    EMAIL_MIME m;
    m.setHeaderCharset(EMAIL_getCharsetByLanguage());
    const QString address = getSenderAddress(), name = getSenderName();
    // The name is quoted so that a comma in it does not split the From header into two addresses.
    m.setFrom(name.isEmpty() ? address : QStringLiteral("\"%1\" <%2>").arg(name, address));
    QList<ZCalendarAttendee> attendees;
    event.getAttendees(attendees);
    QStringList to;
    for (const ZCalendarAttendee &a : attendees)
        to << a.address;
    QString toText = to.join(QLatin1Char(','));
    if (!toText.isEmpty()) {
        // One attendee entry may itself hold several addresses. Entries "ann;bob" and "cy" join to
        // "ann;bob,cy" and end as "ann,bob,cy". With no attendees the To header is not set at all.
        static const QRegularExpression separators(QStringLiteral("[;\r\t\n]"));
        m.setTo(toText.replace(separators, QStringLiteral(",")));
    }
    m.setSubject(event.summary());
    m.setDate(ulong(QDateTime::currentSecsSinceEpoch()));
    m.setType(EMAIL_TYPE_MULTIPART);
    m.setSubType(EMAIL_SUBTYPE_ALTERNATIVE);
    QString text;
    CAL_ENG_ICalendar::getMeetingRequestString(event, text, CAL_ENG_ICalendar::METHOD_REQUEST);
    EMAIL_MultiPart textPart, calendarPart;
    if (EMAIL_MIME::getIcsPart(ics.getName(), text, QStringLiteral("request"), &textPart, &calendarPart) != 0) {
        showIOError(EIO);
        return -1;
    }
    m.addMultiPart(textPart, -1);
    m.addMultiPart(calendarPart, -1);
    m.setDefaultFileds();

    EMAIL_TempFile out;
    QFile *f = out.create() ? out.open() : nullptr;
    if (!f)
        return out.getStatus() ? out.getStatus() : EIO;
    // The file is closed even when assembling failed, and the first error is the one kept; a
    // failure that left errno at 0 becomes EIO.
    int e = m.assemble(f) != 0 ? (errno ? errno : EIO) : 0;
    if (const int c = out.close())
        e = e ? e : c;
    if (e) {
        // This file is not set to delete itself, since a good one must outlive the function; a
        // failed one is therefore removed by hand.
        out.remove();
        showIOError(e);
        return -1;
    }
    path = out.getName();
    // The store copies the file; it goes with the view.
    addTempFile(path);
    return 0;
}

bool EMAIL_MeetingRequestComposerView::saveDraft(const ZCalendarEvent &event)
{
    takeEvent(event);
    m_event.setMeetingType(1);
    QString path;
    // No save was started, so neither callback below will come; callers learn this from
    // isSavingDraft(), not from the return value.
    if (buildRequestFile(m_event, path) != 0)
        return true;
    // The composers' common save: it also ends when an IMAP account's save kept the request on
    // the phone alone, or found no connection.
    saveDraftFile(path, isExistingMessage() ? 1 : 0, 3, this,
                  [this](UINT32 id, UINT32 folder) { slotSaveFinished(id, folder); },
                  [this](bool stored) {
                      // The screen may have been closed while the save ran.
                      if (!m_widget)
                          return;
                      if (stored)
                          m_widget->slotJobFinished();
                      else
                          m_widget->slotJobCanceled();
                  });
    return true;
}

// The mail is built first, so a failure there leaves the calendar untouched; the calendar comes
// next, so its failure sends nothing. The mail goes last.
int EMAIL_MeetingRequestComposerView::sendRequest(const ZCalendarEvent &event)
{
    takeEvent(event);
    QString path;
    if (buildRequestFile(m_event, path) != 0)
        return 7;
    // Set before the calendar call so that the stored entry carries it.
    m_event.setInvitationSent(true);
    int rc = 0;
    if (!isExistingMessage()) {
        rc = CAL_ENG_Manager::addEvent(m_event, true);
    } else {
        ZCalendarEvent stored;
        // An existing message need not be in the calendar: saving a draft does not enter it there.
        // Result 1 is handled by adding the event, and other nonzero results are errors.
        rc = CAL_ENG_Manager::getEvent(m_event.uid(), stored);
        if (rc == 0) {
            // Only a newer edit replaces what the calendar holds.
            if (m_event.stamp() > stored.stamp()) {
                // The update has to hit the entry found above, so it takes that entry's getUID
                // value; this is separate from the uid() used for the lookup. With stamps 200
                // against 100 the entry is updated; with equal stamps it is left alone, rc stays 0
                // and the mail is still sent.
                m_event.setUID(stored.getUID());
                rc = CAL_ENG_Manager::updateEvent(m_event, true);
            }
        } else if (rc == 1) {
            rc = CAL_ENG_Manager::addEvent(m_event, true);
        }
    }
    if (rc != 0) {
        showCalendarError(rc);
        return rc;
    }
    EMAIL_tellAlarmServer();
    sendMessageFile(m_widget, path, 3);
    return 0;
}

void EMAIL_MeetingRequestComposerView::deleteMessage()
{
    auto *cmd = new EMAIL_DeleteMsgCmd(accountId(), folderId(), messageId(), true);
    // Either outcome reaches the widget, which has set m_leaving by then, so the screen closes
    // even when the delete was canceled.
    connect(cmd, SIGNAL(jobFinished()), m_widget, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), m_widget, SLOT(slotJobCanceled()));
    cmd->start();
}

void EMAIL_MeetingRequestComposerView::slotSaveFinished(UINT32 messageId, UINT32 folderId)
{
    if (!messageId)
        return;   // nothing was stored
    // From here on the view stands for the stored draft: the next save works on this message, a
    // send looks the meeting up first, and the menu gains Delete. markSaved makes the present
    // contents the state that later changes are measured against.
    setMessageId(messageId);
    setFolderId(folderId);
    setExistingMessage(true);
    if (m_widget) {
        m_widget->form()->markSaved();
        m_widget->updateButtons();
    }
}

void EMAIL_MeetingRequestComposerView::showCalendarError(int code)
{
    if (code == CAL_ENG_ICalendar::RESULT_FULL)
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_LABEL_MLINE_MEMORY_IS_FULL_ACTION_IS_NOT_ALLOWED",
                                                   "Memory is full, Action is not allowed"));
    else
        EMAIL_StrError::showWarningDialog(QStringLiteral("add or update calendar fail"));
}

// ---- widget -----------------------------------------------------------------------------------

EMAIL_MeetingRequestComposer::EMAIL_MeetingRequestComposer(const ZCalendarEvent &event,
                                                           EMAIL_MeetingRequestComposerView *view, QWidget *parent,
                                                           const char *name)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_MENU_NEW_MEETING_REQUEST", "New meeting request"), QString(),
                   QStringLiteral("CST_Back"), parent, name),
      m_event(event), m_view(view)
{
    // updateButtons writes to the menu and keys and so follows the building of the page. The
    // signals below are looked up by name because QApplication itself has neither; an application
    // without them is simply not connected.
    createWidgets();
    updateButtons();
    // The program's own quit (a quick quit, or the platform's "quit()") and a shutdown keep the
    // changes in Drafts, as the mail composer does.
    if (qApp && qApp->metaObject()->indexOfSignal("emailQuit()") >= 0)
        connect(qApp, SIGNAL(emailQuit()), this, SLOT(saveToDraftAndQuit()));
    if (qApp && qApp->metaObject()->indexOfSignal("shutdown()") >= 0)
        connect(qApp, SIGNAL(shutdown()), this, SLOT(saveToDraftAndQuit()));
}

void EMAIL_MeetingRequestComposer::saveToDraftAndQuit()
{
    // A send, delete or save of the screen's own is under way, or nothing changed: the
    // application's quit goes ahead. Otherwise the request is saved and the program ends when the
    // save does; a save over the network outlives this call, so the application is asked to wait.
    // A save already running is waited for the same way (ending at once would lose it), and
    // changes made since it began are saved after it.
    if (m_quitAfterJob)
        return;
    // Send, Back and the menu refuse to act during a save, but a quit cannot be refused. It is
    // noted in the two flags, and slotJobFinished carries it out.
    if (m_view->isSavingDraft()) {
        m_quitAfterJob = true;
        m_saveAgainBeforeQuit = true;
        EMAIL_holdApplicationQuit();
        return;
    }
    if (m_leaving || !buildFormEvent())
        return;
    // Set before the save, which may end inside saveDraft; slotJobFinished must already see it
    // then.
    m_quitAfterJob = true;
    m_event = m_form->event();
    m_view->saveDraft(m_event);
    // If the save has ended already or never started, there is nothing to wait for.
    if (m_view->isSavingDraft())
        EMAIL_holdApplicationQuit();
}

void EMAIL_MeetingRequestComposer::createWidgets()
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    m_form = new CAL_UI_EventForm(m_event, page);
    v->addWidget(m_form);
    setContentWidget(page);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE", "Save"), MenuSave);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_MeetingRequestComposer::slotBack);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_MeetingRequestComposer::slotDone);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_MeetingRequestComposer::slotMeetingRequestMenu);
    connect(m_form, &CAL_UI_EventForm::signalDisableSend, this, &EMAIL_MeetingRequestComposer::slotDisableSend);
    // Called once by hand after the connection above, so that a signalDisableSend it raises sets
    // the Send key from the start.
    m_form->slotAttendeesChanged();
}

void EMAIL_MeetingRequestComposer::updateButtons()
{
    menu();   // attached to the left key
    middleKey()->setText(EMAIL_tr("TXT_RID_LABEL11_SEND", "Send"));
    // This runs again after each stored save; the indexOf test keeps a second Delete entry out.
    if (m_view->isExistingMessage() && menu()->indexOf(MenuDelete) < 0)
        menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"), MenuDelete);
}

bool EMAIL_MeetingRequestComposer::buildFormEvent()
{
    return m_form->buildEvent(m_view->getSenderAddress(), m_view->getSenderName());
}

void EMAIL_MeetingRequestComposer::slotBack()
{
    // The form is compared with what was saved only once a running save has ended.
    if (m_view->isSavingDraft())
        return;
    // An unchanged form leaves at once, without a question.
    if (!buildFormEvent()) {
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    const int answer = ZMessageBox::information(
        this, RES_ICON_Reader().getIcon("Dialog_Exclamatory_Mark.gif"),
        EMAIL_tr("TXT_RID_CONTENT_ICON_EXIT_EDITING_WITHOUT_SAVING_CHANGES", "Exit editing without saving changes?"),
        EMAIL_tr("TXT_RID_D2BUTTON_OK", "Ok"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    if (answer == 0) {
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
        return;
    }
    // "Cancel" keeps the changes: they are saved and the screen leaves when the save ends.
    m_leaving = true;
    // m_leaving is set before the save so that its end closes the screen, even if that comes
    // within the call.
    m_event = m_form->event();
    m_view->saveDraft(m_event);
}

void EMAIL_MeetingRequestComposer::slotDone()
{
    if (m_view->isSavingDraft())
        return;
    // The result is not used: an unchanged request may be sent too. The call is still needed to
    // bring the form's event up to date.
    buildFormEvent();
    m_event = m_form->event();
    // The question appears only for an empty title; 1 is the second button, Cancel, and returns to
    // the form.
    if (m_event.summary().isEmpty() &&
        ZMessageBox::information(this, RES_ICON_Reader().getIcon("Dialog_Exclamatory_Mark.gif"),
                                 EMAIL_tr("TXT_RID_CONTENT_ICON_NO_TITLE_ENTERED_CONTINUE", "No title entered, continue?"),
                                 EMAIL_tr("TXT_RID_D3BUTTON_OK", "OK"), EMAIL_tr("TXT_RID_D2BUTTON_CANCLE", "Cancel")) == 1)
        return;
    if (m_view->getSenderAddress().isEmpty()) {
        ZMessageBox::information(this, RES_ICON_Reader().getIcon("Dialog_Exclamatory_Mark.gif"),
                                 EMAIL_tr("TXT_RID_CONTENT_ICON_NO_EMAIL_ACCOUNT_SETUP_PLEASE_SETUP_EMAIL_FIRST",
                                          "No email account setup! Please setup email first."),
                                 EMAIL_tr("TXT_RID_D1BUTTON_OK", "OK"));
        return;
    }
    // From now on saveToDraftAndQuit does nothing, so a quit during the send does not also store a
    // draft.
    m_leaving = true;
    m_view->sendRequest(m_event);
}

void EMAIL_MeetingRequestComposer::slotMeetingRequestMenu(int id)
{
    // One save at a time: a second one started while the first runs would store a second draft.
    if (m_view->isSavingDraft())
        return;
    if (id == MenuSave) {
        // An unchanged form is not saved again. m_leaving stays false, so the screen remains open
        // afterwards.
        if (buildFormEvent()) {
            m_event = m_form->event();
            m_view->saveDraft(m_event);
        }
    } else if (id == MenuDelete) {
        m_leaving = true;
        m_view->deleteMessage();
    }
}

void EMAIL_MeetingRequestComposer::slotDisableSend(bool disable) { middleKey()->setEnabled(!disable); }

void EMAIL_MeetingRequestComposer::slotJobFinished()
{
    if (m_quitAfterJob && m_saveAgainBeforeQuit) {
        // Cleared before the second save, so that its own end goes on to quit instead of saving
        // once more. Example: a quit arrives during save one, the user had typed since, save two
        // starts here, and its finish ends the program.
        m_saveAgainBeforeQuit = false;
        if (!m_leaving && buildFormEvent()) {
            m_event = m_form->event();
            m_view->saveDraft(m_event);
            if (m_view->isSavingDraft() || !m_quitAfterJob)
                return;
        }
    }
    // A waiting quit comes before leaving the screen; with neither flag set, as after the menu's
    // Save, the form stays open.
    if (m_quitAfterJob)
        QApplication::quit();
    else if (m_leaving)
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_MeetingRequestComposer::slotJobCanceled()
{
    // A quit that was held back goes ahead after a failed save too, since otherwise the program
    // would wait for an end that never comes. No further save is tried here.
    if (m_quitAfterJob)
        QApplication::quit();
    else if (m_leaving)
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}
