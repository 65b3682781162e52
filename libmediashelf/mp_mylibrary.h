#pragma once
// MP_MyLibrary: the media player's library: where the media live (the phone storage and the
// memory cards), the scan that lists them on a worker thread, the two library files in the work
// directory (the list file of numbered sections and the binary info file), the current playing
// list with its play order, stored .m3u playlists, bookmarks, history, the search over the name
// and item views, the player's settings file and the data link for streams.
//
// One object per player, used on the player's GUI thread; only the scan runs on its own thread.
#include "mp_playlist.h"
#include "phonetypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class MP_PlayerEngine;
class ZDataSessionManager;
struct ZLinkInfo;
struct MP_MetaData;
class MP_MyLibrary;

// The scan thread's body (started by refreshMyLibrary).
void mediaLibraryScanThread(MP_MyLibrary *library);


// The player's own per-item flag of the current playing list; the library only keeps it.
typedef int MP_MEDIA_FILE_TYPE_T;

// What getMediaInfo tells about an entry.
struct MP_MediaInfo {
    quint8 mediaType = 0;   // 0 unknown, 1 audio, 2 video
    QString title;          // the text to show
};

class MP_MyLibrary : public QObject {
    Q_OBJECT
public:
    enum { MP_TYPE_UNKNOWN = 0, MP_TYPE_AUDIO = 1, MP_TYPE_VIDEO = 2 };
    // Results of the playlist savers and addItemToBookmark.
    enum { MP_SAVED = 0, MP_FAILED = 1, MP_TOO_MANY = 2, MP_EMPTY_NAME = 3 };

    static const quint32 EqSetting;

    explicit MP_MyLibrary(MP_PlayerEngine *engine);
    ~MP_MyLibrary() override;

    // --- Object, work directory and settings file
    void storeMyLibrary();
    QString getWorkDirectory() const { return m_workDirectory; }
    bool setWorkDirectory(QString dir);
    bool hasEnoughSpace(QString dir);
    QStringList getAvailableDirectory();
    void setRefreshFlag(QStringList order) { m_searchOrder = order; }
    QStringList getRefreshFlag() const { return m_searchOrder; }
    void restoreConfig();
    void storeConfig();
    QString configFile() const { return m_configFile; }
    QString listFile() const { return m_listFile; }
    QString infoFile() const { return m_infoFile; }
    static QString phoneStorageName();
    static QString memoryCardName();

    // --- Storage scan
    void refreshMyLibrary();
    QStringList cancelRefreshMyLibrary();
    bool isMyLibraryRefreshing() const { return m_refreshing.load(); }

    // --- List file and info file
    void storeAllList();
    void restoreMyLibrary();
    QStringList getItemListFromListFile(QString section, bool keep);
    QStringList getItemListFromInfoFile(QString kind, QString key);

    // --- Views and search
    void updateSearchFilter(QList<unsigned int> &filter, QStringList &names, const QString &text);
    bool startWith(const QString &name, const QString &text);
    QString getPinYinStringFromUnicode(const QString &text);
    int searchBy(const QString &text, QString &type);
    QStringList getSearchResultByRange(unsigned int start, unsigned int end, QString &type);
    QStringList getSearchResult(QString &type);
    void searchStart(const QString &) {}
    void searchEnd() {}
    QStringList getMediaListByRange(unsigned int start, unsigned int end);
    QString getPlaylistItemContent(unsigned short position);
    QStringList getPlaylistItemContent(const QList<unsigned short> &positions);
    void setPossibleItemList(const QStringList &items);
    void setMediaSearchFolder(const QString &folder);
    const QString &getMediaSearchFolder() const { return m_mediaSearchFolder; }
    QStringList getAllMediaByDir();
    QStringList getNowPlaying();
    void setOpenedMediaFiles(const QStringList &files) { m_openedMediaFiles = files; }
    QStringList getOpenedMediaFiles();

