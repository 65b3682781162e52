// The declarations views connect to by signature text: each command class's meta-object, its
// superclass and its slots and signals; the redeclared end signal of the send command is heard
// through either declaration; the save command's two end signals are distinct connections.
#include "emailcommand.h"
#include "emailimapcmds.h"
#include "emailmsgcmds.h"
#include "emailpop3cmds.h"
#include "emailsendcmds.h"

#include <gtest/gtest.h>

#include <QMetaMethod>

namespace {

// Looks a member up by its text, the way a string-based connect does, and then checks its kind, so
// a signal listed as a slot fails. The lookup also covers superclasses, so a row may name an
// inherited member.
bool hasMethod(const QMetaObject &mo, const char *signature, QMetaMethod::MethodType type)
{
    // Normalizing first keeps spacing in the table from mattering, since the lookup compares exact
    // text. The temporary byte array lives until the end of this statement, which keeps
    // constData() valid during the call.
    const int i = mo.indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    // indexOfMethod gives -1 for an unknown signature, so the index is tested before it is used.
    return i >= 0 && mo.method(i).methodType() == type;
}

TEST(CommandDeclarations, ClassTreeSlotsAndSignals)
{
    // The rows point at static meta-objects, so no command is constructed here. An empty list
    // means only that the row checks nothing of that kind. A new class needs its direct superclass
    // in the third column, not a more distant ancestor.
    const struct {
        const QMetaObject *mo;
        const char *name, *super;
        std::vector<const char *> slotList, signalList;
    } cases[] = {
        {&EMAIL_Command::staticMetaObject, "EMAIL_Command", "QObject", {"slotCancelled()", "slotProgressDialogCancelled()"},
         {"suicidesignal()", "jobFinished()", "jobCanceled()"}},
        {&EMAIL_NetworkCmd::staticMetaObject, "EMAIL_NetworkCmd", "EMAIL_Command",
         {"slotDataCallConnected()", "slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T&)", "slotConnectionBroken()",
          "slotLinkFailed(bool)"},
         {}},
        {&EMAIL_POPRcvMsgCmd::staticMetaObject, "EMAIL_POPRcvMsgCmd", "EMAIL_NetworkCmd",
         {"slotHideProgress(EMAIL_STRUCT_PROGRESS_DATA_T&)", "slotHideRcvEnd()"}, {}},
        {&EMAIL_IMAPCmd::staticMetaObject, "EMAIL_IMAPCmd", "EMAIL_NetworkCmd", {}, {}},
        {&EMAIL_IMAPOpenMsgCmd::staticMetaObject, "EMAIL_IMAPOpenMsgCmd", "EMAIL_IMAPCmd", {"slotRefresh()"},
         {"displayMessage(UINT32)"}},
        {&EMAIL_SendRcvCmd::staticMetaObject, "EMAIL_SendRcvCmd", "EMAIL_NetworkCmd", {},
         {"unseenAndMessages(EMAIL_STRUCT_FOLDER_ID_UNSEEN_AMOUNT_T&)"}},
        {&EMAIL_LoginCheckCmd::staticMetaObject, "EMAIL_LoginCheckCmd", "EMAIL_SendRcvCmd", {}, {}},
        {&EMAIL_SaveMsgCmd::staticMetaObject, "EMAIL_SaveMsgCmd", "QObject",
         {"slotJobFinished(UINT32)", "slotJobCanceled()", "slotTimeOut()"},
         {"jobFinished(UINT32,UINT32)", "jobFinished()", "jobCanceled()"}},
        {&EMAIL_DeleteMsgCmd::staticMetaObject, "EMAIL_DeleteMsgCmd", "QObject",
         {"slotJobFinished()", "slotJobCanceled()", "slotTimeOut()"}, {"jobFinished()", "jobCanceled()"}},
        {&EMAIL_MoveMsgCmd::staticMetaObject, "EMAIL_MoveMsgCmd", "QObject",
         {"slotJobFinished()", "slotJobCanceled()", "slotTimeOut()"}, {"jobFinished()", "jobCanceled()"}},
        {&EMAIL_OpenMsgCmd::staticMetaObject, "EMAIL_OpenMsgCmd", "QObject",
         {"slotDisplayMessage(UINT32)", "slotJobCancelled()", "slotJobFinished()"}, {"jobFinished()", "jobCanceled()"}},
        {&EMAIL_SendReceiptCmd::staticMetaObject, "EMAIL_SendReceiptCmd", "EMAIL_NetworkCmd", {}, {"jobReceiptFinished()"}},
        {&EMAIL_SendMessageCmd::staticMetaObject, "EMAIL_SendMessageCmd", "EMAIL_NetworkCmd", {}, {"jobFinished()"}},
        {&EMAIL_SaveIMAPMessageCmd::staticMetaObject, "EMAIL_SaveIMAPMessageCmd", "EMAIL_IMAPCmd", {},
         {"jobFinished(UINT32)", "jobFinished()"}},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.mo->className(), c.name);
        // A root class has a null superclass, and the next line would dereference it, so this has
        // to be an ASSERT.
        ASSERT_NE(c.mo->superClass(), nullptr);
        EXPECT_STREQ(c.mo->superClass()->className(), c.super) << c.name;
        for (const char *s : c.slotList)
            EXPECT_TRUE(hasMethod(*c.mo, s, QMetaMethod::Slot)) << c.name << "::" << s;
        for (const char *s : c.signalList)
            EXPECT_TRUE(hasMethod(*c.mo, s, QMetaMethod::Signal)) << c.name << "::" << s;
    }
}

