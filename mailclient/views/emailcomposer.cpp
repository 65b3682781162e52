#include "emailcomposer.h"

#include <memory>

#include "dbstore.h"
#include "emailattbtn.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailascmds.h"
#include "emailmimemsg.h"
#include "emailmsgcmds.h"
#include "emailsendcmds.h"
#include "emailstrerror.h"
#include "emailviewutil.h"
#include "addrbkengine.h"
#include "am_launcherinterface.h"
#include "am_mimetype.h"
#include "orgviewers.h"
#include "attachpickers.h"
#include "mmscomptowidget.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"
#include "emailfolder.h"
#include "privatedir.h"
#include "res_icon_reader.h"
#include "zglobal.h"
#include "zmessagebox.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QPlainTextEdit>
#include <QRegExp>
#include <QScrollBar>
#include <QUuid>

#include <climits>

namespace {
enum { PriorityHigh = 8197, PriorityNormal = 8198, PriorityLow = 8199 };

// At most this many recipients in all; the address book offers only what is left.
enum { MaxRecipients = 39321 };

QPushButton *addressButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(QApplication::font());
    return b;
}

// The entries of an address field, as typed (a separator inside a quoted name or angle brackets
// belongs to its entry).
QStringList entriesOf(const MMS_COMP_ToWidget *e)
{
    QStringList out;
    for (const ADDRBK_CheckedData &d : e->getEntryList())
        out << d.text;
    return out;
}

// What an address header holds: the field's entries joined with ",".
QString joinedAddresses(const MMS_COMP_ToWidget *e) { return entriesOf(e).join(QLatin1Char(',')); }

MMS_COMP_ToWidget *addressField(QWidget *parent, const char *name)
{
    auto *e = new MMS_COMP_ToWidget(parent, QLatin1Char(','), true, 1);
    e->setObjectName(QString::fromLatin1(name));
    e->setWidgetType(1);
    return e;
}

// A name for a file of the attachment: characters a file name cannot hold removed, at most 250
// bytes in the file system's encoding, never a broken character.
QString attachmentBaseName(QString name, const QString &fallback)
{
    name.remove(QRegularExpression(QStringLiteral("[\\r\\n\"?<>/|:\\\\*]")));
    name = name.trimmed();
    if (name.isEmpty())
        name = fallback;
    while (QFile::encodeName(name).size() > 250)
        name.chop(1);
    return name;
}

ZMultiLineEdit *field(QWidget *parent, const char *name)
{
    auto *e = new ZMultiLineEdit(parent, true, 1);
    e->setObjectName(QString::fromLatin1(name));
    // Header fields are single lines: a line break would start a header of its own.
    e->setFilter(QRegExp(QStringLiteral("[\\r\\n]")), false);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setTabChangesFocus(true);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return e;
}
} // namespace

EMAIL_ComposerView::~EMAIL_ComposerView() { delete m_widget; }

int EMAIL_ComposerView::getMessageClass()
{
    readMeeting();
    if (meetingKind() == CAL_ENG_ICalendar::METHOD_REQUEST)
        return 3;
    if (meetingKind() == CAL_ENG_ICalendar::METHOD_REPLY)
        return m_meetingResponse == 1 ? 5 : m_meetingResponse == 0 ? 6 : m_meetingResponse == -1 ? 7 : 0;
    return 0;
}

QWidget *EMAIL_ComposerView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_Composer(this);
    return m_widget;
}

