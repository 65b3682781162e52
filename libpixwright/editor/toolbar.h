// The row of tools under the picture, rebuilt for each editing mode: zoom, crop and drawing
// buttons in the viewing state, the crop size while cropping, the strength slider of filters and
// adjustments, the quarter turns and mirrors. The manager turns the row's buttons, sliders and
// arrow keys into controller commands, zoom changes and toolbar events for the viewer.
#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

class BZ_ImageEditor_Controller;
class QBoxLayout;
class QComboBox;
class QKeyEvent;
class QLabel;
class QSlider;
class QAbstractButton;
class QToolButton;
class QPopupMenu;
class UTIL_PushButton;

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
    enum { EvFullScreen = 0, EvCrop = 2, EvZoom = 4, EvBorderLeft = 19, EvBorderRight = 20, EvRedEyeDelete = 22,
           EvTextSettings = 23, EvDrawTool = 25 };
    // The drawing settings handed to the engine: the tool, its pen width or border choice, the colour.
    struct DrawingSettings {
        int tool, option;
        QColor colour;
    };

    BZ_ImageEditor_ToolbarManager(BZ_ImageEditor_Controller *controller, QWidget *titleBar, QWidget *container);
    ~BZ_ImageEditor_ToolbarManager() override;

    BZ_ImageEditor_Toolbar *currentRow() const { return m_row; }
    int toolbarHeight() const { return m_height; }
    int drawingTool() const { return m_tool; }
    int toolOption() const { return m_option; }
    QColor colour() const { return m_colour; }
    int colourChannel() const { return m_channel; }
    DrawingSettings drawingSettings() const;
    // The text size of the size box's item and the colour, packed as the text-settings event.
    int textSettings() const;
    // The row height of a state's layout.
    static int heightOfState(int state);

public slots:
    void slotEnterState(int state);
    void slotFileReadOnly(bool editable);
    void slotKeyPressed(QKeyEvent *e);
    void slotExitState(int state);
    void slotSwitchSessionfromViewer();

private slots:
    void slotFullscreenButtonClicked();
    void slotCameraButtonClicked();
    void slotCropButtonClicked();
    // The enhance button's slot; no row shows the button, and it does nothing.
    void slotEnhanceButtonClicked();
    void slotDrawingButtonClicked();
    void slotZoomSelected(int item);
    void slotCropRectChanged(int w, int h);
    void slotSliderChanged(int v);
    void slotZoomChanged(int zoom);
    void slot90CWButtonClicked();
    void slot90CCWButtonClicked();
    void slotFLIPHButtonClicked();
    void slotFLIPVButtonClicked();
    void slotLeftButtonClicked();
    void slotRightButtonClicked();
    void slotRedeyeButtonClicked();
    void slotEnableRedeyeBtn(bool on);
    void slotSizeButtonSelected(int item);
    void slotColorButtonClicked();
    void slotToolMenuSelect(int tool);
    void slotOptionMenuSelect(int option);
    void slotSliderRChanged(int v);
    void slotSliderGChanged(int v);
    void slotSliderBChanged(int v);
    void slotRButtonChanged(bool on);
    void slotGButtonChanged(bool on);
    void slotBButtonChanged(bool on);

signals:
    void sigClicked(int, int);
    void sigToolbarHeightChanged(int);
    void sigSaveCurFile();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int sliderParameter(int state) const;
    void takeSteps(QSlider *slider, int parameter);
    void resetRow();
    QWidget *iconButton(const char *picture, const char *name, void (BZ_ImageEditor_ToolbarManager::*slot)());
    QWidget *zoomBox();
    QLabel *label(const QString &text, int w = 56, int h = 24);
    int command(int c, int value);
    QToolButton *colourButton();
    void paintColourButton(const QColor &c);
    UTIL_PushButton *pictureButton(QPopupMenu **menu, void (BZ_ImageEditor_ToolbarManager::*slot)(int));
    void sendDrawingSettings();
    void sendTextSettings();
    void buildColourRows();
    void selectChannel(int channel, bool on, bool toggleNew);
    void channelButtonChanged(int channel, bool on);
    void colourSliderChanged(int channel, int v);

    BZ_ImageEditor_Toolbar *m_row = nullptr;
    BZ_ImageEditor_Controller *m_controller;
    QWidget *m_container;
    QWidget *m_titleBar;
    QLabel *m_cropW = nullptr, *m_cropH = nullptr;
    QLabel *m_sliderCaption = nullptr, *m_sliderValue = nullptr;
    QSlider *m_slider = nullptr;
    QComboBox *m_zoom = nullptr, *m_textSize = nullptr;
    QToolButton *m_colourButton = nullptr;
    UTIL_PushButton *m_toolButton = nullptr, *m_optionButton = nullptr;
    QPopupMenu *m_toolMenu = nullptr, *m_optionMenu = nullptr;
    QWidget *m_redEyeDelete = nullptr;
    QAbstractButton *m_channelButtons[3] = {};
    QSlider *m_colourSliders[3] = {};
    // The gains last sent from the colour row: a drag reports each position twice (moved, then
    // changed), and the engine redraws the picture for each command.
    int m_sentGains[3] = {-1, -1, -1};
    int m_tool = 3, m_option = 0, m_channel = 3;
    QColor m_colour{255, 0, 0};
    bool m_channelUpdate = false;
    bool m_cameraBusy = false;
    int m_height = 0;
    int m_state = 0;
};
