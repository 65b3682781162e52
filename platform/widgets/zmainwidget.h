#pragma once
// ZMainWidget: a program's full-screen window: an optional title bar, the content widget and the
// soft-key bar (CST) at the bottom.
#include <QWidget>

class QVBoxLayout;

class ZMainWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZMainWidget(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ZMainWidget(bool editorMode, QWidget *parent = nullptr, const char *name = nullptr,
                Qt::WindowFlags f = Qt::WindowFlags());

    // With create true a missing widget is made: a ZScrollView for the content, an empty bar for the keys.
    QWidget *getContentWidget(bool create = false);
    QWidget *getCSTWidget(bool create = false);
    QWidget *getTitleBarWidget() const { return m_title; }
    // The widget takes the place of the old one, which is deleted.
    void setContentWidget(QWidget *w);
    void setCSTWidget(QWidget *w);
    void setTitleBarWidget(QWidget *w);
    bool isEditorMode() const { return m_editorMode; }

private:
    void replace(QWidget *&slot, QWidget *w, int index);
    QVBoxLayout *m_layout;
    QWidget *m_title = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_cst = nullptr;
    bool m_editorMode = false;
};
