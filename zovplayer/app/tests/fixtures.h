#pragma once
// Fixtures for the player's tests: metadata documents, packages and animations built in the
// test, so each test shows what its file holds.
#include "zovwriter.h"
#include "zovxml.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// UTF-16 little-endian bytes of a text (no byte-order mark unless the text starts with one).
QByteArray utf16le(const QString &text);
// A zero-terminated UTF-16 string for keys and comparisons.
std::u16string w(const char *ascii);
inline const ZovWChar *wc(const std::u16string &s) { return reinterpret_cast<const ZovWChar *>(s.c_str()); }
QString qs(const ZovWChar *units);

// The metadata of a playable package: title, sizes and the payload's SHA-1 "reference".
QString metadataFor(const QString &title, const zovw::Bytes &payload, const QString &reference = QString());
// A whole ".zov" file: header, metadata block (the document's UTF-16 text) and payload.
QByteArray packageFile(const QString &metadataXml, const zovw::Bytes &payload);
// A small movie: a coloured background and a red square that moves right each frame.
zovw::Bytes movingSquareMovie(int frames = 12, int widthPx = 240, int heightPx = 266);
// A Standard MIDI File of one track: (note, start tick, end tick) at 96 ticks a quarter note and
// 120 beats a minute, so 96 ticks are half a second; drums on the drum channel.
zovw::Bytes midiFile(const std::vector<std::array<int, 3>> &notes, bool drums = false);
// A two-frame movie whose first frame carries audio as its background sound.
zovw::Bytes soundingMovie(const zovw::Bytes &audio, bool loop);
// A package playing movingSquareMovie, with a correct reference.
QByteArray playablePackage(const QString &title = QStringLiteral("square"));