    // --- Current playing list
    void setCurrentPlayingListName(const QString &name);
    QString getCurrentPlayingListName() const { return m_currentPlayingListName; }
    void setCurrentPlayingList(const QString &item);
    void setCurrentPlayingList(const QStringList &files);
    unsigned short getCurrentPlayingListNumber() const { return (unsigned short)m_currentPlayingList.size(); }
    QStringList getCurrentPlayingList() const { return m_currentPlayingList; }
    void clearCurrentPlayingList();
    bool addItemsToPlayList(QStringList &items);
    bool addItemsToPlayList(QList<unsigned short> &positions);
    bool removeItemFromPlayList(unsigned short index);
    bool itemUp(unsigned short index);
    bool itemDown(unsigned short index);
    void editUrl(const QString &oldText, const QString &newText);
    QStringList randomizePlayList();
    void setActiveItem(unsigned short index, bool toFront);
    QString getActiveItem() const;
    int getIndexOfActiveItem() const { return m_activeIndex; }
    int getItemIndex(const QString &item) const { return m_currentPlayingList.indexOf(item); }
    QString getItemContent(unsigned short index) const;
    bool hasItem(const QString &item) const { return m_currentPlayingList.contains(item); }
    bool isClip(unsigned short index) const;
    bool isLastItem(QString item) const;
    QString getNextItem();
    QString getPrevItem();
    bool hasNextItem() const;
    bool hasPrevItem() const;
    void randomizeList(QList<unsigned int> &list);
    QList<unsigned int> playOrder() const { return m_playOrder; }

    // --- Named playlists
    QStringList getAllPlayLists();
    bool hasPlayList(const QString &name);
    QString getDefaultPlayListName();
    int savePlayList(const QString &name);
    QStringList loadPlayList(const QString &name);
    // Whether the last loadPlayList found its playlist listed but could not read it (an empty
    // result then says nothing about the list, and the file must not be written over).
    bool lastPlayListUnreadable() const { return m_playListUnreadable; }
    bool deletePlayList(const QString &path);
    bool deleteAllPlayLists();

    // --- Stored playlists
    int savePlayList(QStringList &items, const QString &name);
    bool playlistExist(const QString &name);
    bool isPlaylistSynced(const QString &path);
    // Entries that are neither streams nor files on the phone's storages are dropped.
    QStringList loadPlayListWithoutInterfere(const QString &path);
    // How many entries the last loadPlayListWithoutInterfere dropped as lying outside the storages.
    int lastEntriesOutsideStorages() const { return m_entriesOutside; }
    bool playlistItemUp(unsigned short position);
    bool playlistItemDown(unsigned short position);
    int getItemCountFromListFile(const QString &kind);
    void setTemporaryPlaylistState(bool s) { m_temporaryPlaylistState = s; }
    bool getTemporaryPlaylistState() const { return m_temporaryPlaylistState; }
    void setCurrentPlaylistChangedState(bool s) { m_currentPlaylistChanged = s; }
    bool getCurrentPlaylistChangedState() const { return m_currentPlaylistChanged; }

    // --- Bookmarks and history
    int addItemToBookmark(const QString &name, const QString &item);
    bool hasBookmark(const QString &name) const { return m_bookmarks.contains(name); }
    bool renameBookmarName(const QString &oldName, const QString &newName);
    void removeItemsFromBookmark(QStringList &names);
    QStringList getItemListOfBookmark() const { return m_bookmarks.keys(); }
    QString getBookmarkItem(const QString &name) const { return m_bookmarks.value(name); }
    QString getDefaultBookmarkName();
    bool addBookmarksToPlayList(QStringList &names);
    void addItemToHistory(const QString &item);
    QStringList getItemListOfHistory();

