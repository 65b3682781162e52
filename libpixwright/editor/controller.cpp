/*
 * Runs the editor as a state machine over one picture: a command is looked up together with the
 * current state in a table, its handler drives the engine adapter, and a change of state is
 * announced through posted exit and enter events. Edits that are kept go through commitEdit into
 * temporary files, so the user's file stays as it is until a save. m_shown points at whichever of
 * m_currentFile, m_tempA and m_tempB is on display, and undo, redo and clean-up compare that
 * address, not the text. Editing commands have an effect once setCurrentFile or newPictureFile has
 * brought the controller to the viewing state.
 */
#include "controller.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "editorutil.h"
#include "adapter.h"
#include "sessionengine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include "phonepath.h"
#include "qcustomevent.h"

namespace {

// A posted state event carries its state in an int of its own, freed with the event: Qt drops the
// events still queued when the controller goes, and the int must not outlive them.
class StateEvent : public QCustomEvent {
public:
    // QCustomEvent carries the pointer as untyped data, so the destructor casts it back to int
    // before deleting. Copying is off because two events would free the same int.
    StateEvent(int type, int state) : QCustomEvent(type, new int(state)) {}
    ~StateEvent() override { delete static_cast<int *>(data()); }
    StateEvent(const StateEvent &) = delete;
    StateEvent &operator=(const StateEvent &) = delete;
};

int stateOf(QEvent *e)
{
    // Valid just for events built as StateEvent, so event() checks the type before calling it.
    return *static_cast<int *>(static_cast<QCustomEvent *>(e)->data());
}

} // namespace

using C = BZ_ImageEditor_Controller;

// A pair of state and command stands in one row at most, so the order of rows does not matter. For
// example CmdFilter while viewing runs enterFilter and moves to StateFilter, CmdSlider then
// applies strengths without leaving it, and CmdApply or CmdCancel leads back to StateViewing. A
// null handler means that the command merely changes the state.
const C::Entry *C::commandTable(int *count)
{
    // Commands a state does not list do nothing; Apply and Cancel end every editing state.
    static const Entry rows[] = {
    /*   state              command          next               handler */
        {StateViewing,      CmdRotateMirror, StateRotateMirror, &C::enterRotate},
        {StateViewing,      CmdDraw,         StateDrawing,      nullptr},
        {StateViewing,      CmdRedEye,       StateRedEye,       nullptr},
        {StateViewing,      CmdAdjust,       StateAdjust,       &C::enterAdjust},
        {StateViewing,      CmdFilter,       StateFilter,       &C::enterFilter},
        {StateViewing,      CmdColour,       StateColour,       nullptr},
        {StateViewing,      CmdTimeStamp,    StateTimeStamp,    nullptr},
        {StateViewing,      CmdImageOverlay, StateImageOverlay, &C::enterImageOverlay},
        {StateViewing,      CmdBorder,       StateBorder,       &C::enterBorder},
        {StateViewing,      CmdCrop,         StateCrop,         &C::enterCrop},
        {StateViewing,      CmdText,         StateText,         nullptr},
        {StateViewing,      CmdApply,        StateViewing,      &C::saveCurrent},
        {StateViewing,      CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateCrop,         CmdApply,        StateViewing,      &C::applyCrop},
        {StateCrop,         CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateRotateMirror, CmdRotate,       StateRotateMirror, &C::rotatePicture},
        {StateRotateMirror, CmdMirror,       StateRotateMirror, &C::flipPicture},
        {StateRotateMirror, CmdApply,        StateViewing,      &C::commitHandler},
        {StateRotateMirror, CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateDrawing,      CmdPenDown,      StateDrawing,      &C::penDown},
        {StateDrawing,      CmdPenMove,      StateDrawing,      &C::penMove},
        {StateDrawing,      CmdPenUp,        StateDrawing,      &C::penUp},
        {StateDrawing,      CmdApply,        StateViewing,      &C::commitHandler},
        {StateDrawing,      CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateFilter,       CmdSlider,       StateFilter,       &C::applyFilterStrength},
        {StateFilter,       CmdApply,        StateViewing,      &C::commitHandler},
        {StateFilter,       CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateAdjust,       CmdSlider,       StateAdjust,       &C::applyAdjustment},
        {StateAdjust,       CmdApply,        StateViewing,      &C::commitHandler},
        {StateAdjust,       CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateColour,       CmdSlider,       StateColour,       &C::applyColourAdjust},
        {StateColour,       CmdApply,        StateViewing,      &C::commitHandler},
        {StateColour,       CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateBorder,       CmdBorder,       StateBorder,       &C::selectBorder},
        {StateBorder,       CmdApply,        StateViewing,      &C::commitHandler},
        {StateBorder,       CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateImageOverlay, CmdApply,        StateViewing,      &C::commitHandler},
        {StateImageOverlay, CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateTimeStamp,    CmdApply,        StateViewing,      &C::applyTextOverlays},
        {StateTimeStamp,    CmdCancel,       StateViewing,      &C::cancelEdit},
        {StateText,         CmdApply,        StateViewing,      &C::applyTextOverlays},
        {StateText,         CmdCancel,       StateViewing,      &C::cancelEdit},

        {StateRedEye,       CmdApply,        StateViewing,      &C::applyRedEye},
        {StateRedEye,       CmdCancel,       StateViewing,      &C::cancelEdit},
    };
    *count = int(sizeof rows / sizeof rows[0]);
    return rows;
}