void EMAIL_ComposerView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_Composer::EMAIL_Composer(EMAIL_ComposerView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_NEW_EMAIL", "New email"), true, parent), m_view(view)
{
    // Soft keys: Back on the right, Send (off until there is a recipient) in the middle, Menu on
    // the left, each in its slot of the key bar.
    QWidget *bar = getCSTWidget(true);
    const QRect cst = ZGlobal::getCstR();
    m_backKey = new UTIL_PushButton(QStringLiteral("CST_Back"), bar, UTIL_PushButton::UtilRight, -1, -1);
    m_backKey->setGeometry(ZGlobal::diffRect(cst, ZGlobal::getCst3_3R()));
    m_sendKey = new UTIL_PushButton(QString(), bar, UTIL_PushButton::UtilMiddle, -1, -1);
    m_sendKey->setText(EMAIL_tr("TXT_RID_LABEL11_SEND", "Send"));
    m_sendKey->setGeometry(ZGlobal::diffRect(cst, ZGlobal::getCst3_2R()));
    m_sendKey->setEnabled(false);
    m_menuKey = new UTIL_PushButton(QStringLiteral("CST_Menu"), bar, UTIL_PushButton::UtilLeft, -1, -1);
    m_menuKey->setGeometry(ZGlobal::diffRect(cst, ZGlobal::getCst3_1R()));
    for (UTIL_PushButton *k : {m_backKey, m_sendKey, m_menuKey})
        k->setFlags(UTIL_PushButton::NoFocus);
    connect(m_backKey, &QPushButton::clicked, this, &EMAIL_Composer::back);
    connect(m_sendKey, &QPushButton::clicked, this, &EMAIL_Composer::send);
    connect(m_menuKey, &QPushButton::clicked, this, &EMAIL_Composer::popupMenu);
    // No key works until the form is filled.
    bar->setEnabled(false);

    // The form is a column of rows at fixed places in the content's scroll view; rows that come
    // and go (Cc, Bcc, attachments) and recipient entries that grow open or close a gap below
    // them, which moves the rows further down.
    m_scroll = qobject_cast<ZScrollView *>(getContentWidget(true));
    m_scroll->setGeometry(ZGlobal::mapFromGlobalR(m_scroll, ZGlobal::getContentR()));
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The phone's narrow scroll bar: the rows end just left of it.
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 8px; }"));
    m_scroll->enableClipper(false);
    connect(this, &EMAIL_Composer::needLayout, m_scroll, &ZScrollView::doLayout);
    QWidget *page = m_scroll->clipper();
    // Nothing shows until every row has its place.
    page->hide();
    m_to = addressField(page, "to");
    m_cc = addressField(page, "cc");
    m_bcc = addressField(page, "bcc");
    m_subject = field(page, "subject");
    m_toBtn = addressButton(page, "toBtn", EMAIL_tr("TXT_RID_LABEL11_TO_COLON", "To:"));
    m_ccBtn = addressButton(page, "ccBtn", EMAIL_tr("TXT_RID_LABEL11_CC_COLON", "Cc:"));
    m_bccBtn = addressButton(page, "bccBtn", EMAIL_tr("TXT_RID_LABEL11_BCC_COLON", "Bcc:"));
    m_subjectLabel = new QLabel(EMAIL_tr("TXT_RID_LABEL11_SUBJECT_COLON", "Subject:"), page);
    m_subjectLabel->setObjectName(QStringLiteral("subjectLabel"));
    m_subjectLabel->setFont(QApplication::font());
    // An answer to a meeting request shows what it answers, read-only: to whom it goes, the
    // meeting's subject, place and time. Only the comment below is written.
    const bool answer = view->message() && view->readMeeting() == 0 &&
                        view->meetingKind() == CAL_ENG_ICalendar::METHOD_REPLY;
    m_meetingAnswer = answer;
    m_body = new ZMultiLineEdit(page, true, 6);
    m_body->setObjectName(QStringLiteral("body"));
    for (MMS_COMP_ToWidget *e : {m_to, m_cc, m_bcc})
        connect(e, &MMS_COMP_ToWidget::heightChanged, this, [this, e](int oldHeight, int newHeight) {
            // A placed entry that grew or shrank moves the rows below it.
            if (!e->isHidden() && m_scroll->keepsInView(e))
                emit needLayout(e, QSize(0, qAbs(newHeight - oldHeight)), QPoint(0, 0), newHeight > oldHeight ? 1 : 0);
        });
    for (QPushButton *b : {m_toBtn, m_ccBtn, m_bccBtn})
        connect(b, &QPushButton::clicked, this, &EMAIL_Composer::selectAddress);
    // The program's own quit (a quick quit, or the platform's "quit()") and a shutdown keep unsaved
    // text in Drafts.
    if (qApp && qApp->metaObject()->indexOfSignal("emailQuit()") >= 0)
        connect(qApp, SIGNAL(emailQuit()), this, SLOT(saveToDraftAndQuit()));
    if (qApp && qApp->metaObject()->indexOfSignal("shutdown()") >= 0)
        connect(qApp, SIGNAL(shutdown()), this, SLOT(saveToDraftAndQuit()));

    // Main menu: Save to draft; Insert signature and the three submenus; Delete attachments; and
    // for a stored message Delete (or Undelete).
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_SAVE_TO_DRAFT", "Save to draft"), MenuSaveDraft);
    menu()->insertSeparator();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_INSERT_SIGNATURE", "Insert signature"), MenuInsertSignature);
    m_ccBccMenu = new QPopupMenu(this, "ccbcc");
    m_ccBccMenu->insertItem(EMAIL_tr("TXT_RID_MENU_SHOW_CC", "Show Cc"), MenuShowCc);
    m_ccBccMenu->insertItem(EMAIL_tr("TXT_RID_LABEL11_SHOW_BCC", "Show Bcc"), MenuShowBcc);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_CC_SLASH_BCC_OPTIONS", "CC/BCC options"), m_ccBccMenu);
    m_attMenu = new QPopupMenu(this, "attachments");
    m_attMenu->insertItem(EMAIL_tr("TXT_RID_MENU_CONTACT", "Contact"), MenuContact);
    m_attMenu->insertItem(EMAIL_tr("TXT_RID_MENU_EVENT", "Event"), MenuEvent);
    m_attMenu->insertItem(EMAIL_tr("TXT_RID_MENU_TASK", "Task"), MenuTask);
    m_attMenu->insertItem(EMAIL_tr("TXT_RID_MENU_OTHER_FILES", "Other Files"), MenuOtherFiles);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_ATTACHMENTS", "Attachments"), m_attMenu);
    m_priorityMenu = new QPopupMenu(this, "priority");
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_HIGH", "High"), PriorityHigh);
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_NORMAL", "Normal"), PriorityNormal);
    m_priorityMenu->insertItem(EMAIL_tr("TXT_RID_MENU_LOW", "Low"), PriorityLow);
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_PRIORITY", "Priority"), m_priorityMenu);
    menu()->insertSeparator();
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE_ATTACHMENTS", "Delete attachments"), MenuDeleteAtts);
    if (m_view->messageId())
        menu()->insertItem(m_view->isMessageDeleted() ? EMAIL_tr("TXT_RID_MENU_UNDELETE", "Undelete")
                                                      : EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"),
                           MenuDelete);
    connect(m_ccBccMenu, &QPopupMenu::activated, this, &EMAIL_Composer::showCcBcc);
    connect(m_attMenu, &QPopupMenu::activated, this, &EMAIL_Composer::insertAtt);
    connect(m_priorityMenu, &QPopupMenu::activated, this, &EMAIL_Composer::selectPriority);
    connect(menu(), &QPopupMenu::activated, this, &EMAIL_Composer::slotMenuChosen);
    connect(menu(), &QMenu::aboutToShow, this, &EMAIL_Composer::updateMenu);

    QString body;
    if (EMAIL_MIME *m = view->message()) {
        m_to->setText(m->getTo(0));
        m_cc->setText(m->getCc(0));
        m_bcc->setText(m->getBcc(0));
        m_subject->setText(m->getSubject(0));
        // An answer's body is the comment its calendar part carries; the text part only
        // describes the meeting.
        if (answer)
            body = m_view->meetingEvent().comment();
        else
            m->getBody(body, 0);
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Only the two ends of the X-Priority scale are kept; 2 and 4 load as Normal.
        const int stored = m->getHeader()->getXPriority();
        m_priority = stored == 1 ? 1 : stored == 5 ? 5 : 3;
    }
    // The signature goes into a new message's text once, where it can be seen and edited; a
    // stored message already carries it.
    if (!m_view->messageId()) {
        EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
        const QString sig = signature();
        if (a && a->isSignatureAdded() && !sig.isEmpty())
            body += QLatin1Char('\n') + sig;
    }
    m_body->setPlainText(body);
    // The Cc and Bcc rows show when the message has such addresses, else only on request.
    buildFields(answer, !m_cc->text().isEmpty(), !m_bcc->text().isEmpty());
    if (EMAIL_MIME *m = view->message()) {
        if (m->getType() == EMAIL_TYPE_MULTIPART && m->getSubType() != EMAIL_SUBTYPE_ALTERNATIVE) {
            for (int i = 1; i < m->getMultiPartCount(); ++i) {
                EMAIL_MultiPart p;
                if (!m->getMultiPart(i, p))
                    break;
                m_parts.append(new EMAIL_MultiPart(p));
                m_localParts.append(false);
                insertAttBtn(*m_parts.last(), false, false);
            }
        }
    }
    m_priorityMenu->setItemChecked(m_priority == 1 ? PriorityHigh : m_priority == 5 ? PriorityLow : PriorityNormal, true);
    m_loaded = snapshot();
    m_loadedPriority = m_priority;
    for (MMS_COMP_ToWidget *e : {m_to, m_cc, m_bcc})
        connect(e, &QPlainTextEdit::textChanged, this, &EMAIL_Composer::toggleSendBtn);
    toggleSendBtn();
    m_to->setFocus();
    bar->setEnabled(true);
    m_scroll->updateContentSize();
    m_scroll->setContentsPos(0, 0);
    page->show();
}

