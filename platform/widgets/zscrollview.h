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
    // With keepInView, the child is one of the content's laid-out rows: the content grows to hold
    // it and its margin on the right, and the view scrolls to it when it takes the focus.
    void addChild(QWidget *child, int x, int y, bool keepInView);
    bool keepsInView(QWidget *child) const;
    // The child is no longer one of the content's rows; it stays where it is until moved or hidden.
    void removeChild(QWidget *child);
    QPoint contentsToViewport(const QPoint &p) const;
    // The content's height follows its shown children (the lowest one's bottom edge).
    void updateContentSize();
    void moveChild(QWidget *child, int x, int y);
    void resizeContents(int w, int h);
    int contentsWidth() const;
    int contentsHeight() const;
    int contentsX() const;
    int contentsY() const;
    void setContentsPos(int x, int y);
    int visibleWidth() const;
    int visibleHeight() const;

public slots:
    // Opens (open 1) or closes (open 0) a vertical gap of size's height below below: every child
    // whose top edge lies lower than below's moves down or up by that much. at is not used: the
    // children to move are found by position.
    void doLayout(QWidget *below, QSize size, QPoint at, int open);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QWidget *m_contents;
    bool m_clipper = true;
};