C::BZ_ImageEditor_Controller(QObject *, const QString &) : m_adapter(nullptr)
{
    // Runs while m_adapter is still null, so resetState must not come to depend on the adapter.
    resetState();
    m_adapter = new BZ_ImageEditor_EngineAdapter(this);
    insertMode = false;
    currentIsCopy = false;
    copySource = QString();
    connect(m_adapter, &BZ_ImageEditor_EngineAdapter::sigUpdateDisplay, this, &C::sigViewerUpdate);
    connect(m_adapter, &BZ_ImageEditor_EngineAdapter::sigEditOnProcessing, this, &C::sigEditOnProcessing);
    connect(m_adapter, &BZ_ImageEditor_EngineAdapter::sigImageModified, this, &C::slotImageModified);
    connect(m_adapter, &BZ_ImageEditor_EngineAdapter::sigSizeChanged, this, &C::slotImgSizeChanged);
}

C::~BZ_ImageEditor_Controller()
{
    delete m_adapter;
    m_adapter = nullptr;
    // The null name keeps nothing, so an untitled picture's file goes along with the temporaries.
    cleanTemporaries(QString());
    dropBorderFile();
    dropCopy();
}

void C::dropBorderFile()
{
    if (!m_borderFile.isEmpty())
        removeFile(m_borderFile);
    m_borderFile.clear();
}

void C::dropCopy()
{
    if (!m_copyFile.isEmpty())
        removeFile(m_copyFile);
    m_copyFile.clear();
    m_expectedCopy.clear();
}

// Forgets the file and its edits and sets NoState directly, without exit or enter events. No table
// row starts from NoState, so commands do nothing until a file is set.
void C::resetState()
{
    // Files named only here would outlive the names forgotten below.
    if (!m_tempA.isEmpty() || !m_tempB.isEmpty() || !untitledName.isEmpty())
        cleanTemporaries(QString());
    dropBorderFile();
    dropCopy();
    currentIsCopy = false;
    copySource = QString();
    m_state = NoState;
    filterKind = FilterNone;
    adjustKind = AdjustNone;
    cropRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    m_currentFile = QString();
    redEyeAreas.clear();
    m_tempA = QString();
    m_tempB = QString();
    m_shown = nullptr;
    untitledName = QString();
    m_modified = false;
    currentBorder = 0;
    m_borderFile = QString();
    textOverlays.clear();
}

