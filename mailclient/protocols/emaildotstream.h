#pragma once
// The dot-stuffed body of a POP3 or SMTP transfer, read in blocks of any size: lines the server
// sent with a doubled leading dot come out with one, and the end line "." is found even when it
// is split across blocks.
#include <QByteArray>

class EMAIL_DotStream {
public:
    // Starts a new body at the beginning of a line.
    void reset() { m_state = LineStart; }
    // Appends the unstuffed bytes of block to out; returns the number of input bytes used. When
    // the end line has been reached, ended() is true and the rest of the block is not used.
    int feed(const char *block, int len, QByteArray &out);
    bool ended() const { return m_state == Ended; }

    // Dot-stuffing for sending: doubles a '.' at the start of a line. lineStart carries over
    // between chunks (true at the start of the text).
    static QByteArray stuff(const char *data, int len, bool &lineStart);

private:
    enum State { LineStart, Middle, Dot, DotCR, Ended };
    State m_state = LineStart;
};
