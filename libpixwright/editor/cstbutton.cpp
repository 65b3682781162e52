/*
 * Turns soft-key presses and menu choices into controller commands, and keeps the key labels and
 * menu items in step with the signals the controller sends back. A menu choice is held until the
 * event loop turns, then runs with the main frame disabled; it either dispatches a command that
 * enters an editing mode or does its work at once through the engine adapter or a dialog. The
 * middle key is only announced by a signal: saveImage() then saves or applies, depending on the
 * controller's state, and enables the frame again. Results are ints in which 0 stands for success
 * or, mostly, for a picker the user cancelled.
 */
#include "cstbutton.h"

#include "adapter.h"
#include "am_global.h"
#include "borderdialog.h"
#include "editorutil.h"
#include "menumodel.h"
#include "phonepath.h"
#include "prtmgr.h"
#include "qarn_global.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"
#include "resizedialog.h"
#include "sessionengine.h"
#include "sharetool.h"
#include "utilcst.h"
#include "utilprogressdialog.h"
#include "zbasedialog.h"
#include "zglobal.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <memory>

namespace {

const char kContext[] = "BZ_ImageEditor_CstButton";

QString text(const char *resourceId, const char *english) { return editorText(kContext, resourceId, english); }

// Callers take the answer 0 as the first button, so the action that goes ahead must be passed as
// first.
int ask(const char *resourceId, const char *english, const QString &first, const QString &second)
{
    return ZMessageBox::information(nullptr, QPixmap(), text(resourceId, english), first, second, QString(), 1);
}

void notice(const char *resourceId, const char *english)
{
    ZMessageBox::information(nullptr, QPixmap(), text(resourceId, english), text("TXT_RID_D1BUTTON_OK", "OK"),
                             QString(), QString(), 1);
}

void timedNotice(const QString &message) { ZMessageBox::timerMessage(nullptr, QPixmap(), message, 2); }

// The user's pictures: the phone's own storage followed by "/MyImages".
QString picturesFolder()
{
    const QString folder = QARN_Global::getPartiName(1) + QStringLiteral("/MyImages");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

using B = BZ_ImageEditor_CstButton;

// The QObject base gets no parent although a parent widget is passed in: that widget is for the
// key bar, and whoever creates this object has to delete it.
B::BZ_ImageEditor_CstButton(QWidget *parent, BZ_ImageEditor_Controller *controller, bool insertMode)
    : QObject(nullptr), m_controller(controller), m_insertMode(insertMode)
{
    m_cst = insertMode ? new UTIL_CST(parent, text("TXT_RID_CBUTTON_INSERT", "Insert"), QStringLiteral("CST_Menu"),
                                      QStringLiteral("CST_Back"))
                       : new UTIL_CST(parent, text("TXT_RID_CBUTTON_SAVE", "Save"), QStringLiteral("CST_Menu"),
                                      QStringLiteral("CST_Exit"));
    // Chooses the tree for insert mode (1) or the plain editor (0); this has to precede
    // createOptionMenu.
    selectMenuTree(insertMode ? 1 : 0);
    // Every list of the tree reports its items to slotMenuEvent.
    m_menu = createOptionMenu(this, m_cst);
    m_cst->setMenu(m_menu);
    connect(m_cst->getRightBtn(), &QAbstractButton::clicked, this, &B::slotRightBtnClicked);
    connect(m_cst->getMidBtn(), &QAbstractButton::clicked, this, &B::slotMidBtnClicked);
    // Qt does not replay earlier signals, so the keys and the menu show a change only if the
    // controller emits it after these connections are made.
    connect(controller, &BZ_ImageEditor_Controller::sigEnableApply, this, &B::slotEnableCenterButton);
    connect(controller, &BZ_ImageEditor_Controller::sigUnRedo, this, &B::slotReUndo);
    connect(controller, &BZ_ImageEditor_Controller::sigEnterState, this, &B::slotEnterState);
    connect(controller, &BZ_ImageEditor_Controller::sigFileType, this, &B::slotFileType);
    connect(controller, &BZ_ImageEditor_Controller::sigEditOnProcessing, this, &B::slotUpdateProgressDlg);
    m_cst->show();
}

// The progress dialog has no parent widget to delete it, and it is still open if an operation
// never reported 100. The menu timer is a child of this object and goes with it.
B::~BZ_ImageEditor_CstButton() { delete m_progress; }

// ---- the keys follow the controller ----

void B::slotEnterState(int state)
{
    // Any state other than viewing (0) is an editing mode: the middle key applies, the menu key is
    // off so that no second command can be chosen from the menu, and the right key goes back
    // instead of leaving the editor.
    if (state != 0) {
        m_cst->setMidText(text("TXT_RID_CBUTTON_APPLY", "Apply"));
        m_cst->getLeftBtn()->setEnabled(false);
        m_cst->setRightKey(QStringLiteral("CST_Back"));
        return;
    }
    m_cst->setMidText(m_insertMode ? text("TXT_RID_CBUTTON_INSERT", "Insert") : text("TXT_RID_CBUTTON_SAVE", "Save"));
    m_cst->getLeftBtn()->setEnabled(true);
    m_cst->setRightKey(QStringLiteral("CST_Exit"));
    if (m_insertMode && m_newMessagePicture)
        m_cst->getMidBtn()->setEnabled(true);
}

// The blank-picture exception holds in the viewing state only. Inside an editing mode the
// controller's value stands, so Apply stays off until there is something to apply.
void B::slotEnableCenterButton(bool on)
{
    // A new blank picture for a message may be inserted as it is.
    if (m_insertMode && m_newMessagePicture && m_controller->state() == 0)
        on = true;
    m_cst->getMidBtn()->setEnabled(on);
}

// One menu item serves both directions: 0 disables it, 2 labels it Redo and any other value labels
// it Undo. On 0 the old label stays, as the next non-zero kind sets it again.
void B::slotReUndo(int kind)
{
    if (kind == 0) {
        m_menu->setItemEnabled(BZ_MENU_UNDO, false);
        return;
    }
    m_menu->setItemEnabled(BZ_MENU_UNDO, true);
    m_menu->changeItem(BZ_MENU_UNDO, kind == 2 ? text("TXT_RID_MENU_REDO", "Redo") : text("TXT_RID_MENU_UNDO", "Undo"));
}

void B::slotFileType(FILE_ATTRIBUTE a)
{
    // Bits 12 to 15 hold the kind and bit 16 the editable flag. For example 0x15000 gives kind 5
    // and editable, while 0x12000 has the flag set but kind 2, which rules editing out.
    const int kind = (a >> 12) & 0xF;
    const bool editable = (a & 0x10000) && kind != 2;
    for (int id : {BZ_MENU_OVERLAY, BZ_MENU_ROTATE, BZ_MENU_ADJUSTING, BZ_MENU_FILTER, BZ_MENU_STYLE})
        m_menu->setItemEnabled(id, a && editable);
    // The value sent is the editable flag itself: true for 0x15000, false for 0x12000. A slot
    // connected here must read it that way round.
    emit sigFileReadOnly(editable);
    // Saving under another name and sharing stay possible whatever the attributes say, even when
    // they are 0.
    m_menu->setItemEnabled(BZ_MENU_SAVE_AS, true);
    m_menu->setItemEnabled(BZ_MENU_SHARE, true);
    m_menu->setItemEnabled(BZ_MENU_TIMESTAMP, kind == 5);
    m_menu->setItemEnabled(BZ_MENU_PRINT, kind == 1 || kind == 5);
}

// ---- menu commands run after the menu closed ----

void B::slotMenuEvent(int id)
{
    // The timer is made on demand because slotMenuActive deletes it after each command. Its zero
    // delay lets the menu finish handling the click before a command opens a dialog with an event
    // loop of its own.
    if (!m_menuTimer) {
        m_menuTimer = new QTimer(this);
        m_menuTimer->setSingleShot(true);
        connect(m_menuTimer, &QTimer::timeout, this, &B::slotMenuActive);
    }
    emit sigEnableMainFrame(false);
    m_menuTimer->start(0);
    // Setting the id after start() is early enough, since the timeout is delivered only once
    // control is back in the event loop. If two choices arrive before that, start() restarts the
    // timer and the later id wins.
    m_pendingMenuId = id;
}

void B::slotMenuActive()
{
    // This returns only when the command and any dialog it ran are finished, so the main frame
    // stays disabled for all of that time.
    runMenuCommand(m_pendingMenuId);
    delete m_menuTimer;
    m_menuTimer = nullptr;
    emit sigEnableMainFrame(true);
}

int B::runMenuCommand(int id)
{
    using C = BZ_ImageEditor_Controller;
    // The handler receives the address of this lambda's own parameter, which is gone when
    // dispatchCommand returns. A handler must therefore read the value during the call and not
    // keep the pointer.
    auto command = [this](int c, int arg) { return m_controller->dispatchCommand(c, &arg); };
    switch (id) {
    case BZ_MENU_UNDO: return m_controller->toggleUndoRedo();
    case BZ_MENU_NEW: return newPicture();
    case BZ_MENU_OPEN: return openPicture();
    case BZ_MENU_SAVE_AS: return saveAs();
    case BZ_MENU_TEXT: return m_controller->dispatchCommand(C::CmdText);
    case BZ_MENU_TIMESTAMP: return m_controller->dispatchCommand(C::CmdTimeStamp);
    case BZ_MENU_ROTATE: return m_controller->dispatchCommand(C::CmdRotateMirror);
    // The arguments are AdjustKind values, whose order differs from the menu's: contrast is 0,
    // brightness 1 and sharpness 2.
    case BZ_MENU_BRIGHTNESS: return command(C::CmdAdjust, 1);
    case BZ_MENU_CONTRAST: return command(C::CmdAdjust, 0);
    case BZ_MENU_SHARPNESS: return command(C::CmdAdjust, 2);
    case BZ_MENU_COLOR: return m_controller->dispatchCommand(C::CmdColour);
    case BZ_MENU_RESIZE: return resizePicture();
    case BZ_MENU_BORDER: return chooseBorder();
    // The arguments here are FilterKind values: blur 6, oil painting 7, emboss 8. They must change
    // together with that enum.
    case BZ_MENU_BLUR: return command(C::CmdFilter, 6);
    case BZ_MENU_EMBOSS: return command(C::CmdFilter, 8);
    case BZ_MENU_OIL_PAINTING: return command(C::CmdFilter, 7);
    // These effects have no strength to set, hence no editing mode: they change the picture
    // straight away.
    case BZ_MENU_SOLARIZE: case BZ_MENU_BLACKWHITE: case BZ_MENU_BLACKWHITE_SKETCH: case BZ_MENU_COLOR_SKETCH:
    case BZ_MENU_NEGATIVE: case BZ_MENU_SEPIA:
        return immediateEffect(id);
    case BZ_MENU_SHARE: return sharePicture();
    case BZ_MENU_PRINT: return printPicture();
    case BZ_MENU_IMAGE: return overlayPicture();
    default:
        return BZ_ERR_NOT_AVAILABLE;
    }
}

int B::chooseBorder()
{
    using C = BZ_ImageEditor_Controller;
    // The chooser offers the engine's border files, read from the folder again each time, and
    // narrows the engine's list to those that fit the picture.
    QStringList *borders = nullptr;
    m_controller->adapter()->listBorders(&borders, true);
    // The index counts in the list as the chooser narrowed it, not in the full folder listing, so
    // the list must not be read again before CmdBorder has used it.
    int index = BZ_ImageEditor_SelectBorderDlg::runBorderDialog(m_controller, borders);
    if (index != -1)
        return m_controller->dispatchCommand(C::CmdBorder, &index);
    // Choosing nothing while already in the border mode (6) leaves that mode. From the viewing
    // state there is nothing to cancel, and the answer is simply 0.
    if (m_controller->state() == 6)
        return m_controller->dispatchCommand(C::CmdCancel);
    return 0;
}

QString B::pictureShown() const
{
    // The shown file may be a temporary that holds edits not yet saved, so sharing and printing
    // send what the user sees. It is empty while the controller has no shown file, and then the
    // current file stands in.
    const QString shown = m_controller->shownFile();
    return shown.isEmpty() ? m_controller->currentFile() : shown;
}

int B::sharePicture()
{
    const QString path = pictureShown();
    // The argument 15 is 1 + 2 + 4 + 8, the sum of the method codes handled below. An answer
    // outside them sends nothing.
    const int method = SHARE_Tool::selectMethod(15, false);
    SHARE_Tool::OBJECT_INFO info{QFileInfo(path).fileName(), QStringLiteral("image")};
    switch (method) {
    case 1: SHARE_Tool::shareByBt(info, path, false); break;
    case 2: SHARE_Tool::shareByIrda(info, path, false); break;
    case 4: {
        // The file object needs the braces of this case, because C++ forbids a jump to a later
        // label past its initialisation. Leaving the block also closes the file.
        QFile f(path);
        EMAIL_SendMail::sendMail(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), -1);
        break;
    }
    case 8: AM_Global::sendMms(QString(), path, false, 81); break;
    default: break;
    }
    return 0;
}

int B::printPicture()
{
    // The phone's library folder, where a load by the bare name finds it.
    void *library = dlopen(Plat_fixedPath("/usr/lib/libkelvoprintmgr.so").toLocal8Bit().constData(), RTLD_LAZY);
    if (!library)
        return BZ_ERR_NO_SESSION;
    // dlsym yields an untyped pointer, so the compiler cannot check the match: PrtMgr_PrintFunc
    // must agree with the signature the library really exports. From here on every return has to
    // close the library first.
    auto print = reinterpret_cast<PrtMgr_PrintFunc>(dlsym(library, "PrtMgr_Print"));
    if (!print) {
        dlclose(library);
        return BZ_ERR_NO_SESSION;
    }
    // The picture is printed under the user's file name. The user's file is never moved for it:
    // the shown picture is copied under that name into a private folder of its own, which goes
    // when the job has been handed over.
    const QString picture = QFileInfo(pictureShown()).absoluteFilePath();
    // Both paths are made absolute so that a relative and a full spelling of the same file compare
    // equal and no needless copy is made.
    const QString userFile = QFileInfo(m_controller->currentFile()).absoluteFilePath();
    QString printed = picture;
    // Declared outside the block on purpose: QTemporaryDir deletes its folder when destroyed, and
    // the copy must still be there when print() is called below.
    std::unique_ptr<QTemporaryDir> folder;
    if (picture != userFile) {
        const QString base = editorTempDir();
        if (!base.isEmpty())
            folder.reset(new QTemporaryDir(base + QStringLiteral("/print-XXXXXX")));
        // An empty name stands for every way the folder can fail, whether there is no base
        // directory or it could not be created, so a single test below covers them together with a
        // failed copy.
        const QString named = folder && folder->isValid()
                                  ? folder->path() + QLatin1Char('/') + QFileInfo(userFile).fileName()
                                  : QString();
        if (named.isEmpty() || !copyFile(picture, named)) {
            dlclose(library);
            return BZ_ERR_FILE_STEP;
        }
        printed = named;
    }
    QValueList<PrtMgr_Job> jobs;
    jobs.append({QStringLiteral("image/jpeg"), QString(), printed});
    print(0, jobs);
    dlclose(library);
    return 0;
}

int B::immediateEffect(int id)
{
    BZ_ImageEditor_EngineAdapter *e = m_controller->adapter();
    // This value remains for ids without a case of their own, so an unavailable effect reaches
    // finishImmediateEdit as a failure, just like an error from the engine.
    int r = BZ_ERR_NOT_AVAILABLE;
    switch (id) {
    case BZ_MENU_SOLARIZE: r = e->effectSolarize(); break;
    case BZ_MENU_BLACKWHITE: r = e->effectBlackWhite(); break;
    case BZ_MENU_NEGATIVE: r = e->effectNegative(); break;
    case BZ_MENU_SEPIA: r = e->effectSepia(); break;
    default: break;   // the sketches need effects the engine does not have
    }
    return m_controller->finishImmediateEdit(r, true);
}

int B::resizePicture()
{
    BZ_ImageEditor_EngineAdapter *e = m_controller->adapter();
    int w = 0, h = 0;
    e->getImageSize(&w, &h);
    const QSize n = BZ_ImageEditor_AdjustResizeDlg::askNewSize(m_controller, w, h);
    // An unchanged size counts as nothing to do: neither the engine nor finishImmediateEdit is
    // called.
    if (n == QSize(w, h))
        return 0;
    // A non-zero result ends here, before the signals below can announce a zoom and a file size
    // for a resize that did not happen.
    if (int r = m_controller->finishImmediateEdit(e->resize(n.width(), n.height()), false))
        return r;
    emit m_controller->sigZoomChanged(e->getZoom(true));
    // The name is that of the user's file, but the byte count is taken from the shown file, since
    // that is the one holding the resized picture.
    emit m_controller->sigUpdateFileInfo(m_controller->currentFile(), int(QFileInfo(m_controller->shownFile()).size()));
    return 0;
}

void B::askToSave(const char *resourceId, const char *english)
{
    // An unmodified picture has nothing to lose, so New and Open go on without a question.
    if (!m_controller->isModified())
        return;
    // Either answer goes on with the command; only "Save" saves first.
    if (ask(resourceId, english, text("TXT_RID_D2BUTTON_SAVE", "Save"), text("TXT_RID_D2BUTTON_CANCEL", "Cancel")) == 0)
        saveImage();
}

int B::newPicture()
{
    askToSave("TXT_RID_CONTENT_MLINE_SAVE_CHANGES_BEFORE_CREATING_A_NEW_IMAGE",
              "Save changes before creating a new image?");
    // A private temporary name in place of a fixed one in the shared /tmp.
    const QString name = uniqueTempName(QStringLiteral("untitled.jpg"), QString());
    if (name.isEmpty())
        return BZ_ERR_FILE_STEP;
    return m_controller->newPictureFile(name, 240, 320, QColor(255, 255, 255));
}

int B::openImage(const QString &path) { return m_controller->setCurrentFile(path, true); }

void B::showCannotOpen(const QString &file)
{
    // The file's name under the message: a user who opened it from a list or a command line sees
    // which one failed.
    QString message = text("TXT_RID_CONTENT_SLINE_CAN_NOT_OPEN_THIS_FILE", "Can not open this file.");
    const QString name = QFileInfo(file).fileName();
    if (!name.isEmpty())
        message += QLatin1Char('\n') + name;
    ZMessageBox::information(nullptr, QPixmap(), message, text("TXT_RID_D1BUTTON_OK", "OK"), QString(), QString(), 1);
}

int B::openPicture()
{
    askToSave("TXT_RID_WIDGET_TEXTFIELD_SAVE_CHANGES_BEFORE_OPENING", "Save changes before opening?");
    QARN_INSERT_Dialog picker(picturesFolder() + QLatin1Char('/'));
    // Cancelling the picker is not an error. A save made in answer to the question above has
    // already happened by then and stays.
    if (picker.exec() != 1)
        return 0;
    QString path = picker.selectedFile();
    QString copy;
    // The old values are kept because the fields are overwritten before the open is tried, and a
    // failed open has to put them back.
    const bool wasCopy = m_controller->currentIsCopy;
    const QString oldSource = m_controller->copySource;
    if (m_insertMode) {
        // A message gets its own copy; the user's picture stays as it is.
        copy = uniqueTempName(path, QStringLiteral("mms"));
        // A copy that failed may have left part of a file behind, so the name is removed as well,
        // unless none could be made.
        if (copy.isEmpty() || !copyFile(path, copy)) {
            if (!copy.isEmpty())
                removeFile(copy);
            return BZ_ERR_NO_SESSION;
        }
        m_controller->currentIsCopy = true;
        m_controller->copySource = path;
        // This must come before openImage, because the controller takes the file over when one of
        // this name is opened. Until then the copy belongs to this method, which is why the
        // failure branch withdraws the name and removes the file itself.
        m_controller->expectCopy(copy);
        path = copy;
    }
    int r = openImage(path);
    if (r) {
        if (!copy.isEmpty()) {
            // The copy that could not be opened goes; the shown picture keeps its own title.
            m_controller->expectCopy(QString());
            removeFile(copy);
            m_controller->currentIsCopy = wasCopy;
            m_controller->copySource = oldSource;
        }
        // The message takes the name from the picker, as path may by now be the temporary copy,
        // whose name would tell the user nothing.
        showCannotOpen(picker.selectedFile());
        // After a failed open the editor goes back to the previous file or, if that is gone, to a
        // blank picture. The result is then that of this recovery, so 0 can also mean that the old
        // picture is back.
        const QString previous = m_controller->currentFile();
        if (!previous.isEmpty() && QFileInfo::exists(previous)) {
            r = openImage(previous);
        } else {
            const QString name = uniqueTempName(QStringLiteral("untitled.jpg"), QString());
            r = name.isEmpty() ? BZ_ERR_FILE_STEP : m_controller->newPictureFile(name, 240, 320, QColor(255, 255, 255));
        }
    }
    return r;
}

int B::overlayPicture()
{
    QARN_INSERT_Dialog picker(picturesFolder() + QLatin1Char('/'));
    if (picker.exec() != 1)
        return 0;
    QString path = picker.selectedFile();
    // The command is given the address of path and could change the string, so the name for the
    // error message is kept apart. The method returns 0 even after a failure, as the user has been
    // told already.
    const QString chosen = path;
    if (m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdImageOverlay, &path))
        showCannotOpen(chosen);
    return 0;
}

