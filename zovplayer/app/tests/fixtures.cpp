/*
 * Builds test inputs in memory from the inside out: a movie or a MIDI track becomes a byte
 * payload, metadataFor describes that payload in XML, and packageFile puts a header and the UTF-16
 * text in front of it. playablePackage runs the whole path for one title. The payload given to
 * metadataFor must be the one given to packageFile, or the size and digest in the text won't match
 * the bytes behind it.
 */
#include "fixtures.h"

#include <QCryptographicHash>

using namespace zovw;

QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        // Splitting each unit by hand makes the order independent of the host: U+4F60 gives 60 4F.
        // A character outside the basic plane is already two QChars, so it comes out as two units.
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

std::u16string w(const char *ascii)
{
    std::u16string s;
    // The cast through uint8_t stops sign extension where char is signed: '\xe9' becomes 0x00E9,
    // not 0xFFE9.
    for (; *ascii; ++ascii)
        s.push_back(char16_t(uint8_t(*ascii)));
    return s;
}

QString qs(const ZovWChar *units)
{
    if (!units)
        return QString();
    int n = 0;
    while (units[n])
        ++n;
    return QString(reinterpret_cast<const QChar *>(units), n);
}

QString metadataFor(const QString &title, const Bytes &payload, const QString &reference)
{
    const QByteArray data(reinterpret_cast<const char *>(payload.data()), int(payload.size()));
    // Tests for null, not for empty, so a caller can pass "" or a wrong digest and have it written
    // as given.
    const QString ref = reference.isNull()
                            ? QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex())
                            : reference;
    // One arg call fills both places marked %2, so size and curlen agree.
    return QStringLiteral("<animation><title>%1</title><size>%2</size><curlen>%2</curlen>"
                          "<reference>%3</reference><author>tester</author></animation>")
        .arg(title)
        .arg(payload.size())
        .arg(ref);
}

static void le32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

QByteArray packageFile(const QString &metadataXml, const Bytes &payload)
{
    // The byte-order mark is counted in the metadata length: 100 characters from the basic plane
    // take 202 bytes.
    const QByteArray meta = utf16le(QChar(0xFEFF) + metadataXml);
    QByteArray out("ZVP");
    out.append(char(1));
    // Three letters, one byte and five 32-bit fields make the 24 bytes used as the metadata
    // offset. With 202 bytes of metadata and a payload of 50, the fields are 276, 202, 24, 50 and
    // 226.
    le32(out, uint32_t(24 + meta.size() + payload.size()));
    le32(out, uint32_t(meta.size()));
    le32(out, 24);
    le32(out, uint32_t(payload.size()));
    le32(out, uint32_t(24 + meta.size()));
    out.append(meta);
    out.append(reinterpret_cast<const char *>(payload.data()), int(payload.size()));
    return out;
}

Bytes movingSquareMovie(int frames, int widthPx, int heightPx)
{
    Movie movie(widthPx, heightPx, 12 << 8);
    movie.add(setBackground(40, 90, 200));
    Shape square;
    const int red = square.addFill(FillStyle::solid(rgba(230, 30, 30)));
    square.rectangle(0, 0, 60 * 20, 60 * 20, red);
    movie.add(tag(TagDefineShape, square.body(1, 1)));
    for (int f = 0; f < frames; ++f) {
        Place p;
        p.depth = 1;
        // Only the first frame names character 1; later ones set move and change the matrix of
        // what already stands at depth 1. Coordinates are twentieths of a pixel, so frame 2 puts
        // the square at x = 40 pixels.
        p.character = f == 0 ? 1 : 0;
        p.move = f != 0;
        p.hasMatrix = true;
        p.matrix = Matrix::translate((20 + f * 10) * 20, 80 * 20);
        movie.add(placeObject2(p));
        movie.frame();
    }
    return movie.image();
}

// A Standard MIDI File of one track: (note, start tick, end tick) at 96 ticks a quarter note and
// 120 beats a minute, so 96 ticks are half a second.
Bytes midiFile(const std::vector<std::array<int, 3>> &notes, bool drums)
{
    struct Ev { int tick; uint8_t a, b, c; };
    std::vector<Ev> ev;
    const uint8_t ch = drums ? 9 : 0;
    for (const auto &n : notes) {
        ev.push_back({n[1], uint8_t(0x90 | ch), uint8_t(n[0]), 100});
        ev.push_back({n[2], uint8_t(0x80 | ch), uint8_t(n[0]), 0});
    }
    // Stability matters at equal ticks: if one note ends at 96 and the next listed one starts
    // there, the note-off was pushed first and stays first, so a repeated pitch isn't cut off.
    std::stable_sort(ev.begin(), ev.end(), [](const Ev &x, const Ev &y) { return x.tick < y.tick; });
    Bytes trk = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x00};   // tempo, program
    int last = 0;
    for (const Ev &e : ev) {
        int d = e.tick - last;
        last = e.tick;
        // Delta times are variable-length, seven bits a byte with the high bit on all but the
        // last: 200 becomes 81 48, and 0 still gives one byte.
        Bytes v{uint8_t(d & 0x7F)};
        while (d >>= 7)
            v.insert(v.begin(), uint8_t(0x80 | (d & 0x7F)));
        trk.insert(trk.end(), v.begin(), v.end());
        trk.insert(trk.end(), {e.a, e.b, e.c});
    }
    trk.insert(trk.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    // Taken after the end-of-track event is appended, because the chunk length covers it.
    const uint32_t n = uint32_t(trk.size());
    f.insert(f.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    f.insert(f.end(), trk.begin(), trk.end());
    return f;
}

Bytes soundingMovie(const Bytes &audio, bool loop)
{
    Movie movie(240, 266, 12 << 8);
    movie.add(setBackground(40, 90, 200));
    movie.add(backgroundSound(loop ? 1 : 0, audio));
    movie.frame();
    movie.frame();
    return movie.image();
}

QByteArray playablePackage(const QString &title)
{
    const Bytes movie = movingSquareMovie();
    return packageFile(metadataFor(title, movie), movie);
}
