#pragma once
// ZScrollView: Qt 2's QScrollView shape over QScrollArea: children placed at content coordinates.
#include <QScrollArea>

class ZScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ZScrollView(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    // The widget the children live in (Qt 2 drew children through a clipper widget).
    QWidget *clipper() const { return m_contents; }
    void enableClipper(bool on) { m_clipper = on; }
    bool clipperEnabled() const { return m_clipper; }
    void addChild(QWidget *child, int x = 0, int y = 0);
    void moveChild(QWidget *child, int x, int y);
    void resizeContents(int w, int h);
    int contentsWidth() const;
    int contentsHeight() const;
    int contentsX() const;
    int contentsY() const;
    void setContentsPos(int x, int y);
    int visibleWidth() const;
    int visibleHeight() const;

private:
    QWidget *m_contents;
    bool m_clipper = true;
};
