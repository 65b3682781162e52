/*
 * Carries the answer to a meeting request from the reader into the calendar, to the server and
 * into a mail. respondMeetingRequest checks the request, asks how to answer, updates the calendar
 * and has the request mail deleted; slotRemoveMeetingRequest then sends, opens or drops the answer
 * that buildMeetingResponse makes. The two steps share m_answer (0 accepted, 1 tentative, 2
 * declined), m_response and m_choice, so these are set before the delete starts. The answer is
 * built after that delete, from the message and event the view still holds.
 */
#include "emailmeeting.h"

#include "asprofile.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emailhelpers.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailreader.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "qcopchannel.h"
#include "zmsg.h"

#include <QDateTime>
#include <cerrno>

// The rows stand in the order of SendNow, DontSend and EditFirst, because getChoice returns the
// row index as the choice.
EMAIL_MeetingResponseDlg::EMAIL_MeetingResponseDlg(QWidget *parent)
    : UTIL_ListBoxDlg(EMAIL_tr("TXT_RID_DTITLE_RESPOND", "Respond"),
                      {EMAIL_tr("TXT_RID_CONTENT_SLINE_SEND_THE_RESPONSE_NOW", "Send the response now."),
                       EMAIL_tr("TXT_RID_CONTENT_SLINE_DONT_SEND_A_RESPONSE", "Don't Send a response."),
                       EMAIL_tr("TXT_RID_CONTENT_SLINE_EDIT_THE_RESPONSE_NOW", "Edit the response now.")},
                      parent)
{
}

void EMAIL_tellAlarmServer()
{
    ZMsg msg(QCString("KELVO/Alarmserver"), QCString("addAlarm(QDateTime,QCString,QCString,int)"));
    // The values must follow the order and types of the signature above; qint32 keeps the last one
    // as wide as the int it names.
    msg.dataStream() << QDateTime::currentDateTime() << QCString("calendar") << QCString("") << qint32(0);
    msg.send();
    if (QCopChannel::isRegistered(QCString("Email_Channel_Calendar")))
        QCopChannel::send(QCString("Email_Channel_Calendar"), QCString("Email_Channel_Calendar"));
}

int EMAIL_MeetingResponseDlg::getChoice() const
{
    const int i = chosenIndex();
    return i >= SendNow && i <= EditFirst ? i : SendNow;
}

namespace {

void showCalendarResult(int rc)
{
    if (rc == CAL_ENG_ICalendar::RESULT_LATER_EXISTS)
        EMAIL_StrError::showErrorDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_A_MEETING_REQUEST_LATER_THAN_THIS_EXISTS",
                                                 "A meeting request later than this exists!"));
    else
        EMAIL_StrError::showErrorDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_CREATE_MEETING_REQUEST_RESPOND_FAILED",
                                                 "Create meeting request respond failed!"));
}

} // namespace

void EMAIL_ReaderView::leave()
{
    // The delete command reports back later, when the widget may already be gone; then there is no
    // screen to leave.
    if (m_widget)
        MSGCTR_UI_ViewMngrFn_GoToPreviousView(m_widget);
}

void EMAIL_ReaderView::removeMeetingRequest()
{
    // The calendar goes first: if it refuses, the mail stays and the user can try again.
    if (int rc = CAL_ENG_ICalendar::removeMeetingRequest(meetingEvent())) {
        showCalendarResult(rc);
        return;
    }
    startDelete();
}

void EMAIL_ReaderView::respondMeetingRequest(int answer)
{
    // Both tables are indexed by answer. Declined, answer 2, gives -1 for the calendar and 3 for
    // the server report.
    static const int responses[] = {1, 0, -1};
    static const int syncCodes[] = {1, 2, 3};
    if (answer < 0 || answer > 2)
        return;
    m_answer = answer;
    m_response = responses[answer];
    // The calendar part is read again as it stands in the message now.
    if (int e = readMeeting()) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    if (meetingKind() != CAL_ENG_ICalendar::METHOD_REQUEST)
        return;
    // Checked before the dialog, so that nobody is asked to answer a request that a later one has
    // replaced.
    if (CAL_ENG_ICalendar::checkMeetingRequestOutdated(meetingEvent()) == CAL_ENG_ICalendar::RESULT_LATER_EXISTS) {
        showCalendarResult(CAL_ENG_ICalendar::RESULT_LATER_EXISTS);
        return;
    }
    EMAIL_MeetingResponseDlg dlg(m_widget);
    if (dlg.exec() != 1)
        return;
    m_choice = dlg.getChoice();
    // RESULT_PARTIAL is reported but does not stop the answer; every other nonzero result ends
    // here, with the mail kept and nothing sent.
    if (int rc = CAL_ENG_ICalendar::processMeetingRequst(meetingEvent(), m_response)) {
        showCalendarResult(rc);
        if (rc != CAL_ENG_ICalendar::RESULT_PARTIAL)
            return;
    }
    EMAIL_tellAlarmServer();

    if (getServerType() == EMAIL_SERVER_AIRSYNC) {
        int messageClass = 0;
        // The report is left out only when the class was read and is 4; a failed lookup still
        // reports.
        if (EMAIL_DB_getMessageClass(messageId(), messageClass) != 0 || messageClass != 4) {
            AS_CL_ReportChange report;
            report.reportMeetingResponse(folderId(), messageId(), syncCodes[answer], meetingEvent().uid());
        }
    }
    // These messages get no delete command, so the step that normally follows it is called
    // directly.
    if (isInTrash() || isEmbedded()) {
        slotRemoveMeetingRequest();
        return;
    }
    auto *cmd = new EMAIL_DeleteMsgCmd(accountId(), folderId(), messageId(), true);
    // Finished and canceled lead to the same slot: the answer goes out even if the request mail
    // could not be deleted. Both are connected before start() so that an early end is not missed.
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotRemoveMeetingRequest()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotRemoveMeetingRequest()));
    cmd->start();
}

