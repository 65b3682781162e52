// The player's state in the list file (history, bookmarks, current playing list), the current
// playing list's steps, bookmarks and history.
#include "mediashelf_fixture.h"

#include "zconfig.h"

#include <QFile>

namespace {
QStringList letters(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString("/m/%1.mp3").arg(QChar('a' + i));
    return out;
}

QStringList steps(MP_MyLibrary *l, int n, bool forward = true)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << (forward ? l->getNextItem() : l->getPrevItem());
    return out;
}
} // namespace

TEST_F(MediaShelfTest, StateRoundTripsThroughTheListFile)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = letters(5);
    l->addItemsToPlayList(items);
    l->setActiveItem(3, false);
    l->addItemToHistory("/m/old.mp3");
    l->addItemToHistory("rtsp://user:secret@radio.example/live");
    EXPECT_EQ(l->addItemToBookmark("Radio", "rtsp://radio.example/a=b[c]\nnext"), 0);
    EXPECT_EQ(l->addItemToBookmark("b", "/m/b.mp3"), 0);
    l->storeMyLibrary();

    MP_MyLibrary *r = makeLibrary();
    EXPECT_EQ(r->getCurrentPlayingList(), items);
    EXPECT_EQ(r->getActiveItem(), QStringLiteral("/m/d.mp3"));
    EXPECT_EQ(r->getItemListOfHistory(), QStringList() << "rtsp://user:secret@radio.example/live" << "/m/old.mp3");
    EXPECT_EQ(r->getItemListOfBookmark(), QStringList() << "Radio" << "b");
    EXPECT_EQ(r->getBookmarkItem("Radio"), QStringLiteral("rtsp://radio.example/a=b[c]\nnext"));

    // A shorter history afterwards leaves no stale keys behind.
    r->addItemToHistory("/m/old.mp3");
    QStringList all = r->getItemListOfBookmark();
    r->removeItemsFromBookmark(all);
    r->storeAllList();
    ZConfig cfg(r->listFile());
    EXPECT_EQ(cfg.readNumEntry("history", "counter"), 2);
    EXPECT_FALSE(cfg.hasEntry("history", "3"));
    EXPECT_EQ(cfg.getGroupEntriesKeyList("bookmark").keys(), QStringList() << "counter");
}

