// The view stack's reloading: a marked view reloads once when it is on top, a covered one when it
// comes back to the top, and a view that left the stack never; the hooks follow the mark.
#include "msgctrview.h"
#include "mailpeers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

namespace {

class CountingView : public MSGCTR_UI_View {
public:
    ~CountingView() override { delete m_widget; }
    QWidget *getMyWidget() override
    {
        if (!m_widget)
            m_widget = new QLabel(QStringLiteral("view"));
        return m_widget;
    }
    void deleteMyWidget() override
    {
        delete m_widget;
        m_widget = nullptr;
    }
    void simplyReloadMyData() override
    {
        ++reloads;
        if (outside)
            ++*outside;
    }
    void rightAfterSetFlagNeedReloadData() override { events << "set"; }
    void rightAfterClearMyFlagNeedReloadData() override { events << "clear"; }
    int reloads = 0;
    int *outside = nullptr;   // counts on after the view is gone
    QStringList events;

private:
    QLabel *m_widget = nullptr;
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

TEST(ViewStackReload, MarkedViewsReloadOnTopOnce)
{
    auto *lower = new CountingView;
    MSGCTR_UI_ViewMngrFn_GoToView(lower);
    EXPECT_TRUE(lower->isValidByChk());
    EXPECT_TRUE(lower->dumpObj().contains("reload=0"));

    // On top: two marks in one turn reload once, then the mark is gone.
    lower->setFlagNeedReloadData();
    lower->setFlagNeedReloadData();
    EXPECT_EQ(0, lower->reloads) << "the reload waits for the event loop";
    settle();
    EXPECT_EQ(1, lower->reloads);
    EXPECT_FALSE(lower->isFlagNeedReloadData());
    EXPECT_EQ((QStringList{"set", "set", "clear"}), lower->events);

    // Covered: marked, it waits until the view above goes.
    auto *upper = new CountingView;
    MSGCTR_UI_ViewMngrFn_GoToView(upper);
    lower->setFlagNeedReloadData();
    settle();
    EXPECT_EQ(1, lower->reloads);
    EXPECT_TRUE(lower->isFlagNeedReloadData());
    EXPECT_EQ(0, upper->reloads);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(upper->getMyWidget());
    settle();
    EXPECT_EQ(2, lower->reloads);
    EXPECT_FALSE(lower->isFlagNeedReloadData());

    // Marked on top (a reload queued) and then taken off the stack: it says it is gone and the
    // queued reload never runs, neither before nor after the view is deleted.
    int afterwards = 0;
    lower->outside = &afterwards;
    lower->setFlagNeedReloadData();
    QPointer<CountingView> gone(lower);
    MSGCTR_UI_ViewMngr::obj()->remove(lower);
    EXPECT_FALSE(lower->isStillAvailable());
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }, 10000));
    settle();
    EXPECT_EQ(0, afterwards);

    // Marked on top and deleted outright before the event loop runs: nothing runs on it.
    auto *doomed = new CountingView;
    MSGCTR_UI_ViewMngrFn_GoToView(doomed);
    doomed->outside = &afterwards;
    doomed->setFlagNeedReloadData();
    doomed->deleteMyWidget();
    delete doomed;
    EXPECT_FALSE(MSGCTR_UI_ViewMngr::obj()->stack().contains(doomed));
    settle();
    EXPECT_EQ(0, afterwards);
}

} // namespace
