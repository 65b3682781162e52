#pragma once
// UTIL_Slider: the platform's skinned slider. Its four pictures are skin names (UTIL_Skin): the
// handle, the handle while dragged, the groove and the groove while disabled; an empty name falls
// back to the handle or the groove. Values, signals and keys are QSlider's.
#include <QSlider>
#include <QString>

class UTIL_Slider : public QSlider {
    Q_OBJECT
public:
    UTIL_Slider(const QString &handle, const QString &handleDown, const QString &groove, const QString &grooveDisabled,
                Qt::Orientation orientation, int width, int height, QWidget *parent = nullptr);

    QString handleName() const { return m_names[0]; }
    QString grooveName() const { return m_names[2]; }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_names[4];
};