    // --- Library lists and settings
    // How many media files the last scan found but could not record because the info file was
    // full (0 when every file found was recorded, or the scan was stopped).
    quint32 lastScanLeftOut() const { return m_leftOut; }
    // For a library stored by an earlier run: when its info file is full, counts the media files
    // on the storages that have no record, so that lastScanLeftOut and lastScanFound tell of it as
    // after a scan. Returns that count (0 when the info file has room).
    quint32 countLeftOutOfStoredLibrary();
    quint32 lastScanFound() const { return m_totalFiles; }
    QStringList getAllMedia() { return getItemListFromInfoFile(QStringLiteral("media"), QString()); }
    QStringList getAllAudio() { return getItemListFromInfoFile(QStringLiteral("audio"), QString()); }
    QStringList getAllVideo() { return getItemListFromInfoFile(QStringLiteral("video"), QString()); }
    QStringList getItemListOfArtist(const QString &a) { return getItemListFromInfoFile(QStringLiteral("artist"), a); }
    QStringList getItemListOfAlbum(const QString &a) { return getItemListFromInfoFile(QStringLiteral("album"), a); }
    QStringList getItemListOfGenre(const QString &g) { return getItemListFromInfoFile(QStringLiteral("genre"), g); }
    QStringList getAllArtists() { return nameQuery(QStringLiteral("artistlist")); }
    QStringList getAllAlbums() { return nameQuery(QStringLiteral("albumlist")); }
    QStringList getAllGenres() { return nameQuery(QStringLiteral("genrelist")); }
    QStringList getItemListOfPreconfig() const;

    void setMute(bool v) { m_mute = v; }
    bool getMute() const { return m_mute; }
    void setVolume(unsigned char v) { m_volume = v; }
    unsigned char getVolume() const { return m_volume; }
    void setRepeat(bool v) { m_repeat = v; }
    bool getRepeat() const { return m_repeat; }
    void setShuffle(bool v);
    bool getShuffle() const { return m_shuffle; }
    void setVideoMode(unsigned char v) { m_videoMode = v; }
    unsigned char getVideoMode() const { return m_videoMode; }
    void setProxy(bool v) { m_proxy = v; }
    bool getProxy() const { return m_proxy; }
    void setProxyIp(const QString &v) { m_proxyIp = v; }
    QString getProxyIp() const { return m_proxyIp; }
    void setProxyPort(unsigned short v) { m_proxyPort = v; }
    unsigned short getProxyPort() const { return m_proxyPort; }
    void setProfileName(const QString &v) { m_profileName = v; }
    QString getProfileName() const { return m_profileName; }
    QString getCodecForClip() const { return m_codecForClip; }

    // --- Media info, titles and kinds
    bool getMediaInfo(QString &entry, MP_MediaInfo &info);
    QStringList getMediaListTitles(QStringList &entries);
    QList<quint8> getMediaListTypes(QStringList &entries);
    QList<quint8> getMediaListTypes(int start, int count);
    void setItemFlag(QString entry, MP_MEDIA_FILE_TYPE_T flag);
    MP_MEDIA_FILE_TYPE_T getItemFlag(QString entry) const;

    // --- Check marks and small accessors
    void check(unsigned short position);
    void uncheck(unsigned short position);
    void checkAll();
    void uncheckAll() { m_checkedItems.clear(); }
    QList<unsigned short> getCheckedList() const;
    bool showPromptBeforeRefreshing() const { return m_showPrompt; }
    void showPromptBeforeRefreshing(bool show) { m_showPrompt = show; }
    QString getMusicShopURL() const { return m_musicShopUrl; }
    int getEqualizerSetting(int) const { return 0; }

    // --- Streaming data link
    int setupConnection();
    // Where a link's interface name is written (setting "LinkFile" of "MediaProxyItem", else a
    // file in the user's private runtime folder).
    QString linkFile() const;
    // Longest wait for the data link's answer, in milliseconds (setting "LinkTimeout").
    int linkTimeout() const { return m_linkTimeoutMs; }

