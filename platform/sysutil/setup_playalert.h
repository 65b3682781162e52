#pragma once
// SETUP_PlayAlert: plays one of the phone's alert sounds. The stand-in makes no sound; it records
// each request in the "alert" log ("play TYPE FILE VOLUME", "stop TYPE").
#include <QObject>
#include <QString>

class SETUP_PlayAlert : public QObject {
    Q_OBJECT
public:
    SETUP_PlayAlert(int alertType, const QString &file, int volume, QObject *parent = nullptr,
                    const char *name = nullptr);
    ~SETUP_PlayAlert() override;

    void PlayAlert();
    void StopAlert();
    bool isPlaying() const { return m_playing; }

signals:
    // The alert came to its end by itself.
    void AlertFinished();

private:
    int m_type;
    QString m_file;
    int m_volume;
    bool m_playing = false;
};