void EMAIL_Composer::popupMenu()
{
    if (m_closing)
        return;
    QPopupMenu *m = menu();
    if (!m)
        return;
    updateMenu();
    m->exec(ZGlobal::getPopupMenuTopLeft(m_menuKey, m));
}

void EMAIL_Composer::buildFields(bool answer, bool showCc, bool showBcc)
{
    QWidget *page = m_scroll->clipper();
    const QFontMetrics fm(QApplication::font());
    const auto textWidth = [&fm](const QString &t) { return fm.horizontalAdvance(t); };
    const QRect r = m_scroll->rect();
    const int fullWidth = r.right() - r.left() - 12;
    m_rowWidth = fullWidth;
    const int x = 4;
    int y = 4;
    const auto below = [&y](QWidget *row) { y = row->y() + row->height() + 6; };
    const int h = m_to->getLineHeight();
    m_rowHeight = h;
    const auto oneLine = [h](QWidget *w) { w->resize(w->width(), h); };
    // An address row: the entry over the whole row, its button over the entry's indent.
    const auto addressRow = [&](QWidget *button, MMS_COMP_ToWidget *entry, int buttonWidth, int indent) {
        entry->setFixedWidth(fullWidth);
        entry->setIndent(indent);
        m_scroll->addChild(entry, x, y, true);
        button->setFixedSize(buttonWidth, h);
        m_scroll->addChild(button, x, y);
        button->raise();
        below(entry);
    };
    const auto labelledRow = [&](QLabel *label, ZMultiLineEdit *field, int fieldWidth) {
        const int w = textWidth(label->text());
        field->setFixedWidth(fieldWidth);
        oneLine(field);
        field->setIndent(w + 5);
        m_scroll->addChild(field, x, y, true);
        label->setFixedSize(w, h);
        m_scroll->addChild(label, x, y);
        label->raise();
        below(field);
    };
    const auto hideRow = [](QWidget *a, QWidget *b) {
        a->hide();
        b->hide();
    };
    // A hidden address row is sized now and placed when it is shown.
    const auto hideAddressRow = [&](QWidget *button, MMS_COMP_ToWidget *entry, int buttonWidth, int indent) {
        entry->setFixedWidth(fullWidth);
        entry->setIndent(indent);
        button->setFixedSize(buttonWidth, h);
        hideRow(button, entry);
    };
    const QString toText = EMAIL_tr("TXT_RID_LABEL11_TO_COLON", "To:");
    if (answer) {
        auto *toLabel = new QLabel(toText, page);
        toLabel->setObjectName(QStringLiteral("toLabel"));
        toLabel->setFont(QApplication::font());
        m_toBtn->hide();
        m_to->setReadOnly(true);
        m_to->setUnderlined(false);
        addressRow(toLabel, m_to, textWidth(toText) + 5, textWidth(toText) + 10);
        m_subject->setReadOnly(true);
        m_subject->setFrameShape(QFrame::NoFrame);
        if (!m_subject->text().isEmpty())
            labelledRow(m_subjectLabel, m_subject, fullWidth);
        else
            hideRow(m_subjectLabel, m_subject);
    } else {
        addressRow(m_toBtn, m_to, textWidth(toText) + 5, textWidth(toText) + 10);
    }
    const QString ccText = m_ccBtn->text(), bccText = m_bccBtn->text();
    if (showCc)
        addressRow(m_ccBtn, m_cc, textWidth(ccText) + 5, textWidth(ccText) + 10);
    else
        hideAddressRow(m_ccBtn, m_cc, textWidth(ccText) + 5, textWidth(ccText) + 10);
    if (showBcc)
        addressRow(m_bccBtn, m_bcc, textWidth(bccText) + 5, textWidth(bccText) + 10);
    else
        hideAddressRow(m_bccBtn, m_bcc, textWidth(bccText) + 5, textWidth(bccText) + 10);
    if (!answer)
        labelledRow(m_subjectLabel, m_subject, fullWidth);
    const auto separator = [&](const char *name) {
        auto *line = new QFrame(page);
        line->setObjectName(QString::fromLatin1(name));
        line->setFrameStyle(QFrame::HLine | QFrame::Plain);
        line->setLineWidth(2);
        line->setFixedSize(fullWidth, 3);
        m_scroll->addChild(line, x, y);
        below(line);
    };
    separator("separator");
    if (answer) {
        const ZCalendarEvent &meeting = m_view->meetingEvent();
        const QString when = CAL_ENG_ICalendar::getWhenString(meeting);
        const auto readOnly = [&](const char *name, const QString &text) {
            auto *e = new ZMultiLineEdit(page, true, 1);
            e->setObjectName(QString::fromLatin1(name));
            e->setFilter(QRegExp(QStringLiteral("[\r\n]")), false);
            e->setPlainText(text);
            e->setReadOnly(true);
            e->setFrameShape(QFrame::NoFrame);
            e->setLineWrapMode(QPlainTextEdit::NoWrap);
            e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return e;
        };
        if (!meeting.location().isEmpty()) {
            auto *label = new QLabel(EMAIL_tr("TXT_RID_LABEL11_LOCATION_COLON", "Location:"), page);
            label->setFont(QApplication::font());
            labelledRow(label, readOnly("location", meeting.location()), fullWidth);
        }
        if (!when.isEmpty()) {
            ZMultiLineEdit *e = readOnly("when", when);
            e->setFixedWidth(fullWidth + 5);
            oneLine(e);
            m_scroll->addChild(e, x, y, true);
            below(e);
        }
        if (!meeting.location().isEmpty() || !when.isEmpty())
            separator("separator2");
    }
    // The text takes the lines the content area has room for, less three.
    const int lines = qMax(1, ZGlobal::getContentR().height() / ZGlobal::getLineHeight() - 3);
    m_body->setFixedSize(fullWidth, h + (lines - 1) * m_body->fontMetrics().lineSpacing());
    m_scroll->addChild(m_body, x, y, true);
}

