#pragma once
// MD_ViewDetail: the properties of one animation package (title, type, size, author, provider,
// date) read from its metadata; Back returns to the file list.
#include "zmainwidget.h"

#include <QString>

class QLabel;
class QScrollArea;
class ZPushButton;

class MD_ViewDetail : public ZMainWidget {
    Q_OBJECT
public:
    explicit MD_ViewDetail(QWidget *parent, const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~MD_ViewDetail() override;

    // Shows the package at path; a file that is no package brings the list back instead.
    void showPath(const QString &path);

    // The shown texts, for tests.
    QString titleText() const;
    QString typeText() const;
    QString sizeText() const;
    QString authorText() const;
    QString providerText() const;
    QString dateText() const;

    // The type text of a category code (empty outside 1 to 9) and the size text of a "size" value.
    static QString categoryText(uint32_t code);
    static QString sizeValueText(const QString &size);

public slots:
    void info_quit();

private:
    enum { Type = 0, Size, Author, Provider, Date, Rows };
    static QString text(const char *english);
    void setValue(int row, const QString &value);

    QLabel *m_title = nullptr;
    QLabel *m_caption[Rows] = {};
    QLabel *m_value[Rows] = {};
    QScrollArea *m_scroll = nullptr;
    QWidget *m_parent = nullptr;
    ZPushButton *m_leftKey = nullptr;
    ZPushButton *m_midKey = nullptr;
    ZPushButton *m_rightKey = nullptr;
};