// Two listeners connect through the two declarations and a single emission through the base must
// reach each exactly once. A count of 0 would mean a lost end, and 2 a doubled one.
TEST(CommandDeclarations, SendEndHeardThroughEitherDeclaration)
{
    auto *cmd = new EMAIL_SendMessageCmd(1, 2, true);
    int own = 0, inherited = 0;
    // Serves as the context of both connections. It lives in the emitting thread, so the lambdas
    // run inside the emit and the counters can be read right after it, with no event loop.
    QObject receiver;
    QObject::connect(cmd, &EMAIL_SendMessageCmd::jobFinished, &receiver, [&] { ++own; });
    QObject::connect(cmd, &EMAIL_Command::jobFinished, &receiver, [&] { ++inherited; });
    // The cast selects the base declaration, which the one in the derived class would otherwise
    // hide.
    emit static_cast<EMAIL_Command *>(cmd)->jobFinished();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(inherited, 1);
    delete cmd;
}

// Here the two ends differ in their arguments, so each emission must raise its own counter and
// leave the other alone.
TEST(CommandDeclarations, SaveEndsAreDistinctConnections)
{
    auto *cmd = new EMAIL_SaveIMAPMessageCmd(1, 2, 3, QString(), 0);
    int withId = 0, plain = 0;
    QObject receiver;
    // The class has two signals of this name, so QOverload has to pick one; a bare member pointer
    // would be ambiguous.
    QObject::connect(cmd, QOverload<UINT32>::of(&EMAIL_SaveIMAPMessageCmd::jobFinished), &receiver, [&](UINT32) { ++withId; });
    QObject::connect(cmd, QOverload<>::of(&EMAIL_Command::jobFinished), &receiver, [&] { ++plain; });
    // The argument selects the UINT32 form. After it the counters must read 1 and 0, and after the
    // plain emission below 1 and 1.
    emit cmd->jobFinished(7);
    EXPECT_EQ(withId, 1);
    EXPECT_EQ(plain, 0);
    emit static_cast<EMAIL_Command *>(cmd)->jobFinished();
    EXPECT_EQ(withId, 1);
    EXPECT_EQ(plain, 1);
    delete cmd;
}

} // namespace
