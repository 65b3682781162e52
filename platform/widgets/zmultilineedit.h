#pragma once
// ZMultiLineEdit: Qt 2's QMultiLineEdit shape over QPlainTextEdit.
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QRegExp>

class QLabel;

class ZMultiLineEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // With detectLinks, web addresses and phone numbers in the text are underlined and a tap on one
    // is reported with urlClicked or CallNumClicked.
    explicit ZMultiLineEdit(QWidget *parent = nullptr, bool editorMode = false, int lines = 1,
                            const char *name = nullptr, bool detectLinks = false);
    QString text() const { return toPlainText(); }
    void setText(const QString &t) { setPlainText(t); }
    int numLines() const { return document()->blockCount(); }
    QString textLine(int line) const;
    void insertLine(const QString &text, int line = -1);
    void removeLine(int line);
    void setMaxLength(int len) { m_maxLength = len; }
    int maxLength() const { return m_maxLength; }
    bool isEditorMode() const { return m_editorMode; }
    bool detectsLinks() const { return m_detectLinks; }
    // Qt 2's echo modes; the stand-in keeps the mode for its callers and shows the text as it is.
    enum EchoMode { Normal = 0, NoEcho = 1, Password = 2 };
    void setEchoMode(EchoMode m) { m_echoMode = m; }
    EchoMode echoMode() const { return m_echoMode; }

    // The height of a field of one line: one line of text with the document margins and the frame.
    int getLineHeight() const;
    // Text matching the pattern is taken out as it is typed or set ("[\r\n]" keeps the field on one
    // line). The flag is kept for callers.
    void setFilter(const QRegExp &pattern, bool flag = false);
    QRegExp filter() const { return m_filter; }
    // Room kept free before the text (a label drawn over the field's left end sits in it).
    void setIndent(int pixels);
    int indent() const { return m_indent; }
    // A title shown with the field, at position 1 above the text or 2 before its first line.
    enum TitlePosition { TitleTop = 1, TitleLeft = 2 };
    void setTitle(const QString &title);
    QString title() const;
    void setTitlePosition(int position);
    int titlePosition() const { return m_titlePosition; }
    // At most this many lines (0, the default: any number). A line break that would start one
    // more is not taken: with 1, Return and Enter go on to the parent.
    void setMaxLineLength(int lines);
    int maxLineLength() const { return m_maxLines; }

    enum LinkKind { LinkUrl = 1, LinkNumber = 2 };
    struct Link {
        int kind;
        int start;   // in the plain text
        int length;
    };
    // The web addresses and phone numbers of a text, in order, not overlapping.
    static QList<Link> findLinks(const QString &text);
    // The link under a point of the viewport; kind 0 when there is none.
    Link linkAt(const QPoint &viewportPos) const;

signals:
    void urlClicked(QString url);
    void CallNumClicked(QString number);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private slots:
    void slotEnforceMaxLength();
    void slotMarkLinks();
    void slotApplyFilter();

private:
    // Viewport margins for the indent and the title, and the title's place.
    void placeTitle();

    bool m_editorMode;
    bool m_detectLinks = false;
    int m_maxLength = -1;
    int m_indent = 0;
    QLabel *m_title = nullptr;
    int m_titlePosition = TitleTop;
    int m_maxLines = 0;
    EchoMode m_echoMode = Normal;
    QRegExp m_filter;
    bool m_filterFlag = false;
    QList<Link> m_links;
    int m_pressedLink = -1;
    bool m_marking = false;
};