// Returns the handler's code, or 0 when no row matches or the row has no handler. The handler
// fixes what the argument must point at: an int, three ints, a QPoint or a QString.
int C::dispatchCommand(int command, void *argument)
{
    int count = 0, result = 0;
    const Entry *table = commandTable(&count);
    for (int i = 0; i < count; ++i) {
        if (table[i].state != m_state || table[i].command != command)
            continue;
        // Handlers raise this flag to refuse the change of state; it is cleared first so that an
        // earlier refusal does not hold back this command. An error code alone does not keep the
        // state.
        m_stayInState = false;
        if (table[i].handler)
            result = (this->*table[i].handler)(argument);
        const int next = table[i].next < 0 ? m_state : table[i].next;
        // An edit that found no temporary file to be kept in stays in its state.
        if (next != m_state && !m_stayInState) {
            // m_state changes at once, but the two events arrive later from the event loop, exit
            // before enter. Whatever handles them already sees the new m_state.
            postStateEvent(ExitEvent, m_state);
            m_state = next;
            postStateEvent(EnterEvent, next);
        }
        break;
    }
    return result;
}

void C::postStateEvent(int type, int state)
{
    QCoreApplication::postEvent(this, new StateEvent(type, state));
    wakeUpGuiThread();
}

bool C::event(QEvent *e)
{
    if (e->type() == QEvent::Type(ExitEvent)) {
        onExitState(stateOf(e));
        return true;
    }
    if (e->type() == QEvent::Type(EnterEvent)) {
        onEnterState(stateOf(e));
        return true;
    }
    return QObject::event(e);
}

// The argument is the state being left, while m_state has already moved on, so the test below asks
// which state is being entered.
void C::onExitState(int state)
{
    // A text or time-stamp mode starts without the texts of an earlier one.
    if (m_state == StateTimeStamp || m_state == StateText)
        textOverlays.clear();
    emit sigExitState(state);
}

void C::onEnterState(int state)
{
    // Sent before sigEnterState, so slots connected directly to this signal have run by the time
    // those of the second one start.
    emit sigEngineEnterState(state);
    emit sigEnterState(state);
    if (state == StateImageOverlay)
        emit sigEnableApply(true);
    // enterBorder merely noted the index; the border is set here, after the engine was told of the
    // mode. The test reads m_state and not the argument because the event may be late: if the
    // border mode was cancelled before the queue ran, no border is set.
    if (m_state == StateBorder) {
        int index = currentBorder;
        selectBorder(&index);
    }
    if (m_state == StateText)
        textOverlays.clear();
    // A scaled border serves the border mode only; the engine has left it by now.
    if (m_state != StateBorder)
        dropBorderFile();
}

QString C::timeStampText()
{
    QDate d;
    QTime t;
    // A non-zero code means that no date could be had. The mode is then ended through its own
    // Cancel row and the caller gets a null text.
    if (m_adapter->getPictureDate(&d, &t)) {
        dispatchCommand(CmdCancel);
        return QString();
    }
    // 5 March 2024, 14:07:09 gives "24 Mar 05  14:07": left(5) cuts off the seconds, and the C
    // locale keeps the month name English whatever the system language.
    return QString::asprintf("%02d ", d.year() % 100) + QLocale::c().monthName(d.month(), QLocale::ShortFormat) +
           QString::asprintf(" %02d  ", d.day()) + t.toString(QStringLiteral("HH:mm:ss")).left(5);
}

int C::applyTextOverlays(void *)
{
    // Every typed text goes into the picture; one that fails does not stop the others.
    int result = BZ_ERR_NO_SESSION;
    for (const BZ_ImageEditor_TextOverlay &e : textOverlays)
        if (!e.text.isEmpty())
            result = m_adapter->drawText(e.text, e.colour, e.position.x(), e.position.y(), e.size);
    textOverlays.clear();
    commitEdit();
    return result;
}

// Leaves exactly one empty entry at the end to type into: starting a text twice without typing
// reuses the first one.
void C::beginTextEntry()
{
    if (!textOverlays.isEmpty() && textOverlays.last().text.isEmpty())
        return;
    textOverlays.append(BZ_ImageEditor_TextOverlay());
}

