// The row of tools under the picture, rebuilt for each editing mode: zoom, crop and drawing
// buttons in the viewing state, the crop size while cropping, the strength slider of filters and
// adjustments, the quarter turns and mirrors. The manager turns the row's buttons, sliders and
// arrow keys into controller commands, zoom changes and toolbar events for the viewer.
#pragma once

#include <QObject>
#include <QWidget>

class BZ_ImageEditor_Controller;
class QBoxLayout;
class QComboBox;
class QKeyEvent;
class QLabel;
class QSlider;

class BZ_ImageEditor_Toolbar : public QWidget {
public:
    explicit BZ_ImageEditor_Toolbar(QWidget *parent);
    void addToolWidget(QWidget *w);
    void newToolRow();
    void addToolSpacing(int pixels);

private:
    QBoxLayout *m_rows;
    QBoxLayout *m_row;
};

class BZ_ImageEditor_ToolbarManager : public QObject {
    Q_OBJECT
public:
    // Toolbar events sent to the viewer with sigClicked(event, value).
    enum { EvFullScreen = 0, EvCrop = 2, EvZoom = 4 };

    BZ_ImageEditor_ToolbarManager(BZ_ImageEditor_Controller *controller, QWidget *titleBar, QWidget *container);
    ~BZ_ImageEditor_ToolbarManager() override;

    BZ_ImageEditor_Toolbar *currentRow() const { return m_row; }
    int toolbarHeight() const { return m_height; }
    // The row height of a state's layout.
    static int heightOfState(int state);

public slots:
    void slotEnterState(int state);
    void slotFileReadOnly(bool editable);
    void slotKeyPressed(QKeyEvent *e);
    void slotExitState(int state);

private slots:
    void slotFullscreenButtonClicked();
    void slotCropButtonClicked();
    void slotDrawingButtonClicked();
    void slotZoomSelected(int item);
    void slotCropRectChanged(int w, int h);
    void slotSliderChanged(int v);
    void slotZoomChanged(int zoom);
    void slot90CWButtonClicked();
    void slot90CCWButtonClicked();
    void slotFLIPHButtonClicked();
    void slotFLIPVButtonClicked();

signals:
    void sigClicked(int, int);
    void sigToolbarHeightChanged(int);
    void sigSaveCurFile();

private:
    void resetRow();
    QWidget *iconButton(const char *picture, const char *name, void (BZ_ImageEditor_ToolbarManager::*slot)());
    QWidget *zoomBox();
    QLabel *label(const QString &text, int w = 56, int h = 24);
    int command(int c, int value);

    BZ_ImageEditor_Toolbar *m_row = nullptr;
    BZ_ImageEditor_Controller *m_controller;
    QWidget *m_container;
    QWidget *m_titleBar;
    QLabel *m_cropW = nullptr, *m_cropH = nullptr;
    QLabel *m_sliderCaption = nullptr, *m_sliderValue = nullptr;
    QSlider *m_slider = nullptr;
    QComboBox *m_zoom = nullptr;
    int m_height = 0;
    int m_state = 0;
};