EMAIL_Composer::~EMAIL_Composer() { qDeleteAll(m_parts); }

void EMAIL_Composer::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        e->accept();
        return;
    }
    EMAIL_Screen::keyPressEvent(e);
}

QString EMAIL_Composer::snapshot() const
{
    return m_to->text() + QChar(1) + m_cc->text() + QChar(1) + m_bcc->text() + QChar(1) + m_subject->text() + QChar(1) + m_body->toPlainText() +
           QChar(1) + QString::number(m_attEdits);
}

bool EMAIL_Composer::isModified() const
{
    // A new message is not changed by its priority alone; a stored one is.
    return snapshot() != m_loaded || (m_view->messageId() && m_priority != m_loadedPriority);
}

int EMAIL_Composer::partsSize() const
{
    int total = m_body->toPlainText().toUtf8().size();
    for (const EMAIL_MultiPart *p : m_parts)
        total += p->getSize();
    return total;
}

bool EMAIL_Composer::addPart(EMAIL_MultiPart *part, const QString &name, bool local)
{
    if (qint64(partsSize()) + part->getSize() > MaxMessageSize) {
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SIZE_OF_THE_EMAIL_IS_TOO_BIG_TO_BE_SENT",
                                                   "The size of the email is too big to be sent."));
        delete part;
        return false;
    }
    m_parts.append(part);
    m_localParts.append(local);
    ++m_attEdits;
    Q_UNUSED(name);
    insertAttBtn(*part, true, true);
    return true;
}

bool EMAIL_Composer::addAttachment(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(ENOENT));
        return false;
    }
    const auto tooBig = [this](qint64 size) {
        if (qint64(partsSize()) + size <= MaxMessageSize)
            return false;
        EMAIL_StrError::showWarningDialog(EMAIL_tr("TXT_RID_CONTENT_ICON_THE_SIZE_OF_THE_EMAIL_IS_TOO_BIG_TO_BE_SENT",
                                                   "The size of the email is too big to be sent."));
        return true;
    };
    // Refused before anything is copied.
    if (tooBig(info.size()))
        return false;
    // The message refers to a copy of its own in the mail temporary folder: the user's file is
    // never touched, and changing or removing it later changes nothing that was attached. The
    // copy goes with the view.
    const QString copy = EMAIL_privateCopyPath(info.fileName());
    if (copy.isEmpty())
        return false;
    // The file may have changed since it was looked at: what is opened is copied only while it is
    // a plain file, and no further than the message can take.
    const int rc = EMAIL_copyPlainFile(path, copy, qint64(MaxMessageSize) - qint64(partsSize()));
    if (rc == -2) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(errno));
        return false;
    }
    if (rc == -3) {
        tooBig(qint64(MaxMessageSize) + 1);
        return false;
    }
    if (rc == -4) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(ENOENT));
        return false;
    }
    if (rc != 0) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(EACCES));
        return false;
    }
    m_view->addTempFile(copy);
    const qint64 size = QFileInfo(copy).size();
    // Checked again for what was really copied.
    if (size > INT_MAX || tooBig(size)) {
        QFile::remove(copy);
        return false;
    }
    auto *p = new EMAIL_MultiPart;
    const QString mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    const int slash = mime.indexOf(QLatin1Char('/'));
    p->setTypeStr(slash > 0 ? mime.left(slash) : QStringLiteral("application"));
    p->setSubTypeStr(slash > 0 ? mime.mid(slash + 1) : QStringLiteral("octet-stream"));
    p->setDispType(1);
    p->setDispFileName(info.fileName());
    p->setName(info.fileName());
    p->setCTE(EMAIL_CTE_BASE64);
    p->setBodyInfo(copy, 0, int(size), false);
    return addPart(p, info.fileName(), true);
}

void EMAIL_Composer::slotOpenApp(const QString &path)
{
    // The picker's "Open": the user's own file, shown where it is by what shows its kind.
    if (AM_MimeType::instance()->getAppByExtEx(QFileInfo(path).suffix()) ==
        QUuid(QLatin1String(IMV_UI_ImageDlg::applicationId()))) {
        IMV_UI_ImageDlg dlg(path, nullptr, true);
        if (dlg.isLoaded())
            dlg.exec();
        return;
    }
    AM_LauncherInterface::autoOpen(path, true);
}

void EMAIL_Composer::insertAtt(int id)
{
    if (m_closing || m_busy)
        return;
    QString name;
    QByteArray data;
    QString ext = QStringLiteral(".vcs");
    const char *subtype = "x-vCalendar";
    int disp = 9;
    if (id == MenuOtherFiles) {
        QARN_INSERT_Dialog dlg(QString(), this);
        connect(&dlg, &QARN_INSERT_Dialog::signalOpenButtClick, this, &EMAIL_Composer::slotOpenApp);
        if (dlg.exec() == 1 && !dlg.selectedFile().isEmpty())
            addAttachment(dlg.selectedFile());
        return;
    } else if (id == MenuContact) {
        EMAIL_TempFile t;
        if (!t.create())
            return;
        // The card is read into the part below; its file holds a contact and must not stay behind.
        t.setAutoDelete(true);
        const QString path = t.getName();
        t.close();
        if (!ADDRBK_ENGINE_Interface::selectVCard(name, path, this))
            return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        data = f.readAll();
        name = attachmentBaseName(name, QStringLiteral("contact"));
        ext = QStringLiteral(".vcf");
        subtype = "x-vcard";
        disp = 10;
    } else if (id == MenuEvent) {
        CAL_UI_AttachEventDialog::attachEvent(name, data, this);
        if (data.isEmpty())
            return;
        name = attachmentBaseName(name, QStringLiteral("calendar"));
    } else if (id == MenuTask) {
        if (!TASK_UI_AttachDlg::getVtodoTask(data, name, this))
            return;
        name = attachmentBaseName(name, QStringLiteral("task"));
    } else {
        return;
    }
    name += ext;
    auto *p = new EMAIL_MultiPart;
    p->setTypeStr(QStringLiteral("text"));
    p->setSubTypeStr(QString::fromLatin1(subtype));
    p->setDispType(disp);
    p->setName(name);
    p->setDispFileName(name);
    p->setCTE(EMAIL_CTE_BASE64);
    p->setBody(data, false);
    addPart(p, name, true);
}