void C::setLastEntryText(const QString &text)
{
    if (textOverlays.isEmpty())
        return;
    BZ_ImageEditor_TextOverlay &e = textOverlays.last();
    // With a single entry its text alone decides whether there is something to apply: the first
    // letter typed switches Apply on, deleting the last one switches it off. beginTextEntry
    // appends only after a non-empty entry, so with more than one Apply can stay as it is.
    if (textOverlays.size() == 1) {
        if (e.text.isEmpty() && !text.isEmpty())
            emit sigEnableApply(true);
        else if (!e.text.isEmpty() && text.isEmpty())
            emit sigEnableApply(false);
    }
    e.text = text;
}

void C::fit()
{
    m_adapter->setZoom(0, true);
    emit sigZoomChanged(0);
}

int C::shownSize() const { return m_shown ? int(QFileInfo(*m_shown).size()) : 0; }

void C::slotImageModified(bool modified)
{
    // While viewing, Apply means saving the file and follows m_modified, so the engine's own
    // notice is passed on only in the other states.
    if (m_state != StateViewing)
        emit sigEnableApply(modified);
}

void C::slotImgSizeChanged(int w, int h) { emit sigImgSizeChanged(w, h); }

// ---- handlers ----

int C::enterCrop(void *)
{
    cropRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    return 0;
}

int C::enterRotate(void *)
{
    fit();
    return 0;
}

int C::enterFilter(void *arg)
{
    // At most one of filterKind and adjustKind is set: entering either mode resets the other. The
    // slider handlers choose the engine call by this value, so it must be set before the first
    // CmdSlider.
    filterKind = arg ? *static_cast<int *>(arg) : FilterNone;
    adjustKind = AdjustNone;
    fit();
    return 0;
}

int C::enterAdjust(void *arg)
{
    adjustKind = arg ? *static_cast<int *>(arg) : AdjustNone;
    if (adjustKind == AdjustSharpness)
        fit();
    filterKind = FilterNone;
    return 0;
}

int C::penDown(void *arg) { return m_adapter->penEvent(BZ_PEN_DOWN, static_cast<const QPoint *>(arg)); }
int C::penMove(void *arg) { return m_adapter->penEvent(BZ_PEN_MOVE, static_cast<const QPoint *>(arg)); }
int C::penUp(void *arg) { return m_adapter->penEvent(BZ_PEN_UP, static_cast<const QPoint *>(arg)); }

int C::enterBorder(void *arg)
{
    currentBorder = arg ? *static_cast<int *>(arg) : 0;
    dropBorderFile();
    fit();
    return 0;
}

int C::selectBorder(void *arg)
{
    QStringList *borders = nullptr;
    const int count = m_adapter->listBorders(&borders, false);
    const int index = arg ? *static_cast<int *>(arg) : -1;
    // A null argument has become -1 by now. It and an index past the list return 0 and leave both
    // the border and currentBorder as they were.
    if (!borders || index < 0 || index >= count || index >= borders->size())
        return 0;
    int w = 0, h = 0;
    m_adapter->getImageSize(&w, &h);
    QString path = borders->at(index);
    // A border wider than the picture is brought down to the picture's size first.
    QImageReader reader(path);
    // Kept so that the scaled copy is written in the format the border was read in, whatever its
    // name ends in.
    const QByteArray format = reader.format();
    const QImage border = reader.read();
    // For a picture of 320x240 a border of 640x480 is scaled to exactly 320x240, its proportions
    // ignored; one 200 wide is handed to the engine unscaled.
    if (!border.isNull() && w > 0 && h > 0 && w < border.width()) {
        // Written into a new file of the editor's private folder, never to a name in the shared
        // one where another user could have laid a link.
        dropBorderFile();
        const QString scaled = uniqueTempName(QStringLiteral("border.") + QFileInfo(path).suffix(), QString());
        if (!scaled.isEmpty()) {
            if (border.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(scaled, format.isEmpty() ? nullptr : format.constData())) {
                // Remembered once it is written, so that dropBorderFile can remove it later. If
                // scaling or saving fails, path still names the original border and that one is
                // used.
                m_borderFile = scaled;
                path = scaled;
            } else {
                removeFile(scaled);
            }
        }
    }
    const int r = m_adapter->setBorder(path);
    currentBorder = index;
    return r;
}

