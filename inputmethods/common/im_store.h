// The input methods' stores on disk (learned Pinyin lists, syllable use, the word-completion user
// dictionary, handwriting templates): each is written whole to a temporary file beside it and
// renamed over it. A writer killed between the two leaves its "<store>.tmp.XXXXXX" behind; the
// next save or start of that store removes them.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the store anew through a temporary file, after clearing those of killed writers.
bool IM_Store_write(const QString &path, const QByteArray &data);
// Removes the temporary files that writers of the store left when they were killed; answers
// how many went.
int IM_Store_clearStale(const QString &path);