QString EMAIL_Composer::attachmentName(const EMAIL_MultiPart &part, int number)
{
    // The name comes from the message (a forwarded attachment: from its sender) and is offered as
    // the file name to save under: no directories, no "..", no control characters.
    QString name = EMAIL_safeAttachmentName(part.getName());
    if (name.isEmpty())
        name = EMAIL_safeAttachmentName(QString(part.getDispFileName()).remove(QRegularExpression(QStringLiteral(".*/"))));
    if (name.isEmpty()) {
        name = EMAIL_tr("TXT_RID_LABEL20_ATTACHMENT", "attachment") + QString::number(number);
        QString ext;
        if (EMAIL_Util::getExtionBySubType(part.getSubType(), ext) && !ext.isEmpty())
            name += QLatin1Char('.') + ext;
    }
    return name;
}

void EMAIL_Composer::insertAttBtn(const EMAIL_MultiPart &part, bool local, bool relayout)
{
    const QString name = attachmentName(part, m_attBtns.size() + 1);
    // A part attached here can be opened, taken out or saved; a forwarded one that came with
    // its content opened or saved; one whose content is not on the phone does nothing.
    const bool onPhone = local || part.isAttDownloaded() || part.getSize() > 0;
    const QPixmap icon = RES_ICON_Reader::getIcon(EMAIL_getAttachmentIcon(name, part.getSubType(), onPhone));
    // The buttons stand one below the other under the text, each a row high with 6 pixels between.
    const int d = m_rowHeight;
    const int x = m_body->x();
    const int y = m_body->y() + m_body->height() + m_attBtns.size() * (d + 6);
    // The form's row width, the same for a button added before the scroll bar came or after.
    const int width = m_rowWidth;
    const QFontMetrics fm(font());
    const QString text = EMAIL_elideFileName(name, width - icon.width() - 5,
                                             [&fm](QChar c) { return fm.horizontalAdvance(c); });
    auto *b = new EMAIL_AttBtn(QIcon(icon), text, m_scroll->clipper(), name);
    b->setFixedSize(width, d);
    b->setObjectName(QStringLiteral("att%1").arg(m_attBtns.size()));
    b->setFlat(true);
    b->menuMode = local ? EMAIL_AttBtn::MenuOpenDeleteSave : EMAIL_AttBtn::MenuOpenSave;
    b->setEnabled(onPhone);
    connect(b, &QPushButton::clicked, this, &EMAIL_Composer::openAtt);
    connect(b, &EMAIL_AttBtn::sigAttOperation, this, &EMAIL_Composer::slotAttOperation);
    m_attBtns.append(b);
    m_scroll->addChild(b, x, y, true);
    b->show();
    m_scroll->updateContentSize();
    if (relayout)
        emit needLayout(b, QSize(0, d + 6), m_scroll->contentsToViewport(QPoint(0, y + d + 6)), 1);
}

void EMAIL_Composer::removeAttachment(int i)
{
    if (i < 0 || i >= m_parts.size())
        return;
    delete m_parts.takeAt(i);
    m_localParts.removeAt(i);
    ++m_attEdits;
    // The button may be the one whose menu is still being handled: it goes once control is back
    // in the event loop.
    // The rows below close up: below the text when this is the only button, below the one before
    // when it is the last, else below its own place.
    EMAIL_AttBtn *b = m_attBtns.value(i);
    QWidget *anchor = m_attBtns.size() <= 1 ? static_cast<QWidget *>(m_body)
                      : i == m_attBtns.size() - 1 ? static_cast<QWidget *>(m_attBtns[i - 1])
                                                  : static_cast<QWidget *>(b);
    m_attBtns.removeAt(i);
    m_scroll->removeChild(b);
    b->hide();
    emit needLayout(anchor, QSize(0, m_rowHeight + 6), m_scroll->contentsToViewport(QPoint(0, 0)), 0);
    b->deleteLater();
    for (int k = i; k < m_attBtns.size(); ++k)
        m_attBtns[k]->setObjectName(QStringLiteral("att%1").arg(k));
}

void EMAIL_Composer::openAtt()
{
    if (m_closing)
        return;
    openAttachment(m_attBtns.indexOf(qobject_cast<EMAIL_AttBtn *>(sender())));
}

void EMAIL_Composer::openAttachment(int i)
{
    const EMAIL_MultiPart *p = m_parts.value(i);
    if (!p)
        return;
    const QString name = EMAIL_safeAttachmentName(m_attBtns.value(i)->attachmentName());
    // A forwarded attachment came from its sender: as in the reader, a kind that could install
    // or run something opens only when the user agrees.
    if (!m_localParts.value(i) && EMAIL_isRiskyToOpen(name) &&
        !EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_OPEN_UNKNOWN_ATTACHMENT",
                                  "This attachment may install or run something on the phone. Open it?")))
        return;
    // A private copy under a name of its own making, handed to what opens its kind.
    const QString path = EMAIL_privateCopyPath(name.isEmpty() ? QStringLiteral("attachment") : name);
    if (path.isEmpty())
        return;
    if (int e = writePart(i, path, QIODevice::NewOnly)) {
        EMAIL_StrError::showWarningDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    int type = p->getType(), subtype = p->getSubType();
    if (!type)
        type = EMAIL_Util::typeStrToEnum(p->getTypeStr().toLatin1());
    if (!subtype)
        subtype = EMAIL_Util::subTypeStrToEnum(p->getSubTypeStr().toLatin1());
    m_view->openAttachmentFile(path, type, subtype, true, this);
}

int EMAIL_Composer::writePart(int i, const QString &path, QIODevice::OpenMode extra)
{
    const EMAIL_MultiPart *p = m_parts.value(i);
    QFile out(path);
    if (!p || !out.open(QIODevice::WriteOnly | extra))
        return errno ? errno : EACCES;
    errno = 0;
    if (p->getBody(&out) != 0 || !out.flush()) {
        const int e = errno ? errno : EIO;
        out.close();
        out.remove();
        return e;
    }
    return 0;
}

void EMAIL_Composer::slotAttOperation(UINT32 operation, QString path)
{
    const int i = m_attBtns.indexOf(qobject_cast<EMAIL_AttBtn *>(sender()));
    if (i < 0)
        return;
    if (operation == EMAIL_AttBtn::OpOpen) {
        openAttachment(i);
    } else if (operation == EMAIL_AttBtn::OpSave) {
        if (int e = writePart(i, path, QIODevice::Truncate))
            EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
    } else if (operation == EMAIL_AttBtn::OpDelete && !m_closing && !m_busy && m_localParts.value(i)) {
        removeAttachment(i);
    }
}

