/*
 * Gives each test a fresh keyboard widget wired to a service that stores commands in a list, plus
 * helpers that turn key codes into taps. Control runs from a tap through the widget to the
 * recorded commands, which tests compare with what they expect. What the keyboard learns lives
 * outside the widget, so it is cleared around every test. The key picture has to be in the sandbox
 * before the widget is constructed.
 */
#pragma once
// A Pinyin keyboard on the offscreen platform, with its key picture installed in the sandbox and a
// keyboard manager that records what it is sent.
#include "candidatepicker.h"
#include "im_pinyin_widget.h"
#include "pyfreq.h"
#include "sandbox.h"
#include "zkbservice.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <vector>

struct RecordingService : ZKbServiceInterface {
    struct Cmd {
        int code;
        uint32_t unicode;
        uint32_t keyCode;
    };
    std::vector<Cmd> cmds;
    int executeKbCmd(ZCmd<ZKB_KBCMD_T> *c) override
    {
        // The code decides the real type, so the downcast is done for key events alone; other
        // commands are stored with zeros for both values.
        if (c->code == ZKB_KBCMD_SEND_KEY_EVENT) {
            auto *k = static_cast<ZKbCmd_SendKeyEvent *>(c);
            cmds.push_back({c->code, k->unicode, k->keyCode});
        } else {
            cmds.push_back({c->code, 0, 0});
        }
        return 1;
    }
};

inline void IM_installPinyinPicture(const TestSandbox &sandbox)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    IM_Pinyin_Widget::drawKeyPicture().save(&buf, "PNG");
    sandbox.writeFile(QStringLiteral("/usr/res/icons/InputW_PinYin.gif"), png);
}

inline QPoint IM_keyCentre(int code)
{
    const _KEYINFO *k = IM_KeyTable_find(&IM_Pinyin_Widget::keyTable[0][0], IM_Pinyin_Widget::ROWS,
                                         IM_Pinyin_Widget::COLS, code);
    // A code without a key gives a point outside the panel, so a tap on it hits no key.
    return k ? IM_Key_rect(*k).center() : QPoint(-100, -100);
}

inline void IM_move(QWidget *w, const QPoint &p)
{
    // A move has no button of its own but reports the left one as held, which makes it a drag.
    // sendEvent delivers it before returning.
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void IM_tap(QWidget *w, const QPoint &p)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
}

// Taps each letter; a letter shown magnified is tapped on its magnified key.
inline void IM_type(IM_Pinyin_Widget *w, const char *letters)
{
    for (const char *c = letters; *c; ++c) {
        // Looked up anew for each letter, because the tap before may have changed which keys are
        // magnified.
        QPoint at = IM_keyCentre(*c);
        for (const _KEYINFO &k : w->largeKeys())
            if (k.code == *c)
                at = IM_Key_rect(k).center();
        IM_tap(w, at);
    }
}

inline QPoint IM_cellCentre(int k) { return QPoint(CandidatePicker::CELL_X + CandidatePicker::CELL_W * k + 10, 14); }

class PinyinTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        // Forgets what an earlier test in the same process learned, which could otherwise reorder
        // the candidates.
        PYFreq_forgetAll();
        IM_installPinyinPicture(sandbox);
        widget = std::make_unique<IM_Pinyin_Widget>(&service, nullptr, "nuvrel", Qt::WindowFlags());
        widget->show();
    }
    void TearDown() override
    {
        // The widget goes first, while the learned lists are still there.
        widget.reset();
        freePYFreqList();
    }
    RecordingService service;
    std::unique_ptr<IM_Pinyin_Widget> widget;
};
