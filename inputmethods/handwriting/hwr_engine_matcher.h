#pragma once
// The handwriting plug-in's link to a recogniser library loaded at run time from "hwr_plugins":
// one per process. It owns the stroke list the writing pad fills, recognises a character once the
// pen has rested for the recognition pause (or hands it to the worker when the user writes on),
// and offers the candidates by signals.
#include "hwrlib.h"
#include "qstrokelist.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>

class QLibrary;
class HWREngine;

enum WRITEPAD_PENPOS { WRITEPAD_LEFT = 0, WRITEPAD_RIGHT = 1 };

class HWR_ENGINE_Matcher : public QObject {
    Q_OBJECT
public:
    enum { INITIAL_PAUSE_MS = 550, STROKE_STEP = 128, KIND_PINYIN = 3, KIND_TONE = 4, TEMPLATE_SIZE = 20036 };

    HWR_ENGINE_Matcher(QObject *parent = nullptr, const char *name = nullptr);
    ~HWR_ENGINE_Matcher() override;

    bool loadEngine();
    bool initHWRData();
    void refreshHWREngine() {}
    bool checkLangIdSupport(int languageId) const;
    bool setHWRMode(int mode);
    bool setActiveRect(HWR_RECT first, HWR_RECT second);
    void MCRCRecognize();
    void endMulti();
    void filterCandidateByTone(char tone);
    // User templates ("udict.tpl"): lent to the recogniser, learned from picks, saved and reset.
    bool delayInitData();
    void updateUserTpl(uint16_t code);
    void saveHWRTpl();
    bool resetUserAdapt();
    bool userAdaptActive() const { return m_userAdapt; }
    bool templateChanged() const { return m_tplChanged; }
    static QString templatePath();
    static int32_t checkLangType(int languageId);

    // The recognition of one character: its strokes fed and its candidates fetched under one lock,
    // so the worker and a recognition after a pause never mix two characters' strokes.
    QStringList recognise(const QStrokeList &strokes, int *kind);
    // Appends one record of the strokes and the first candidate's code to "hwr_testresult.hpc" in
    // the user data folder, only while the marker "hwr_test.txt" is there (a tester's switch).
    static void logRecognitionSample(const QStrokeList &strokes, uint16_t code);

    bool libraryLoaded() const { return m_library != nullptr; }
    QStrokeList &strokes() { return m_strokes; }
    int recognitionPause() const { return m_pauseMs; }
    void setRecognitionPause(int ms) { m_pauseMs = ms; }
    QString libraryPath() const;

    static HWRLib_EntryTable entryTable;

public slots:
    void beginStroke();
    void strokeEntered(WRITEPAD_PENPOS pos);
    void addStrokesToList(WRITEPAD_PENPOS pos);
    void pinyinClicked(const QString &syllable);

signals:
    void removeStrokes();
    void matchedCandidates(const QStringList &candidates, int kind);
    void sendCandidates(const QStringList &candidates, int kind);
    void fastWriting(bool on);

protected:
    void timerEvent(QTimerEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void cancelTimers();
    void feedStrokes(const QStrokeList &strokes);
    QStringList fetchCandidates(int *kind);
    QStringList lookupPinyinCandidates(const QString &syllable, char tone, bool *loaded);
    void unloadLibrary();
    void unmapData();
    static QString pluginFolder();

    QStrokeList m_strokes{STROKE_STEP};
    int m_pauseMs = INITIAL_PAUSE_MS;
    HWREngine *m_worker = nullptr;
    int32_t m_languages[HWR_MAX_LANGUAGES] = {};
    int16_t m_languageCount = 0;
    const void *m_data = nullptr;
    size_t m_dataLength = 0;
    QLibrary *m_library = nullptr;
    QString m_lastSyllable;
    bool m_tplChanged = false;
    uint8_t *m_tplBlock = nullptr;  // TEMPLATE_SIZE bytes, null while user adaptation is off
    bool m_userAdapt = false;
    QSet<int> m_timers;
    QMutex m_recognition;  // held from the first stroke fed to the end of the recognition
};