void EMAIL_Composer::deleteAtts()
{
    if (m_closing || m_busy)
        return;
    for (int i = m_parts.size() - 1; i >= 0; --i) {
        if (!m_localParts.value(i))
            continue;
        removeAttachment(i);
    }
}

int EMAIL_Composer::assemble(const QString &path)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    if (!a)
        return -201;
    QString address, nick;
    a->getEmailAddress(address);
    a->getNickName(nick);
    EMAIL_MIME m;
    QString body = m_body->toPlainText();
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (m_meetingAnswer) {
        // The answer goes out as the organizer's calendar reads it: the reply with the typed
        // comment, beside a text part describing it; attachments follow in a mixed message.
        EMAIL_MultiPart text, calendar;
        if (buildMeetingAnswerParts(m_body->toPlainText(), text, calendar) != 0)
            return EIO;
        if (m_parts.isEmpty()) {
            m.setType(EMAIL_TYPE_MULTIPART);
            m.setSubType(EMAIL_SUBTYPE_ALTERNATIVE);
            m.setDefaultFileds();
            m.addMultiPart(text, -1);
            m.addMultiPart(calendar, -1);
        } else {
            m.setType(EMAIL_TYPE_MULTIPART);
            m.setSubType(EMAIL_SUBTYPE_MIXED);
            m.setDefaultFileds();
            EMAIL_MultiPart alternative;
            alternative.setType(EMAIL_TYPE_MULTIPART);
            alternative.setSubType(EMAIL_SUBTYPE_ALTERNATIVE);
            alternative.addSubMultiPart(&text, -1);
            alternative.addSubMultiPart(&calendar, -1);
            m.addMultiPart(alternative, -1);
            for (const EMAIL_MultiPart *p : m_parts)
                m.addMultiPart(*p, -1);
        }
    } else if (m_parts.isEmpty()) {
        m.setType(EMAIL_TYPE_TEXT);
        m.setSubType(EMAIL_SUBTYPE_PLAIN);
        m.setDefaultFileds();
        m.setBody(body, true);
    } else {
        m.setType(EMAIL_TYPE_MULTIPART);
        m.setSubType(EMAIL_SUBTYPE_MIXED);
        m.setDefaultFileds();
        EMAIL_MultiPart text;
        text.setType(EMAIL_TYPE_TEXT);
        text.setSubType(EMAIL_SUBTYPE_PLAIN);
        text.setBody(body, true);
        m.addMultiPart(text, -1);
        for (const EMAIL_MultiPart *p : m_parts)
            m.addMultiPart(*p, -1);
    }
    m.setFrom(nick.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(nick, address));
    m.setTo(joinedAddresses(m_to));
    if (!joinedAddresses(m_cc).isEmpty())
        m.setCc(joinedAddresses(m_cc));
    // Kept in the stored copy; the send leaves it out of what the recipients get.
    if (!joinedAddresses(m_bcc).isEmpty())
        m.setBcc(joinedAddresses(m_bcc));
    m.setSubject(m_subject->text());
    m.setXPriority(m_priority);
    m.setDate(ulong(QDateTime::currentSecsSinceEpoch()));
    // The fields make a new message; the smart-forward headers come over from the one loaded.
    if (EMAIL_MIME *loaded = m_view->message()) {
        if (!m_view->prepareSmartForward(body))
            loaded->removeSmartForwardInfo();
        QCString uid;
        int folder = 0, ref = 0, length = 0;
        if (loaded->getSmartForwardInfo(uid, folder, ref, length))
            m.setSmartForwardInfo(uid, folder, ref, length);
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return errno ? errno : EACCES;
    if (m.assemble(&out) != 0 || !out.flush())
        return errno ? errno : EIO;
    return 0;
}

int EMAIL_Composer::buildMeetingAnswerParts(const QString &comment, EMAIL_MultiPart &text, EMAIL_MultiPart &calendar)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    QString own;
    if (a)
        a->getEmailAddress(own);
    ZCalendarEvent answer = m_view->meetingEvent();
    answer.setComment(comment);
    EMAIL_TempFile ics;
    ics.setAutoDelete(true);
    if (!ics.create() || ics.close() != 0)
        return -1;
    // A stored answer opened again answers as it did: its own attendee's status.
    int response = m_view->meetingResponse();
    if (response < -1 || response > 1)
        response = answer.ownStatus();
    if (CAL_ENG_ICalendar::writeMeetingResponse(answer, ics.getName(), response, own) != 0)
        return -1;
    QString description;
    CAL_ENG_ICalendar::getMeetingRequestString(answer, description, CAL_ENG_ICalendar::METHOD_REPLY);
    return EMAIL_MIME::getIcsPart(ics.getName(), description, QStringLiteral("reply"), &text, &calendar) == 0 ? 0 : -1;
}

int EMAIL_Composer::assembleToTemp(QString &path)
{
    EMAIL_TempFile t;
    if (!t.create())
        return errno ? errno : EIO;
    path = t.getName();
    t.close();
    t.setAutoDelete(false);
    return assemble(path);
}

void EMAIL_Composer::send()
{
    if (m_busy || QApplication::activeModalWidget())
        return;
    if (m_to->text().trimmed().isEmpty() && m_cc->text().trimmed().isEmpty() && m_bcc->text().trimmed().isEmpty())
        return;
    QString path;
    if (int e = assembleToTemp(path)) {
        if (e == -201)
            EMAIL_StrError::showDBErrorDialog(201, 2);
        else
            EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return;
    }
    // Entries without "@" are the user's to confirm; Cancel keeps everything as typed.
    if (confirmInvalidAddresses() != 0) {
        QFile::remove(path);
        return;
    }
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    EMAIL_STRUCT_OUTBOX_ITEM_T item;
    item.file = path;
    item.messageId = m_view->messageId();
    item.isNew = m_view->messageId() ? 0 : 1;
    item.messageClass = u32(m_view->getMessageClass());
    int rc = a ? a->saveToOutbox(item) : 201;
    QFile::remove(path);
    if (rc != 0) {
        EMAIL_StrError::showDBErrorDialog(rc, 2);
        return;
    }
    // Sent only now that the message is safely in the Outbox.
    m_sent = true;
    m_busy = true;
    m_view->setMessageId(item.messageId);
    if (a->getReceiveServerType() == EMAIL_SERVER_AIRSYNC) {
        // The sync manager sends it and reports its id once the server took it.
        auto *as = new EMAIL_AS_SendCmd(item.messageId, true);
        EMAIL_followAirSyncSend(as, m_view->accountId());
        connect(as, &EMAIL_ASCmd::jobFinished, this, &EMAIL_Composer::slotJobFinished);
        connect(as, &EMAIL_ASCmd::jobCanceled, this, &EMAIL_Composer::slotJobCanceled);
        as->start();
        return;
    }
    auto *cmd = new EMAIL_SendMessageCmd(m_view->accountId(), item.messageId, true);
    connect(cmd, SIGNAL(jobFinished()), this, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), this, SLOT(slotJobCanceled()));
    cmd->exec();
}