int C::applyFilterStrength(void *arg)
{
    if (!arg)
        return BZ_ERR_ARGUMENT;
    const int value = *static_cast<int *>(arg);
    switch (filterKind) {
    case FilterBlackWhiteSketch: return m_adapter->effectBlackWhiteSketch(value);
    case FilterColourSketch: return m_adapter->effectColorSketch(value);
    case FilterBlur: return m_adapter->effectBlur(value);
    case FilterOilPainting: return m_adapter->effectOilPainting(value);
    case FilterEmboss: return m_adapter->effectEmboss(value);
    case FilterInflate: return m_adapter->effectInflate(value);
    case FilterWhirl: return m_adapter->effectWhirl(value);
    case FilterPinch: return m_adapter->effectPinch(value);
    default: return BZ_ERR_NO_SESSION;
    }
}

int C::applyAdjustment(void *arg)
{
    if (!arg)
        return BZ_ERR_ARGUMENT;
    const int value = *static_cast<int *>(arg);
    switch (adjustKind) {
    case AdjustContrast: return m_adapter->setContrast(value);
    case AdjustBrightness: return m_adapter->setBrightness(value);
    case AdjustSharpness: return m_adapter->setSharpness(value);
    default: return BZ_ERR_NO_SESSION;
    }
}

int C::rotatePicture(void *arg)
{
    return arg ? m_adapter->rotate(*static_cast<int *>(arg)) : BZ_ERR_ARGUMENT;
}

int C::flipPicture(void *arg)
{
    if (!arg)
        return BZ_ERR_ARGUMENT;
    return *static_cast<int *>(arg) ? m_adapter->flipVertical() : m_adapter->flipHorizontal();
}

int C::applyRedEye(void *)
{
    const int r = m_adapter->removeRedEye(redEyeAreas);
    redEyeAreas.clear();
    return r;
}

int C::applyColourAdjust(void *arg)
{
    if (!arg)
        return BZ_ERR_ARGUMENT;
    // The argument must point at three ints in a row, which are passed on in that order.
    const int *v = static_cast<const int *>(arg);
    return m_adapter->adjustColour(v[0], v[1], v[2]);
}

int C::enterImageOverlay(void *arg)
{
    if (!arg)
        return BZ_ERR_ARGUMENT;
    const int r = m_adapter->overlayImage(*static_cast<const QString *>(arg));
    // Without its picture the overlay mode has nothing to place: the editor keeps viewing.
    if (r)
        m_stayInState = true;
    return r;
}

int C::applyCrop(void *)
{
    // A crop that fails returns before commitEdit, so no temporary file is written for it.
    if (int r = m_adapter->crop(cropRect))
        return r;
    if (int r = commitEdit())
        return r;
    emit sigZoomChanged(m_adapter->getZoom(true));
    emit sigUpdateFileInfo(m_currentFile, shownSize());
    return 0;
}

int C::cancelEdit(void *)
{
    dropBorderFile();
    const int r = m_adapter->revert();
    // Cancelling leads back to viewing, where Apply means save, so it is enabled again if edits
    // kept earlier are still unsaved.
    emit sigEnableApply(m_modified);
    redEyeAreas.clear();
    return r;
}

int C::saveCurrent(void *)
{
    if (int r = saveShown(nullptr, 5))
        return r;
    // Set before the clean-up, so that m_shown no longer points at a temporary name when those
    // files go. With them goes the step that undo would return to.
    m_shown = &m_currentFile;
    cleanTemporaries(m_currentFile);
    m_modified = false;
    emit sigEnableApply(false);
    return 0;
}

// ---- files, undo and redo ----

int C::saveShown(const QString *name, int qualityIndex)
{
    const QString target = name && !name->isEmpty() ? *name : m_currentFile;
    if (target.isEmpty())
        return BZ_ERR_ARGUMENT;
    if (int r = m_adapter->saveAs(target, 0, qualityIndex))
        return r;
    // During a commit m_shown still points at the file shown before, and undo is reported as off;
    // commitEdit sends both signals again once it has moved m_shown.
    emit sigUpdateFileInfo(m_currentFile, shownSize());
    emit sigUnRedo(0);
    return 0;
}

