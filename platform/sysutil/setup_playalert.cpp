/*
 * Turns play and stop requests into lines of the "alert" record and keeps the flag behind
 * isPlaying(), which stays set until StopAlert().
 */
#include "setup_playalert.h"

#include "sysutil_record.h"

SETUP_PlayAlert::SETUP_PlayAlert(int alertType, const QString &file, int volume, QObject *parent, const char *name)
    : QObject(parent), m_type(alertType), m_file(file), m_volume(volume)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

SETUP_PlayAlert::~SETUP_PlayAlert() = default;

void SETUP_PlayAlert::PlayAlert()
{
    m_playing = true;
    // A null file name is written as "-", so the line keeps its fields: type 5 at volume 60 gives
    // "play 5 - 60".
    UTIL_recordCall(QStringLiteral("alert"), QStringLiteral("play %1 %2 %3")
                                                  .arg(m_type)
                                                  .arg(m_file.isNull() ? QStringLiteral("-") : m_file)
                                                  .arg(m_volume));
}

void SETUP_PlayAlert::StopAlert()
{
    m_playing = false;
    UTIL_recordCall(QStringLiteral("alert"), QStringLiteral("stop %1").arg(m_type));
}
