// The editor's controller: the user's file, one level of undo and redo kept in two temporary
// files, and the state machine that every command of the soft keys, menus and canvas goes through.
// State changes are announced by events the controller posts to itself (8000 leave, 8001 enter),
// then by its signals.
#pragma once

#include <QColor>
#include <QEvent>
#include <QList>
#include <QPoint>
#include <QObject>
#include <QRect>
#include <QString>

class BZ_ImageEditor_EngineAdapter;
class BZ_ImageEditor_SessionEngine;

typedef int FILE_ATTRIBUTE;

// A text typed on the picture (or the time stamp): its colour, its pixel size at 100 % zoom and
// its top-left in picture pixels. The controller draws these into the picture on Apply.
struct BZ_ImageEditor_TextOverlay {
    QString text;
    QColor colour;
    int size = 0;
    QPoint position;
};

class BZ_ImageEditor_Controller : public QObject {
    Q_OBJECT
public:
    enum { ExitEvent = 8000, EnterEvent = 8001 };
    // The states, each with its session of the session engine; sigEnterState and its kin carry them.
    enum State {
        StateViewing = 0, StateCrop = 1, StateRotateMirror = 2, StateDrawing = 3, StateFilter = 4, StateAdjust = 5,
        StateBorder = 6, StateImageOverlay = 7, StateTimeStamp = 8, StateText = 9, StateRedEye = 10,
        StateColour = 11, NoState = 12,
    };
    // The filter of StateFilter and the adjustment of StateAdjust; None when the state is another.
    enum FilterKind {
        FilterInflate = 0, FilterBlackWhiteSketch = 1, FilterColourSketch = 2, FilterWhirl = 3, FilterPinch = 5,
        FilterBlur = 6, FilterOilPainting = 7, FilterEmboss = 8, FilterNone = 9,
    };
    enum AdjustKind { AdjustContrast = 0, AdjustBrightness = 1, AdjustSharpness = 2, AdjustNone = 4 };
    enum Command {
        CmdDraw = 1, CmdRedEye = 2, CmdAdjust = 3, CmdFilter = 4, CmdColour = 5, CmdCrop = 6, CmdTimeStamp = 7,
        CmdImageOverlay = 8, CmdBorder = 9, CmdText = 10, CmdSlider = 11, CmdPenDown = 16, CmdPenMove = 17,
        CmdPenUp = 18, CmdApply = 19, CmdCancel = 20, CmdRotateMirror = 21, CmdRotate = 22, CmdMirror = 23,
    };

    explicit BZ_ImageEditor_Controller(QObject *frame = nullptr, const QString & = QString());
    ~BZ_ImageEditor_Controller() override;

    int dispatchCommand(int command, void *argument = nullptr);
    int setCurrentFile(const QString &name, bool open);
    int newPictureFile(const QString &name, int width, int height, const QColor &colour);
    int saveAsFile(const QString &name, int qualityIndex);
    int saveShown(const QString *name, int qualityIndex);
    int toggleUndoRedo();
    int commitEdit();
    int finishImmediateEdit(int result, bool fit);
    FILE_ATTRIBUTE fileAttributes(const QString &name) const;
    QRect viewRect(bool displayUnits) const;
    void cleanTemporaries(const QString &keep);

    // The session engine; none before the first picture was opened or made.
    BZ_ImageEditor_SessionEngine *engine() const;
    BZ_ImageEditor_EngineAdapter *adapter() const { return m_adapter; }
    int state() const { return m_state; }
    QString currentFile() const { return m_currentFile; }
    QString shownFile() const { return m_shown ? *m_shown : QString(); }
    QString temporaryA() const { return m_tempA; }
    QString temporaryB() const { return m_tempB; }
    bool isModified() const { return m_modified; }