// Writes the edited picture to a temporary file and keeps the version before it for one step of
// undo. Afterwards m_tempA names the newest version and m_tempB the one before. With p.jpg open,
// the first edit gives A = t1, B = p.jpg; the second writes t2 and gives A = t2, B = t1; the third
// overwrites t1 and gives A = t1, B = t2. An edit made after an undo overwrites the undone version
// in m_tempA.
int C::commitEdit()
{
    // Taken before the save moves m_shown, so that the change of file type can be seen at the end.
    const FILE_ATTRIBUTE k0 = fileAttributes(shownFile());
    int r = 0;
    // A null m_tempA means that nothing has been kept since the file was set, so clean-up has to
    // leave it null.
    if (m_tempA.isNull()) {
        const QString a = uniqueTempName(m_currentFile, "_tmp");
        // Without a temporary name the edit must not be written into the user's file.
        if (a.isEmpty()) {
            m_stayInState = true;
            return BZ_ERR_FILE_STEP;
        }
        m_tempA = a;
        r = saveShown(&m_tempA, 5);
        m_tempB = m_currentFile;
    } else if (m_shown == &m_tempB) {
        r = saveShown(&m_tempA, 5);
    } else if (m_shown == &m_tempA) {
        // After the first edit m_tempB still names the user's file, and saving into it would
        // overwrite that file; it gets a temporary name first.
        if (m_tempB == m_currentFile) {
            const QString b = uniqueTempName(m_currentFile, "_tmp");
            if (b.isEmpty()) {
                m_stayInState = true;
                return BZ_ERR_FILE_STEP;
            }
            m_tempB = b;
        }
        r = saveShown(&m_tempB, 5);
        if (r)
            return r;
        // The strings trade contents while their addresses stay, so &m_tempA again stands for the
        // newest version.
        m_tempA.swap(m_tempB);
    }
    m_shown = &m_tempA;
    m_modified = true;
    if (!r)
        emit sigUpdateFileInfo(m_currentFile, shownSize());
    const FILE_ATTRIBUTE k1 = fileAttributes(shownFile());
    if (k1 != k0)
        emit sigFileType(k1);
    emit sigEnableApply(true);
    emit sigUnRedo(1);
    return r;
}

int C::finishImmediateEdit(int result, bool fitIt)
{
    // An edit that failed is not committed; its code goes straight back to the caller.
    if (result)
        return result;
    if (fitIt)
        fit();
    return commitEdit();
}

int C::toggleUndoRedo()
{
    const FILE_ATTRIBUTE k0 = fileAttributes(shownFile());
    int r = BZ_ERR_NO_SESSION;
    // There is a single step in each direction: with the newest version on display this goes back,
    // with the previous one it goes forward. With the user's file shown and nothing kept,
    // BZ_ERR_NO_SESSION is returned.
    if (m_shown == &m_tempA)
        r = undo();
    else if (m_shown == &m_tempB)
        r = redo();
    if (!r) {
        emit sigUpdateFileInfo(m_currentFile, shownSize());
        fit();
    }
    const FILE_ATTRIBUTE k1 = fileAttributes(shownFile());
    if (k1 != k0)
        emit sigFileType(k1);
    return r;
}

int C::undo()
{
    m_shown = &m_tempB;
    if (int r = m_adapter->openFile(m_tempB))
        return r;
    // After one edit m_tempB is the user's own file, so undoing it leaves nothing to save. After
    // two it is a temporary file, and the picture still counts as modified.
    m_modified = m_tempB != m_currentFile;
    emit sigUnRedo(2);
    emit sigEnableApply(m_modified);
    return 0;
}

int C::redo()
{
    m_shown = &m_tempA;
    if (int r = m_adapter->openFile(m_tempA))
        return r;
    m_modified = true;
    emit sigUnRedo(1);
    emit sigEnableApply(true);
    return 0;
}

