#pragma once
// ZDirectPixmap: a pixmap in the screen's format (16-bit RGB565) whose bits() an engine draws into
// directly; a widget paints image() to show it.
#include <QImage>

class ZDirectPixmap {
public:
    ZDirectPixmap(int width, int height) : m_image(width, height, QImage::Format_RGB16) { m_image.fill(0); }
    uchar *bits() { return m_image.bits(); }
    const uchar *bits() const { return m_image.constBits(); }
    int bytesPerLine() const { return int(m_image.bytesPerLine()); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    int depth() const { return 16; }
    const QImage &image() const { return m_image; }
    bool isNull() const { return m_image.isNull(); }

private:
    QImage m_image;
};