    // The scan thread's body.
    friend void mediaLibraryScanThread(MP_MyLibrary *library);
    friend class MP_MyLibraryTestPeer;

signals:
    void refreshContinue(UINT8 percent);
    void dataConnectionStatus(int status);

protected slots:
    void onSlotLinkConnected(int id, ZLinkInfo &info);
    void onSlotLinkOpenFailed(int id, unsigned short, unsigned short);
    void onSlotLinkBroken(int id, ZLinkInfo &info);

private:
    void chooseWorkDirectoryAtStart(const QString &defaultDir);
    QStringList nameQuery(const QString &section);
    QString playlistPathForName(const QString &name) const;
    bool isUsablePlaylistName(const QString &name);
    bool isStoragePath(const QString &path) const;
    // A playlist entry as it is kept (a stream, or the cleaned path of a file on a storage), or
    // a null string when it names anything else.
    QString storageEntry(const QString &item) const;
    void appendToPlayList(const QStringList &candidates, bool &limitHit, bool &anyTaken);
    void emitProgress(UINT8 percent);
    bool refreshMediaList(quint32 &writePos, quint32 &videos, quint32 &audios, quint32 &all,
                          const QStringList &files, QStringList &artists, QStringList &albums,
                          QStringList &genres);
    void getAllFiles(QString dir, const QStringList &patterns, QStringList &media, QStringList &playlists);
    // The media files and playlists of the phone and of both cards, as a scan finds them (the
    // cards' entries first card first); returns the number of media files.
    quint32 findStorageFiles(QStringList &phoneMedia, QStringList &phoneLists, QStringList &cardMedia,
                             QStringList &cardLists);
    int kindOf(const QString &entry);
    QString titleOf(const QString &entry);

    int m_linkId = -1;
    QString m_musicShopUrl;
    QString m_workDirectory;
    std::atomic<bool> m_refreshing{false};
    QStringList m_searchOrder;
    std::atomic<bool> m_stopRefresh{false};
    QStringList m_refreshedStorages;
    quint16 m_progressStep = 1;
    quint16 m_scannedCount = 0;
    quint32 m_totalFiles = 0;
    std::atomic<quint32> m_leftOut{0};
    bool m_infoFull = false;
    bool m_playListUnreadable = false;
    int m_entriesOutside = 0;
    bool m_proxy = false;
    QString m_proxyIp;
    quint16 m_proxyPort = 8080;
    QString m_profileName;
    MP_PlayerEngine *m_engine;       // not owned
    quint8 m_volume = 10;
    bool m_mute = false;
    bool m_repeat = false;
    bool m_shuffle = false;
    bool m_temporaryPlaylistState = false;
    bool m_currentPlaylistChanged = false;
    quint8 m_videoMode = 1;
    QString m_codecForClip = QStringLiteral("GBK");
    QString m_preConfigUrl1, m_preConfigUrl2, m_preConfigUrl3;
    QStringList m_history;
    QMap<QString, QString> m_bookmarks;
    QString m_currentPlayingListName;
    QStringList m_currentPlayingList;
    QString m_mediaSearchFolder;
    QStringList m_nameList;
    QList<unsigned int> m_nameFilter;
    QStringList m_openedMediaFiles;
    QList<unsigned int> m_checkedItems;
    QList<int> m_itemFlags;
    QList<unsigned int> m_playOrder;
    int m_activeIndex = -1;
    QStringList m_possibleItemList;
    QList<unsigned int> m_possibleFilter;
    QString m_configFile;
    QString m_infoFile;
    // Where the running scan writes the new info file, renamed over m_infoFile once it is whole.
    QString m_scanInfoFile;
    QString m_listFile;
    QList<quint8> m_possibleTypes;
    QString m_phoneRoot;
    QString m_card1Root;
    QString m_card2Root;
    quint16 m_maxLists = 65535;
    quint16 m_maxItems = 65535;
    quint16 m_maxBookmarks = 65535;
    quint16 m_maxHistory = 50;
    bool m_linkPending = false;
    ZDataSessionManager *m_sessionManager = nullptr;   // owned
    quint32 m_equalizerProfile = 0;
    quint32 m_equalizerMenu = 0;
    bool m_showPrompt = true;
    QString m_linkFileSetting;
    int m_linkTimeoutMs = 60000;
    std::thread m_scanThread;
};