int B::saveAs()
{
    const QString suggested = QFileInfo(m_controller->currentFile()).fileName();
    QARN_SAVE_Dialog picker(suggested, picturesFolder());
    if (picker.exec() != 1)
        return 0;
    const QString path = picker.targetPath();
    // "photo.JPG" gives "jpg". Without a dot lastIndexOf is -1 and mid(0) returns the whole path,
    // which is why the test below also asks for a dot.
    const QString ext = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).trimmed().toLower();
    // The value 5 is used for anything but JPEG and lies outside what the quality question yields.
    int quality = 5;
    if (path.contains(QLatin1Char('.')) && (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))) {
        BZ_ImageEditor_JpegOptionDialog options;
        const int row = options.run();
        // Cancelling the quality question returns a non-zero code, so the caller does not take the
        // picture as saved. No message appears, since reportSave is not reached.
        if (row < 0)
            return 2;
        // Rows run from best to worst and the quality index the other way: row 0, "Very high",
        // gives 4 and row 4, "Very low", gives 0.
        quality = 4 - row;
    }
    const int r = m_controller->saveAsFile(path, quality);
    reportSave(r, path);
    return r;
}

void B::reportSave(int r, const QString &savedAs)
{
    // A null name, not merely an empty one, marks a save in place. With a name only its last part
    // is shown: "/x/a.jpg" gives "File saved as a.jpg". Codes 3 and 5 are the ones reported as
    // full memory.
    if (r == 0) {
        if (savedAs.isNull())
            timedNotice(text("TXT_RID_WIDGET_TEXTFIELD_FILE_SAVED", "File saved."));
        else
            timedNotice(text("FMT_RID_WIDGET_TEXTFIELD_FILE_SAVED_AS1", "File saved as %1").arg(QFileInfo(savedAs).fileName()));
    } else if (r == 3 || r == 5) {
        notice("TXT_RID_CONTENT_MLINE_MEMORY_IS_FULLCAN_NOT_SAVE_THIS_FILE", "Memory is full.Can not save this file.");
    } else {
        notice("TXT_RID_CONTENT_SLINE_CAN_NOT_SAVE_THIS_FILE", "Can not save this file.");
    }
}

