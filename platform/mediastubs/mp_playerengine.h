#pragma once
// MP_PlayerEngine: the media player's engine as the media library sees it: what a file holds
// (its tags and whether it has sound or pictures) and two options a library scan switches off.
// Stand-in over TagLib; every query may come from two threads at once (the player's and the
// library's scan thread).
#include <QMutex>
#include <QString>

#include <atomic>

// The engine's description of a file. The first four texts are the ones the library uses.
struct MP_MetaData {
    QString title;
    QString artist;
    QString album;
    QString genre;
    QString comment;
    unsigned int year = 0;
    unsigned int track = 0;
    unsigned int durationMs = 0;
};

class MP_PlayerEngine {
public:
    enum Option {
        MP_OPTION_THUMBNAILS = 0,   // decode a picture of each video while describing it
        MP_OPTION_COVER_ART = 1,    // load embedded cover pictures with the tags
    };

    MP_PlayerEngine();
    virtual ~MP_PlayerEngine();

    // path is NUL-terminated UTF-8. True with the file's tags (texts as found, not trimmed).
    // ID3v1 texts in a Chinese code page (GBK, BIG5) are read in it.
    virtual bool getMetaData(const char *path, MP_MetaData &data);
    // path is NUL-terminated UTF-8. True with kind[0] non-zero for a file with sound and kind[1]
    // non-zero for one with pictures; false for a missing or unreadable file.
    virtual bool getMediaKind(const char *path, unsigned char kind[2]);

    // Sets an option (0 off, 1 on) and returns its previous value.
    int setOption(Option option, int value);
    int option(Option option) const;
    // The caller has finished a batch of queries: the engine may drop what it cached.
    virtual void endOfBatch();

    // Number of queries answered so far (tests).
    int queryCount() const { return m_queries.load(); }
    int batchCount() const { return m_batches.load(); }

private:
    mutable QMutex m_lock;     // TagLib's shared string handlers and file objects
    std::atomic<int> m_options[2];
    std::atomic<int> m_queries{0};
    std::atomic<int> m_batches{0};
};
