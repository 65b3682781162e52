#include "emaildotstream.h"

int EMAIL_DotStream::feed(const char *block, int len, QByteArray &out)
{
    int i = 0;
    out.reserve(out.size() + len);
    for (; i < len && m_state != Ended; ++i) {
        const char c = block[i];
        switch (m_state) {
        case LineStart:
            if (c == '.')
                m_state = Dot;
            else {
                out.append(c);
                m_state = c == '\n' ? LineStart : Middle;
            }
            break;
        case Middle:
            out.append(c);
            if (c == '\n')
                m_state = LineStart;
            break;
        case Dot: // the leading dot is dropped: it was either stuffing or the end line
            if (c == '\r')
                m_state = DotCR;
            else if (c == '\n')
                m_state = Ended;
            else {
                out.append(c);
                m_state = Middle;
            }
            break;
        case DotCR:
            if (c == '\n')
                m_state = Ended;
            else {
                out.append('\r');
                out.append(c);
                m_state = c == '\n' ? LineStart : Middle;
            }
            break;
        case Ended:
            break;
        }
    }
    return i;
}

QByteArray EMAIL_DotStream::stuff(const char *data, int len, bool &lineStart)
{
    QByteArray out;
    out.reserve(len + len / 64 + 4);
    for (int i = 0; i < len; ++i) {
        const char c = data[i];
        if (c == '.' && lineStart)
            out.append('.');
        out.append(c);
        lineStart = c == '\n';
    }
    return out;
}