// ---- the middle and right keys ----

int B::saveImage()
{
    // Read before the command runs, because applying can change the state, and the choice of
    // message below depends on where the user was when the key was pressed.
    const int state = m_controller->state();
    int r;
    if (state == 0 && !m_controller->untitledName.isNull() && m_controller->currentFile() == m_controller->untitledName) {
        // A new picture that was never saved elsewhere asks where to go.
        r = saveAs();
    } else {
        // In the viewing state this command saves the file and the outcome is always reported. In
        // an editing mode it applies the edit, and only a failure is worth a message.
        r = m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdApply);
        if (state == 0)
            reportSave(r, QString());
        else if (r)
            timedNotice(text("TXT_RID_CONTENT_SLINE_OPERATION_FAILED", "Operation failed."));
    }
    emit sigEnableMainFrame(true);
    return r;
}

void B::slotMidBtnClicked()
{
    // Nothing in this slot enables the frame again. Whatever answers the signal has to end in
    // saveImage(), which does so, or emit sigEnableMainFrame(true) itself.
    emit sigEnableMainFrame(false);
    emit sigMidBtnClicked();
}

void B::slotRightBtnClicked() { emit sigRightButtonClicked(); }

int B::confirmExit()
{
    // 0 means that leaving may go on and anything else that it stops. This fits ask(), whose first
    // button, Exit or OK, answers 0.
    switch (m_controller->state()) {
    case 0:
        if (!m_controller->isModified())
            return 0;
        return ask("TXT_RID_CONTENT_MLINE_EXIT_WITHOUT_SAVING_CHANGES", "Exit without saving changes?",
                   text("TXT_RID_D2BUTTON_EXIT", "Exit"), text("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    case 3:
        // The middle key is enabled by sigEnableApply, so a disabled key means there is no drawing
        // to apply and the question would be pointless.
        if (!m_controller->isModified() || !m_cst->getMidBtn()->isEnabled())
            return 0;
        return ask("TXT_RID_CONTENT_MLINE_EXIT_DRAWING_MODE_WITHOUT_CHANGES", "Exit drawing mode without change?",
                   text("TXT_RID_D2BUTTON_OK", "OK"), text("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
    case 6:
        // The right key in the border mode opens the chooser again; the check itself stops there.
        chooseBorder();
        // The answer is 1 whatever the chooser did, even when it has just cancelled the border
        // mode; leaving the editor takes another press.
        return 1;
    default:
        return 0;
    }
}

// ---- progress of long engine operations ----

void B::slotUpdateProgressDlg(long percent)
{
    // The dialog lives from the first report below 100 to the first one of 100 or more, so each
    // operation must end with such a report or the dialog stays open.
    if (m_progress) {
        m_progress->setProgress(int(percent));
        if (percent >= 100) {
            delete m_progress;
            m_progress = nullptr;
        }
        return;
    }
    // An operation whose very first report is already 100 never shows a dialog.
    if (percent >= 100)
        return;
    // The member is set before events are processed at the end, so a report that arrives during
    // that processing updates this dialog instead of opening a second one.
    m_progress = new UTIL_ProgressDialog(nullptr, "", true);
    // Automatic closing and resetting are switched off because this slot alone decides when the
    // dialog goes, by deleting it.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setLabelText(text("TXT_RID_CONTENT_MLINE_PROCESSING_PLEASE_WAIT", "Processing Please wait..."));
    m_progress->setTotalSteps(100);
    m_progress->setProgress(int(percent));
    m_progress->show();
    // Painted before the engine goes on.
    QApplication::processEvents();
}

// ---- the JPEG quality question ----

BZ_ImageEditor_JpegOptionDialog::BZ_ImageEditor_JpegOptionDialog() : m_dialog(new ZBaseDialog(nullptr, nullptr, true))
{
    // The dialog covers the content area and the key bar together, and so draws its own two keys
    // in the bottom strip.
    const QRect area = ZGlobal::getContentR().united(ZGlobal::getCstR());
    m_dialog->setGeometry(area);
    m_dialog->setWindowTitle(text("TXT_RID_DTITLE_JPEG_OPTION", "JPEG Option"));
    auto *title = new QLabel(text("TXT_RID_DTITLE_JPEG_OPTION", "JPEG Option"), m_dialog);
    title->setIndent(5);
    title->setFrameStyle(QFrame::Box | QFrame::Plain);
    title->setLineWidth(1);
    const QRect titleR(0, 0, area.width(), ZGlobal::getStatusBarR().height());
    title->setGeometry(titleR);
    const QRect keys(0, area.height() - ZGlobal::getCstR().height(), area.width(), ZGlobal::getCstR().height());
    auto *ok = new ZPushButton(text("TXT_RID_D2BUTTON_OK", "OK"), m_dialog);
    auto *cancel = new UTIL_PushButton(text("TXT_RID_D2BUTTON_CANCEL", "Cancel"), m_dialog);
    ok->setGeometry(keys.x(), keys.y(), keys.width() / 2, keys.height());
    // The second key takes what the first leaves, so an odd width loses no pixel: 241 is split
    // into 120 and 121.
    cancel->setGeometry(keys.x() + keys.width() / 2, keys.y(), keys.width() - keys.width() / 2, keys.height());
    QObject::connect(ok, &QAbstractButton::clicked, m_dialog, &QDialog::accept);
    QObject::connect(cancel, &QAbstractButton::clicked, m_dialog, &QDialog::reject);
    auto *body = new QWidget(m_dialog);
    // QRect::bottom() is the last row inside the title, so + 2 leaves one row free. With a title
    // 20 high and the keys at 300, the body starts at 21, is 279 high and ends right above the
    // keys.
    body->setGeometry(0, titleR.bottom() + 2, area.width(), keys.y() - titleR.bottom() - 2);
    auto *lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new QLabel(text("TXT_RID_CONTENT_SLINE_QUALITY_COLON", "Quality:"), body));
    auto *box = new QGroupBox(body);
    box->setFixedWidth(area.width());
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(10, 10, 10, 10);
    rows->setSpacing(10);
    m_group = new QButtonGroup(box);
    // The order is a contract: a row's index becomes its button id, and saveAs() computes the
    // quality from it. Moving a row changes the quality it stands for.
    static const char *const kRows[5][2] = {
        {"TXT_RID_LABEL_SLINE_VERY_HIGH", "Very high"}, {"TXT_RID_LABEL_SLINE_HIGH", "High"},
        {"TXT_RID_LABEL_SLINE_MEDIUM", "Medium"},       {"TXT_RID_LABEL_SLINE_LOW", "Low"},
        {"TXT_RID_LABEL_SLINE_VERY_LOW", "Very low"},
    };
    for (int i = 0; i < 5; ++i) {
        auto *b = new QRadioButton(text(kRows[i][0], kRows[i][1]), box);
        m_group->addButton(b, i);
        rows->addWidget(b);
    }
    // One row is checked from the start, so checkedId() cannot be -1 after OK and run() gives -1
    // for a cancelled dialog only.
    m_group->button(0)->setChecked(true);
    lay->addWidget(box);
    lay->addStretch(1);
}

// The labels, keys and button group are children of the dialog, directly or through its widgets,
// and are deleted with it.
BZ_ImageEditor_JpegOptionDialog::~BZ_ImageEditor_JpegOptionDialog() { delete m_dialog; }

void BZ_ImageEditor_JpegOptionDialog::selectRow(int row)
{
    // button() returns null for an id outside 0 to 4, so such a row leaves the present choice as
    // it is.
    if (QAbstractButton *b = m_group->button(row))
        b->setChecked(true);
}

int BZ_ImageEditor_JpegOptionDialog::run() { return m_dialog->exec() == QDialog::Accepted ? m_group->checkedId() : -1; }