TEST_F(MediaShelfTest, BookmarkNamesThatCannotBeKeysAreRefused)
{
    MP_MyLibrary *l = makeLibrary();
    struct Case {
        QString name;
        int result;
    } cases[] = {
        {"", 3}, {"counter", 3}, {"a=b", 3}, {"[group]", 3}, {"two\nlines", 3}, {" padded", 3}, {"# note", 3},
        {"ok [1]", 0}, {QString::fromUtf8("电台"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(l->addItemToBookmark(c.name, "/m/x.mp3"), c.result) << c.name.toStdString();
    EXPECT_EQ(l->addItemToBookmark("item", ""), 3);
    l->storeAllList();
    MP_MyLibrary *r = makeLibrary();
    EXPECT_EQ(r->getItemListOfBookmark(), QStringList() << "ok [1]" << QString::fromUtf8("电台"));
}

TEST_F(MediaShelfTest, ShuffledStateStoresItemIndexesAndRestoresActiveFirst)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = letters(4);
    l->addItemsToPlayList(items);
    l->setShuffle(true);
    MP_MyLibraryTestPeer::setPlayOrder(l, {3, 0, 2, 1});
    MP_MyLibraryTestPeer::setActiveIndex(l, 1);
    l->storeAllList();
    // The object keeps playing the same item.
    EXPECT_EQ(l->getIndexOfActiveItem(), 1);
    EXPECT_EQ(l->getActiveItem(), QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(ZConfig(l->listFile()).readNumEntry("currentplaylist", "currentitem"), 0);

    // Restored with shuffle on: the active item heads the order.
    {
        ZConfig cfg(l->listFile());
        cfg.writeEntry("currentplaylist", "currentitem", 2);
        cfg.flush();
    }
    l->storeConfig();
    MP_MyLibrary *r = makeLibrary();
    EXPECT_TRUE(r->getShuffle());
    EXPECT_EQ(r->getIndexOfActiveItem(), 0);
    EXPECT_EQ(MP_MyLibraryTestPeer::playOrder(r).value(0), 2u);
    EXPECT_EQ(r->getActiveItem(), QStringLiteral("/m/c.mp3"));
}

TEST_F(MediaShelfTest, RestoredPositionBeyondTheListIsDropped)
{
    MP_MyLibrary *l = makeLibrary();
    {
        ZConfig cfg(l->listFile());
        cfg.writeEntry("currentplaylist", "counter", 2);
        cfg.writeEntry("currentplaylist", "1", "/m/a.mp3");
        cfg.writeEntry("currentplaylist", "2", "/m/b.mp3");
        cfg.writeEntry("currentplaylist", "currentitem", 9);
        cfg.flush();
    }
    MP_MyLibrary *r = makeLibrary();
    EXPECT_EQ(r->getCurrentPlayingListNumber(), 2);
    EXPECT_EQ(r->getIndexOfActiveItem(), -1);
    EXPECT_TRUE(r->getActiveItem().isNull());
    EXPECT_EQ(r->getNextItem(), QStringLiteral("/m/a.mp3"));
}

TEST_F(MediaShelfTest, ZeroFilledListFileReadsEmptyAndTakesEntries)
{
    MP_MyLibrary *l = makeLibrary();
    ASSERT_EQ(QFileInfo(l->listFile()).size(), 80000);
    EXPECT_TRUE(l->getAllArtists().isEmpty());
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 0);
    l->addItemToHistory("/m/a.mp3");
    l->storeAllList();
    EXPECT_EQ(makeLibrary()->getItemListOfHistory(), QStringList() << "/m/a.mp3");
}

TEST_F(MediaShelfTest, StepsThroughTheListWithAndWithoutRepeat)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = letters(3);
    l->clearCurrentPlayingList();
    // No item active: nothing to step to in either direction, yet the first step starts at a.
    l->addItemsToPlayList(items);
    MP_MyLibraryTestPeer::setActiveIndex(l, -1);
    EXPECT_FALSE(l->hasNextItem());
    EXPECT_TRUE(l->getPrevItem().isNull());
    EXPECT_EQ(steps(l, 4), QStringList() << "/m/a.mp3" << "/m/b.mp3" << "/m/c.mp3" << QString());
    EXPECT_EQ(l->getActiveItem(), QStringLiteral("/m/c.mp3"));
    EXPECT_FALSE(l->hasNextItem());
    EXPECT_TRUE(l->hasPrevItem());
    EXPECT_TRUE(l->isLastItem("/m/c.mp3"));

    l->setRepeat(true);
    EXPECT_TRUE(l->hasNextItem());
    EXPECT_EQ(l->getNextItem(), QStringLiteral("/m/a.mp3"));
    EXPECT_EQ(l->getPrevItem(), QStringLiteral("/m/c.mp3"));

    // Shuffle and repeat at the last position: a new order, played from its start.
    l->setShuffle(true);
    MP_MyLibraryTestPeer::setActiveIndex(l, 2);
    const QString next = l->getNextItem();
    EXPECT_EQ(l->getIndexOfActiveItem(), 0);
    EXPECT_EQ(next, items[int(MP_MyLibraryTestPeer::playOrder(l)[0])]);
}

TEST_F(MediaShelfTest, ShuffleSwitchKeepsTheActiveItem)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = letters(6);
    l->addItemsToPlayList(items);
    l->setActiveItem(1, false);
    l->setShuffle(true);
    EXPECT_EQ(MP_MyLibraryTestPeer::playOrder(l)[0], 1u);
    EXPECT_EQ(l->getIndexOfActiveItem(), 0);
    QList<unsigned> sorted = MP_MyLibraryTestPeer::playOrder(l);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (QList<unsigned>{0, 1, 2, 3, 4, 5}));
    l->setShuffle(true);   // no change
    EXPECT_EQ(MP_MyLibraryTestPeer::playOrder(l)[0], 1u);
    l->setShuffle(false);
    EXPECT_EQ(l->getIndexOfActiveItem(), 1);
    EXPECT_EQ(MP_MyLibraryTestPeer::playOrder(l), (QList<unsigned>{0, 1, 2, 3, 4, 5}));
}

TEST_F(MediaShelfTest, AddingRemovingAndMovingItems)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList none;
    EXPECT_TRUE(l->addItemsToPlayList(none));
    QList<unsigned short> noPositions;
    EXPECT_FALSE(l->addItemsToPlayList(noPositions));
    QStringList items = letters(5);
    EXPECT_TRUE(l->addItemsToPlayList(items));
    EXPECT_EQ(l->getIndexOfActiveItem(), 0);
    EXPECT_TRUE(l->getCurrentPlaylistChangedState());

    // Removing the active item: inside the order the one before it, at the end the first.
    struct Case {
        int active, removed, expectActive;
    } cases[] = {{2, 2, 1}, {4, 4, 0}, {0, 0, 0}, {3, 1, 2}, {1, 3, 1}};
    for (const Case &c : cases) {
        l->clearCurrentPlayingList();
        QStringList again = letters(5);
        l->addItemsToPlayList(again);
        l->setActiveItem(quint16(c.active), false);
        EXPECT_TRUE(l->removeItemFromPlayList(quint16(c.removed)));
        EXPECT_EQ(l->getIndexOfActiveItem(), c.expectActive) << c.active << " " << c.removed;
    }
    EXPECT_FALSE(l->removeItemFromPlayList(4));
    l->clearCurrentPlayingList();
    l->setCurrentPlayingList(QString("/m/only.mp3"));
    EXPECT_TRUE(l->removeItemFromPlayList(0));
    EXPECT_EQ(l->getIndexOfActiveItem(), -1);

    QStringList aba = {"a", "b", "a"};
    l->addItemsToPlayList(aba);
    l->removeItemFromPlayList(2);
    EXPECT_EQ(l->getItemIndex("a"), 0);
    EXPECT_EQ(l->getCurrentPlayingList(), QStringList() << "a" << "b");

    l->clearCurrentPlayingList();
    QStringList abc = {"a", "b", "c"};
    l->addItemsToPlayList(abc);
    EXPECT_TRUE(l->itemUp(2));
    EXPECT_EQ(l->getCurrentPlayingList(), QStringList() << "a" << "c" << "b");
    EXPECT_TRUE(l->itemUp(0));
    EXPECT_TRUE(l->itemDown(2));
    EXPECT_FALSE(l->itemUp(3));
    EXPECT_FALSE(l->itemDown(3));
    l->editUrl("c", "b");   // already in the list
    EXPECT_EQ(l->getCurrentPlayingList(), QStringList() << "a" << "c" << "b");
    l->editUrl("c", "http://x/c.mp3");
    EXPECT_EQ(l->getItemContent(1), QStringLiteral("http://x/c.mp3"));
    EXPECT_TRUE(l->getItemContent(9).isNull());
    EXPECT_FALSE(l->isClip(1));
    EXPECT_FALSE(l->isClip(9));

    const QString active = l->getActiveItem();
    QStringList shuffled = l->randomizePlayList();
    EXPECT_EQ(shuffled.size(), 3);
    EXPECT_EQ(l->getActiveItem(), active);
}