int EMAIL_ReaderView::buildMeetingResponse(EMAIL_MIME &message, int answer)
{
    const QString own = getSenderAddress();
    if (own.isEmpty() || !this->message())
        return -1;
    message.setFrom(own);
    message.setTo(this->message()->getFrom(EMAIL_getCharsetByLanguage()));
    message.setDate(static_cast<unsigned long>(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    QString subject = answer == 1 ? EMAIL_tr("TXT_RID_LABEL10_TENTATIVE", "Tentative")
                      : answer == 2 ? EMAIL_tr("TXT_RID_LABEL10_DECLINED", "Declined")
                                    : EMAIL_tr("TXT_RID_LABEL10_ACCEPTED", "Accepted");
    const QString original = this->message()->getSubject(0);
    // For a request titled "Budget" a tentative answer reads "Tentative :Budget"; without a title
    // it is just "Tentative".
    if (!original.isEmpty())
        subject += QStringLiteral(" :") + original;
    message.setSubject(subject);
    message.setType(EMAIL_TYPE_MULTIPART);
    message.setSubType(EMAIL_SUBTYPE_ALTERNATIVE);
    message.setDefaultFileds();
    EMAIL_TempFile ics;
    ics.setAutoDelete(true);
    // Created and closed at once: only the name is needed, since the calendar writer and
    // getIcsPart both take the file by name.
    if (!ics.create() || ics.close() != 0)
        return -1;
    ZCalendarEvent copy = meetingEvent();
    copy.setSummary(subject);
    // The answer's comment is the invitee's own (typed in the composer), not the organizer's.
    copy.setComment(QString());
    static const int responses[] = {1, 0, -1};
    // An answer outside 0 to 2 counts as accepted, which agrees with the subject chosen above.
    if (CAL_ENG_ICalendar::writeMeetingResponse(copy, ics.getName(), responses[answer >= 0 && answer <= 2 ? answer : 0], own) != 0)
        return -1;
    QString text;
    CAL_ENG_ICalendar::getMeetingRequestString(copy, text, meetingKind());
    EMAIL_MultiPart textPart, calendarPart;
    if (EMAIL_MIME::getIcsPart(ics.getName(), text, QStringLiteral("reply"), &textPart, &calendarPart) != 0)
        return -1;
    message.addMultiPart(textPart, -1);
    message.addMultiPart(calendarPart, -1);
    return 0;
}

void EMAIL_ReaderView::slotRemoveMeetingRequest()
{
    if (m_choice == EMAIL_MeetingResponseDlg::DontSend) {
        leave();
        return;
    }
    auto *answer = new EMAIL_MIME();
    if (buildMeetingResponse(*answer, m_answer) != 0) {
        delete answer;
        EMAIL_StrError::showErrorDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_CREATE_MEETING_REQUEST_RESPOND_FAILED",
                                                 "Create meeting request respond failed!"));
        leave();
        return;
    }
    if (m_choice == EMAIL_MeetingResponseDlg::EditFirst) {
        // The composer goes on working with answer, so this path does not delete it. The new view
        // is opened while m_widget still exists, and only then does the reader close itself.
        auto *composer = new EMAIL_ComposerView();
        composer->setMessage(accountId(), folderId(), 0, answer);
        composer->setMeetingResponse(m_response);
        MSGCTR_UI_ViewMngrFn_GoToView(composer, m_widget);
        slotofviewSuicide();
        return;
    }
    // Send now: through the Outbox like any other message, filed with the answer's class.
    static const int classes[] = {5, 6, 7};
    EMAIL_TempFile file;
    file.setAutoDelete(true);
    QFile *f = file.create() ? file.open() : nullptr;
    // The first error wins. If assemble gives 0 and close gives 28, e becomes 28; if assemble
    // gives 5, a later 28 is ignored. A file that could not be opened gives its own status, or EIO
    // when it has none.
    int e = f ? answer->assemble(f) : (file.getStatus() ? file.getStatus() : EIO);
    if (f) {
        if (const int c = file.close())
            e = e ? e : c;
    }
    delete answer;
    if (e != 0) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        leave();
        return;
    }
    // m_answer picks the class, so declined is filed as 7. Only a send that did not start leaves
    // the reader from here.
    if (sendMessageFile(m_widget, file.getName(), classes[m_answer]) != 0)
        leave();
}