void EMAIL_Composer::saveDraft()
{
    if (m_busy)
        return;
    startDraftSave();
}

bool EMAIL_Composer::startDraftSave()
{
    QString path;
    if (int e = assembleToTemp(path)) {
        if (e == -201)
            EMAIL_StrError::showDBErrorDialog(201, 2);
        else
            EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(e));
        return false;
    }
    m_busy = true;
    const QString pending = snapshot();
    const int pendingPriority = m_priority;
    // A save that stored the message ends as a finished job; one that did not leaves the
    // composer open with its text, unless the program is quitting.
    m_view->saveDraftFile(
        path, m_view->messageId() ? 1 : 0, 0, this,
        [this, pending, pendingPriority](UINT32 id, UINT32 folder) {
            m_view->setMessageId(id);
            m_view->setFolderId(folder);
            // The fields count as stored only once the save has finished.
            m_loaded = pending;
            m_loadedPriority = pendingPriority;
            addDeleteMenuItem();
        },
        [this](bool stored) {
            if (!m_busy)
                return;
            // The program is quitting and was waiting for this save: what was typed after it
            // began is stored too before the program ends.
            if (stored && m_saveAgainBeforeQuit) {
                m_saveAgainBeforeQuit = false;
                m_busy = false;
                if (isModified() && startDraftSave())
                    return;
                m_busy = true;
            }
            if (stored)
                slotJobFinished();
            else
                slotJobCanceled();
        });
    return true;
}

void EMAIL_Composer::slotJobFinished()
{
    m_busy = false;
    if (m_closeAfterJob) {
        m_closing = true;
        closeComposer();
        return;
    }
    if (m_sent || m_quitAfterJob)
        close(m_quitAfterJob || m_view->quitOnClose());
}

void EMAIL_Composer::slotJobCanceled()
{
    m_busy = false;
    m_closeAfterJob = false;
    if (m_quitAfterJob)
        close(true);
}

void EMAIL_Composer::saveToDraftAndQuit()
{
    // Unsaved text goes to Drafts and the program ends after the save. A save over the network
    // outlives this call, so the application is asked not to end before it. A save to Drafts
    // already running is waited for the same way (ending at once would lose it). With nothing to
    // save, or a send or delete of the composer's own under way, the application's quit goes ahead.
    if (m_sent || m_quitAfterJob)
        return;
    if (m_busy && m_view->isSavingDraft()) {
        m_quitAfterJob = true;
        m_saveAgainBeforeQuit = true;
        EMAIL_holdApplicationQuit();
        return;
    }
    if (m_busy || !isModified())
        return;
    m_quitAfterJob = true;
    saveDraft();
    if (m_busy)
        EMAIL_holdApplicationQuit();
}

void EMAIL_Composer::close(bool quit)
{
    if (quit) {
        QApplication::quit();
        return;
    }
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_Composer::back()
{
    if (m_busy || m_closing || QApplication::activeModalWidget())
        return;
    m_closing = true;
    // Back leaves the changes behind; "Save to Drafts" is how they are kept.
    if (!m_sent && isModified() &&
        !EMAIL_ask(this, EMAIL_tr("TXT_RID_CONTENT_SLINE_EXIT_WITHOUT_SAVING_CHANGES", "Exit without saving changes?"), "Ok")) {
        m_closing = false;
        return;
    }
    closeComposer();
}

void EMAIL_Composer::closeComposer()
{
    for (ZMultiLineEdit *e : m_scroll->clipper()->findChildren<ZMultiLineEdit *>())
        e->setReadOnly(true);
    close(m_view->quitOnClose());
}

QString EMAIL_Composer::signature() const
{
    QString sig;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId()))
        a->getSignature(sig);
    sig.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return sig;
}

void EMAIL_Composer::insertSignature()
{
    if (m_closing || m_busy)
        return;
    if (!EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId())) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    m_body->setPlainText(m_body->toPlainText() + QStringLiteral("\n\n") + signature());
}

void EMAIL_Composer::selectPriority(int id)
{
    if (m_priorityMenu->isItemChecked(id))
        return;
    for (int other : {PriorityHigh, PriorityNormal, PriorityLow})
        m_priorityMenu->setItemChecked(other, other == id);
    m_priority = id == PriorityHigh ? 1 : id == PriorityLow ? 5 : 3;
}

void EMAIL_Composer::slotMenuChosen(int id)
{
    if (id == MenuSaveDraft)
        saveDraft();
    else if (id == MenuInsertSignature)
        insertSignature();
    else if (id == MenuDeleteAtts)
        deleteAtts();
    else if (id == MenuDelete)
        deleteMessage();
}

void EMAIL_Composer::updateMenu()
{
    bool local = false;
    for (bool l : m_localParts)
        local = local || l;
    menu()->setItemEnabled(MenuDeleteAtts, local);
    menu()->setItemEnabled(MenuSaveDraft, isModified());
    menu()->setItemEnabled(MenuInsertSignature, !signature().isEmpty());
    m_ccBccMenu->setItemChecked(MenuShowCc, !m_cc->isHidden());
    m_ccBccMenu->setItemChecked(MenuShowBcc, !m_bcc->isHidden());
}

void EMAIL_Composer::toggleSendBtn()
{
    const bool any = !m_to->text().isEmpty() || !m_cc->text().isEmpty() || !m_bcc->text().isEmpty();
    if (m_sendKey->isEnabled() != any)
        m_sendKey->setEnabled(any);
}