void C::cleanTemporaries(const QString &keep)
{
    // m_tempB may name the user's file, as it does after the first edit, and that must not be
    // deleted.
    if (!m_tempB.isEmpty() && m_tempB != m_currentFile)
        removeFile(m_tempB);
    m_tempB.clear();
    // An untitled picture's file is removed too, unless it is the one the caller is about to use
    // or has just saved.
    if (!untitledName.isNull() && untitledName != keep) {
        removeFile(untitledName);
        untitledName.clear();
    }
    if (!m_tempA.isNull())
        removeFile(m_tempA);
    m_tempA = QString();
    m_tempB = QString();
    // m_shown may point at a name cleared above, so it falls back to the user's file; a null
    // pointer, with no file shown, stays null.
    if (m_shown != &m_currentFile)
        m_shown = m_shown ? &m_currentFile : nullptr;
    emit sigUnRedo(0);
}

// With open false the adapter must already hold the picture, as it does after saveAsFile has
// written it.
int C::setCurrentFile(const QString &name, bool open)
{
    cleanTemporaries(name);
    if (open) {
        if (int r = m_adapter->openFile(name))
            return r;
    }
    // A private copy goes once another file takes its place; the copy mark follows the file, so
    // a file saved or opened later is never taken for the copy.
    if (!m_copyFile.isEmpty() && m_copyFile != name) {
        removeFile(m_copyFile);
        m_copyFile.clear();
    }
    // If x was announced as the expected copy, setting x makes it m_copyFile and turns
    // currentIsCopy on. Setting y afterwards removes x and turns the mark off again.
    if (!m_expectedCopy.isEmpty() && m_expectedCopy == name)
        m_copyFile = name;
    m_expectedCopy.clear();
    currentIsCopy = !m_copyFile.isEmpty();
    if (!currentIsCopy)
        copySource = QString();
    m_currentFile = name;
    m_shown = &m_currentFile;
    // Here the signals are sent directly instead of being posted, and m_state is set before them,
    // so directly connected slots have run before fit() and the signals below.
    if (m_state != StateViewing) {
        const int s = m_state;
        m_state = StateViewing;
        emit sigExitState(s);
        emit sigEngineEnterState(StateViewing);
        emit sigEnterState(StateViewing);
    }
    fit();
    m_modified = false;
    emit sigUpdateFileInfo(m_currentFile, int(QFileInfo(name).size()));
    emit sigEnableApply(false);
    emit sigUnRedo(0);
    emit sigFileType(fileAttributes(name));
    return 0;
}

int C::newPictureFile(const QString &name, int width, int height, const QColor &colour)
{
    emit sigEnableApply(false);
    if (int r = m_adapter->newPicture(width, height, colour))
        return r;
    cleanTemporaries(name);
    if (int r = m_adapter->saveAs(name, 0, 3))
        return r;
    // Must be set before setCurrentFile, whose clean-up gets the same name to keep and therefore
    // spares the file just written.
    untitledName = name;
    if (int r = setCurrentFile(name, true))
        return r;
    m_state = StateViewing;
    emit sigEngineEnterState(StateViewing);
    emit sigEnterState(StateViewing);
    m_modified = false;
    return 0;
}

int C::saveAsFile(const QString &name, int qualityIndex)
{
    if (int r = saveShown(&name, qualityIndex))
        return r;
    // The picture is saved before this call because the call removes the temporary files and makes
    // the new name the current file.
    return setCurrentFile(name, false);
}

FILE_ATTRIBUTE C::fileAttributes(const QString &name) const
{
    const QFileInfo info(name);
    if (name.isEmpty() || !info.exists())
        return 0;
    // The kind comes from the name, but the date is asked of the picture the adapter holds, so
    // kind 5 is meaningful just for the name of that picture.
    int kind = BZ_ImageEditor_SessionEngine::fileKindOfName(name);
    if (kind == 1 && m_adapter->getPictureDate(nullptr, nullptr) == 0)
        kind = 5;
    // The kind stands above the low 12 bits and the writable flag above the kind: a writable file
    // of kind 1 gives 0x11000, and 0x15000 when its picture has a date.
    return (info.isWritable() ? 0x10000 : 0) | (kind << 12);
}

QRect C::viewRect(bool displayUnits) const { return m_adapter->getViewRect(displayUnits); }

BZ_ImageEditor_SessionEngine *C::engine() const { return m_adapter->engine(); }
