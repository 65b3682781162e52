// The name and item views: search by prefix or Pinyin spelling, paging, and the operations that
// replace the item view.
#include "mediashelf_fixture.h"

#include "zconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
QStringList positions(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString("/m/%1.mp3").arg(i);
    return out;
}
} // namespace

TEST_F(MediaShelfTest, MatchingRuleTakesPrefixThenPinyin)
{
    MP_MyLibrary *l = makeLibrary();
    const QString china = QString::fromUtf8("中国");
    struct Case {
        QString name, text;
        bool match;
    } cases[] = {
        {"ABBA", "ab", true},
        {"abc.mp3", "ab", true},
        {"abc.mp3", "BC", false},
        {"a", "ab", false},
        {"anything", QString(), true},
        {"anything", "", true},
        {china, "Z", true},
        {china, "zhong", true},
        {china, "ZHONGG", true},
        {china, "zhongguo", true},
        {china, "guo", false},
        {china, QString::fromUtf8("中"), true},
        {QString::fromUtf8("Jay周杰伦"), "jayzhoujie", true},
        {QString::fromUtf8("绿岛"), "lvdao", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(l->startWith(c.name, c.text), c.match) << c.name.toStdString() << " / " << c.text.toStdString();
    EXPECT_EQ(l->getPinYinStringFromUnicode(QString::fromUtf8("Jay周杰伦!")), QStringLiteral("Jayzhoujielun!"));
}

TEST_F(MediaShelfTest, SearchMatchesThePythonOracleOverManyNames)
{
    MP_MyLibrary *l = makeLibrary();
    const QString han = QString::fromUtf8("中国人民大学北京上海广州深圳月亮代表我的心周杰伦邓丽君绿岛小夜曲");
    const char *latin[] = {"Blue", "moon", "Zhou", "ABBA", "love", "Guo", "x", "Lv"};
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        QString n;
        if (i % 3 == 0)
            n = QLatin1String(latin[i % 8]) + QString::number(i);
        n += han.mid((i * 7) % han.size(), 1 + i % 4);
        if (i % 5 == 0)
            n += QLatin1String(latin[(i / 5) % 8]);
        names << n;
    }
    const QStringList texts = {"z", "zh", "ZHOU", "b", "bei", "beij", "g", "guo", "yue", "l", "lv", "love", "x", "xiao",
                               "m", "moon", "s", "sh", "da", "q", "", QString::fromUtf8("周")};
    QJsonObject query;
    query["names"] = QJsonArray::fromStringList(names);
    query["texts"] = QJsonArray::fromStringList(texts);
    const QByteArray answer =
        runProgram(QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                   QStringList() << QString::fromUtf8(MEDIASHELF_TOOLS) + "/search_oracle.py" << UNIHAN_READINGS << MEDIASTUBS_DIR, nullptr,
                   QJsonDocument(query).toJson());
    const QJsonObject expected = QJsonDocument::fromJson(answer).object();
    ASSERT_FALSE(expected.isEmpty());

    // The names as the scan leaves them in the list file, and the same names as files.
    {
        ZConfig cfg(l->listFile());
        cfg.writeEntry("artistlist", "counter", int(names.size()));
        for (int i = 0; i < names.size(); ++i)
            cfg.writeEntry("artistlist", QString::number(i + 1), names[i]);
        ASSERT_TRUE(cfg.flush());
    }
    ASSERT_EQ(l->getAllArtists(), names);
    QStringList items;
    for (const QString &n : names)
        items << phone("Music/" + n + ".mp3");
    l->setPossibleItemList(items);
    QString artist = "artist", media = "media";
    for (const QString &t : texts) {
        QStringList wantNames, wantItems;
        for (const QJsonValue &v : expected[t].toArray()) {
            wantNames << names[v.toInt()];
            wantItems << items[v.toInt()];
        }
        EXPECT_EQ(l->searchBy(t, artist), wantNames.size()) << t.toStdString();
        EXPECT_EQ(l->getSearchResult(artist), wantNames) << t.toStdString();
        EXPECT_EQ(l->searchBy(t, media), wantItems.size()) << t.toStdString();
        EXPECT_EQ(l->getSearchResult(media), wantItems) << t.toStdString();
        // Paging: the second page of ten.
        EXPECT_EQ(l->getMediaListByRange(10, 20), wantItems.mid(10, 10)) << t.toStdString();
    }
}

TEST_F(MediaShelfTest, TypeChoosesTheViewAndRangesAreCut)
{
    MP_MyLibrary *l = makeLibrary();
    l->setPossibleItemList(QStringList() << "/m/abc.mp3" << "/m/abd.mp3" << "/m/x.mp3" << "/m/aby.mp3" << "/m/abz.mp3");
    QString item = "media", capital = "Artist", artist = "artist";
    EXPECT_EQ(l->searchBy("ab", capital), 4);   // not a name-view word: the item view
    EXPECT_EQ(l->searchBy("ab", artist), 0);    // the name view is empty
    EXPECT_EQ(l->searchBy(QString(), artist), 0);
    EXPECT_EQ(l->getPlaylistItemContent(2), QStringLiteral("/m/aby.mp3"));
    EXPECT_TRUE(l->getPlaylistItemContent(4).isNull());
    EXPECT_EQ(l->getPlaylistItemContent(QList<unsigned short>() << 3 << 9 << 0),
              QStringList() << "/m/abz.mp3" << "/m/abc.mp3");
    struct Case {
        unsigned start, end;
        QStringList want;
    } cases[] = {
        {5, 3, {}},
        {2, 10, {"/m/aby.mp3", "/m/abz.mp3"}},
        {4, 10, {}},
        {0, 1, {"/m/abc.mp3"}},
        {3, 3, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(l->getSearchResultByRange(c.start, c.end, item), c.want) << c.start << "," << c.end;
    // A later search filters the whole view again.
    EXPECT_EQ(l->searchBy("x", item), 1);
    EXPECT_EQ(l->getMediaListByRange(0, 65535), QStringList() << "/m/x.mp3");
    EXPECT_EQ(l->getSearchResult(item).size(), 1);
    l->setPossibleItemList(positions(70000));
    EXPECT_EQ(l->getSearchResult(item).size(), 65535);
}

TEST_F(MediaShelfTest, FolderListingReplacesTheItemView)
{
    MP_MyLibrary *l = makeLibrary();
    l->setMediaSearchFolder("/a/b");
    EXPECT_EQ(l->getMediaSearchFolder(), QStringLiteral("/a/b/"));
    l->setMediaSearchFolder("/a/b/");
    EXPECT_EQ(l->getMediaSearchFolder(), QStringLiteral("/a/b/"));

    for (const char *name : {"b.MP3", "a.amr", "notes.txt", "C.3gp", ".hidden.mp3"})
        writeText(phone(QString("Folder/") + name), "x");
    QDir().mkpath(phone("Folder/sub.mp3"));
    writeText(phone("Folder/sub.mp3/inner.mp3"), "x");
    l->setMediaSearchFolder(phone("Folder"));
    const QStringList want = {phone("Folder/a.amr"), phone("Folder/b.MP3"), phone("Folder/C.3gp")};
    EXPECT_EQ(l->getAllMediaByDir(), want);
    EXPECT_EQ(l->getMediaListByRange(0, 10), want);
    l->setMediaSearchFolder(phone("Missing"));
    EXPECT_TRUE(l->getAllMediaByDir().isEmpty());
    EXPECT_TRUE(l->getMediaListByRange(0, 10).isEmpty());

    l->setOpenedMediaFiles(QStringList() << "/x/1.mp3");
    EXPECT_EQ(l->getOpenedMediaFiles(), QStringList() << "/x/1.mp3");
    EXPECT_EQ(l->getMediaListByRange(0, 10), QStringList() << "/x/1.mp3");
}