    // Public fields other parts of the editor set.
    QRect cropRect{QPoint(0, 0), QPoint(-1, -1)};
    QString untitledName;
    bool insertMode = false;
    // Insert mode edits a copy of the picture the user chose; the title names the source.
    bool currentIsCopy = false;
    QString copySource;
    // The kind of filter of StateFilter (the menu offers blur, oil painting and emboss) and of
    // adjustment of StateAdjust.
    int filterKind = FilterNone;
    int adjustKind = AdjustNone;
    // The time stamp of the picture's date ("26 Dec 15  09:30"); without a date the time-stamp
    // mode is cancelled and the answer is a null string.
    QString timeStampText();
    // The border shown in the border mode, an index into the engine's border list.
    int currentBorder = 0;
    QString borderFile() const { return m_borderFile; }
    // The texts of the text and time-stamp modes, in the order they were begun.
    QList<BZ_ImageEditor_TextOverlay> textOverlays;
    // The areas the red-eye mode removes red eyes from; released when the mode ends.
    QList<QRect> redEyeAreas;
    // Appends an empty entry unless the last one is still empty.
    void beginTextEntry();
    // Replaces the last entry's text; with a single entry, Apply follows whether it holds text.
    void setLastEntryText(const QString &text);

    // The fields as a new controller has them: no state, no file, no temporaries, no edit under
    // way. Called on a controller in use, it first removes the temporary files and the copy it
    // holds, so that no name it forgets leaves its file behind.
    void resetState();
    // The next file opened under this name is a private copy the controller owns: it is removed
    // once another file takes its place or the controller goes. An empty name withdraws it.
    void expectCopy(const QString &copy) { m_expectedCopy = copy; }

public slots:
    void slotImageModified(bool modified);
    void slotImgSizeChanged(int w, int h);

signals:
    void sigUnRedo(int);
    void sigFileType(FILE_ATTRIBUTE);
    void sigImgSizeChanged(int, int);
    void sigEnableApply(bool);
    void sigExitState(int);
    void sigEngineEnterState(int);
    void sigEnterState(int);
    void sigEditOnProcessing(long);
    void sigViewerUpdate();
    void sigUpdateFileInfo(QString, int);
    void sigZoomChanged(int);
    void sigCropRectChanged(int, int);

protected:
    bool event(QEvent *e) override;

private:
    typedef int (BZ_ImageEditor_Controller::*Handler)(void *);
    // A row of the command table: in this state, this command runs the handler (if any), then the
    // controller goes to the next state.
    struct Entry {
        int state, command, next;
        Handler handler;
    };
    void postStateEvent(int type, int state);
    void onExitState(int state);
    void onEnterState(int state);
    void fit();
    int shownSize() const;
    void dropCopy();
    void dropBorderFile();
    int undo();
    int redo();

    int enterCrop(void *);
    int enterRotate(void *);
    int enterFilter(void *arg);
    int enterAdjust(void *arg);
    int enterBorder(void *arg);
    int penDown(void *arg);
    int penMove(void *arg);
    int penUp(void *arg);
    int selectBorder(void *arg);
    int applyFilterStrength(void *arg);
    int applyAdjustment(void *arg);
    int rotatePicture(void *arg);
    int flipPicture(void *arg);
    int applyRedEye(void *);
    int enterImageOverlay(void *arg);
    int applyColourAdjust(void *arg);
    int applyCrop(void *);
    int cancelEdit(void *);
    int applyTextOverlays(void *);
    int saveCurrent(void *);
    int commitHandler(void *) { return commitEdit(); }

    static const Entry *commandTable(int *count);

    BZ_ImageEditor_EngineAdapter *m_adapter;
    int m_state = NoState;
    QString m_currentFile;
    QString m_tempA, m_tempB;
    const QString *m_shown = nullptr;
    bool m_modified = false;
    bool m_stayInState = false;
    // A border scaled down to a narrower picture, written for the engine; removed on Cancel.
    QString m_borderFile;
    // The current file when it is a private copy (see expectCopy), and the copy about to be opened.
    QString m_copyFile, m_expectedCopy;
};