void EMAIL_Composer::showCcBcc(int id)
{
    if (m_closing || (id != MenuShowCc && id != MenuShowBcc))
        return;
    MMS_COMP_ToWidget *entry = id == MenuShowCc ? m_cc : m_bcc;
    QPushButton *button = id == MenuShowCc ? m_ccBtn : m_bccBtn;
    // The row goes below the one above it as the form is laid out: To (or an answer's Subject),
    // then Cc.
    QWidget *anchor = m_meetingAnswer && !m_subject->isHidden() ? static_cast<QWidget *>(m_subject) : m_to;
    if (id == MenuShowBcc && !m_cc->isHidden())
        anchor = m_cc;
    const int g = entry->height() + 6;
    // The item flips: a hidden row shows, a shown one goes (its addresses stay and are sent).
    if (entry->isHidden()) {
        emit needLayout(anchor, QSize(0, g), QPoint(0, 0), 1);
        const int x = anchor->x(), y = anchor->y() + anchor->height() + 6;
        // As wide as the rows laid out with the form, whether the scroll bar has come since.
        entry->setFixedWidth(m_rowWidth);
        m_scroll->addChild(button, x, y);
        m_scroll->addChild(entry, x, y, true);
        button->raise();
        entry->setFocus();
    } else {
        m_scroll->removeChild(button);
        m_scroll->removeChild(entry);
        button->hide();
        entry->hide();
        emit needLayout(anchor, QSize(0, g), QPoint(0, 0), 0);
    }
    m_ccBccMenu->setItemChecked(id, !entry->isHidden());
}

void EMAIL_Composer::selectAddress()
{
    if (m_closing)
        return;
    MMS_COMP_ToWidget *entry = sender() == m_ccBtn ? m_cc : sender() == m_bccBtn ? m_bcc : m_to;
    const int count = entriesOf(m_to).size() + entriesOf(m_cc).size() + entriesOf(m_bcc).size();
    if (count >= MaxRecipients)
        return;
    QStringList chosen;
    if (ADDRBK_ENGINE_Interface::selectContacts(3, QStringList(), MaxRecipients - count, chosen, this) <= 0)
        return;
    entry->insertEntry(chosen);
}

int EMAIL_Composer::confirmInvalidAddresses()
{
    QStringList bad;
    for (MMS_COMP_ToWidget *e : {m_to, m_cc, m_bcc})
        for (const QString &entry : entriesOf(e))
            if (!entry.contains(QLatin1Char('@')))
                bad << entry;
    if (bad.isEmpty())
        return 0;
    QString joined = bad.join(QLatin1Char(';'));
    if (joined.size() > 32)
        joined = joined.left(32) + QStringLiteral("...");
    const QString text = EMAIL_tr("TXT_RID_CONTENT_SLINE_INVALID_ADDRESS_COLON", "Invalid address:") + joined +
                         QStringLiteral(", ") + EMAIL_tr("TXT_RID_CONTENT_SLINE_CONTINUE", "continue") + QLatin1Char('?');
    return ZMessageBox::information(this, RES_ICON_Reader().getIcon("Dialog_Exclamatory_Mark.gif"), text,
                                    EMAIL_tr("TXT_RID_D2BUTTON_OK", "OK"), EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel")) == 0
               ? 0
               : 1;
}

void EMAIL_Composer::deleteMessage()
{
    if (m_closing || m_busy || !m_view->messageId())
        return;
    m_closeAfterJob = true;
    if (!m_view->startDelete(this)) {
        m_closeAfterJob = false;
        return;
    }
    m_busy = true;
}

void EMAIL_Composer::addDeleteMenuItem()
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_view->accountId());
    if (!a) {
        EMAIL_StrError::showDBErrorDialog(201, 2);
        return;
    }
    // An IMAP draft lives on the server, where the folder lists delete it.
    if (!m_view->messageId() || a->getReceiveServerType() == EMAIL_SERVER_IMAP || menu()->indexOf(MenuDelete) >= 0)
        return;
    menu()->insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "Delete"), MenuDelete);
}

void EMAIL_Composer::assembleIfModified()
{
    if (m_sent || !isModified())
        return;
    QString path;
    if (assembleToTemp(path) == 0)
        m_view->addTempFile(path);
}

void EMAIL_ComposerView::setComposeSource(int mode, UINT32 folderId, UINT32 messageId)
{
    m_composeMode = mode;
    m_sourceFolder = folderId;
    m_sourceMessage = messageId;
}

bool EMAIL_ComposerView::prepareSmartForward(const QString &body)
{
    EMAIL_MIME *m = message();
    if (m_composeMode != 2 || !m || !m->hasAttachment())
        return true;
    if (!EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId()))
        return false;
    QString stored;
    EMAIL_DB_getMessageUIDByID(m_sourceMessage, stored);
    QCString uid = stored.toLatin1();
    if (uid.isEmpty()) {
        // A forward of a forward: the original's UID travels in the headers copied from it.
        int folder = 0, ref = 0, length = 0;
        if (!m->getSmartForwardInfo(uid, folder, ref, length) || uid.isEmpty()) {
            m->removeSmartForwardInfo();
            return false;
        }
    }
    m->setSmartForwardInfo(uid, int(m_sourceFolder), int(m_sourceMessage), body.length());
    return true;
}

bool EMAIL_ComposerView::canBeDeletedNow(QString &reason)
{
    if (m_widget)
        m_widget->assembleIfModified();
    reason = EMAIL_tr("TXT_RID_CONTENT_ICON_PLEASE_FINISH_THE_OLD_MESSAGE_FIRST", "please finish the old message first");
    return false;
}

bool EMAIL_ComposerView::isMessageDeleted() const
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    return f && messageId() && (f->getMessageStatus(messageId()) & EMAIL_STATUS_DELETED);
}

bool EMAIL_ComposerView::startDelete(QObject *receiver)
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(accountId());
    EMAIL_Folder *f = a ? a->getFolderByID(folderId()) : nullptr;
    if (!f) {
        EMAIL_StrError::showDBErrorDialog(a ? 202 : 201, 2);
        return false;
    }
    const bool mark = !(f->getMessageStatus(messageId()) & EMAIL_STATUS_DELETED);
    auto *cmd = new EMAIL_DeleteMsgCmd(accountId(), folderId(), messageId(), mark);
    connect(cmd, SIGNAL(jobFinished()), receiver, SLOT(slotJobFinished()));
    connect(cmd, SIGNAL(jobCanceled()), receiver, SLOT(slotJobCanceled()));
    cmd->start();
    return true;
}
