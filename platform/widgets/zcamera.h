#pragma once
// ZCamera: the phone's camera dialog. exec() answers 1 when a picture was taken; fileName() then
// names the picture file and data() holds its bytes. The desktop stand-in has no camera: a
// scripted answer (UiScript) of 1 "takes" a picture, by default a generated 320x240 JPEG written
// under the phone's picture folder, or the fixture file a test named with setFixture().
#include "zbasedialog.h"

#include <QByteArray>
#include <QString>

class ZCamera : public ZBaseDialog {
    Q_OBJECT
public:
    ZCamera(int function, int mode, QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
            bool fullScreen = false, const QString &text = QString());

    int exec() override;
    QByteArray data() const { return m_data; }
    QString fileName() const { return m_fileName; }
    int function() const { return m_function; }

    // The picture the next shots answer (empty: a generated one); read when a shot is taken.
    static void setFixture(const QString &path);
    // Where generated shots go: "/kelvolocal/MyImages/Camera" under the phone root.
    static QString shotFolder();

protected:
    QString describe() const override;

private:
    bool takePicture();

    int m_function;
    QByteArray m_data;
    QString m_fileName;
};