TEST_F(MediaShelfTest, ItemLimitTakesWhatFits)
{
    MP_MyLibrary *l = makeLibrary();
    MP_MyLibraryTestPeer::setMaxItems(l, 4);
    QStringList three = letters(3);
    l->addItemsToPlayList(three);
    QStringList two = {"/m/x.mp3", "/m/y.mp3"};
    EXPECT_FALSE(l->addItemsToPlayList(two));
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 4);
    EXPECT_EQ(l->getCurrentPlayingList().last(), QStringLiteral("/m/x.mp3"));
}

TEST_F(MediaShelfTest, ReplacingTheListResetsAPositionBeyondIt)
{
    MP_MyLibrary *l = makeLibrary();
    QStringList items = letters(5);
    l->addItemsToPlayList(items);
    l->setActiveItem(4, false);
    l->setCurrentPlayingList(QStringList() << "/m/x.mp3" << "/m/y.mp3");
    EXPECT_EQ(l->getIndexOfActiveItem(), 0);
    EXPECT_EQ(l->getActiveItem(), QStringLiteral("/m/x.mp3"));
    l->setCurrentPlayingList(QStringList());
    EXPECT_EQ(l->getCurrentPlayingListNumber(), 2);
}

TEST_F(MediaShelfTest, BookmarksAndHistory)
{
    MP_MyLibrary *l = makeLibrary();
    EXPECT_EQ(l->addItemToBookmark("b", "/m/1.mp3"), 0);
    EXPECT_EQ(l->addItemToBookmark("a", "/m/2.mp3"), 0);
    EXPECT_EQ(l->addItemToBookmark("Z", "/m/2.mp3"), 0);
    EXPECT_EQ(l->addItemToBookmark("a", "/m/3.mp3"), 0);
    EXPECT_EQ(l->getItemListOfBookmark(), QStringList() << "Z" << "a" << "b");
    EXPECT_FALSE(l->renameBookmarName("a", "b"));
    EXPECT_TRUE(l->renameBookmarName("q", "q"));
    EXPECT_FALSE(l->renameBookmarName("q", "r"));
    EXPECT_TRUE(l->renameBookmarName("a", "c"));
    EXPECT_EQ(l->getBookmarkItem("c"), QStringLiteral("/m/3.mp3"));

    l->addItemToBookmark("Bookmark0", "/m/x.mp3");
    l->addItemToBookmark("Bookmark1", "/m/x.mp3");
    const QString first = l->getDefaultBookmarkName();
    const QString second = l->getDefaultBookmarkName();
    EXPECT_FALSE(l->hasBookmark(first));
    EXPECT_NE(first, second);

    l->clearCurrentPlayingList();
    QStringList names = {"Z", "Bookmark0", "Bookmark1", "nobody"};
    EXPECT_TRUE(l->addBookmarksToPlayList(names));
    EXPECT_EQ(l->getCurrentPlayingList(), QStringList() << "/m/2.mp3" << "/m/x.mp3");

    for (int i = 0; i < 50; ++i)
        l->addItemToHistory(QString("/h/%1").arg(i));
    l->addItemToHistory("/h/new");
    QStringList h = l->getItemListOfHistory();
    EXPECT_EQ(h.size(), 50);
    EXPECT_EQ(h.first(), QStringLiteral("/h/new"));
    EXPECT_EQ(h.last(), QStringLiteral("/h/1"));
    l->addItemToHistory("/h/10");
    h = l->getItemListOfHistory();
    EXPECT_EQ(h.size(), 50);
    EXPECT_EQ(h.first(), QStringLiteral("/h/10"));
    l->addItemToHistory("");
    EXPECT_EQ(l->getItemListOfHistory(), h);
    EXPECT_EQ(l->getMediaListByRange(0, 1), QStringList() << "/h/10");
}
