#!/usr/bin/env python3
"""Makes short real media files for the media library's tests and reads their tags back.

  make_media.py make SPEC.json    makes every file the spec lists (a JSON list of objects:
                                  path, format mp3|ogg|wav|amr|3gp, optional title/artist/album/
                                  genre, optional "id3": "v2-utf16" (default for mp3), "v2-latin1",
                                  "v1-gbk" (an ID3v1 tag only, texts in GBK) or "none")
  make_media.py info FILE         prints the records of a library info file, one JSON list a line:
                                  number, path, type, artist, album, genre
  make_media.py tags FILE...      prints one JSON object per line: path, title, artist, album, genre
                                  as mutagen reads them (ID3v1 texts decoded as GBK)

Audio is made with sox (and lame for MP3); tags are written and read with mutagen.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import mutagen
from mutagen.id3 import ID3, TALB, TCON, TIT2, TPE1, Encoding
from mutagen.oggvorbis import OggVorbis

_cache = {}


def base_audio(fmt, work):
    if fmt in _cache:
        return _cache[fmt]
    out = os.path.join(work, "base." + fmt)
    if fmt == "mp3":
        wav = base_audio("wav", work)
        subprocess.run(["lame", "--quiet", "-b", "32", wav, out], check=True)
    elif fmt == "amr":
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-t", "amr-nb", out, "synth", "0.2", "sine", "440"],
                       check=True)
    else:
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", out, "synth", "0.2", "sine", "440"], check=True)
    _cache[fmt] = out
    return out


def id3v1_gbk(entry):
    def field(key, n):
        raw = entry.get(key, "").encode("gbk")[:n]
        return raw + b"\0" * (n - len(raw))
    return b"TAG" + field("title", 30) + field("artist", 30) + field("album", 30) + b"2009" + b"\0" * 30 + b"\xff"


def make(spec_path):
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    work = tempfile.mkdtemp(prefix="media-")
    try:
        for entry in spec:
            path, fmt = entry["path"], entry["format"]
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if fmt == "3gp":
                # A container the engine knows by its type alone.
                with open(path, "wb") as f:
                    f.write(struct.pack(">I4s4sI", 20, b"ftyp", b"3gp4", 0) + b"3gp4")
                continue
            shutil.copyfile(base_audio(fmt, work), path)
            tags = {k: entry[k] for k in ("title", "artist", "album", "genre") if k in entry}
            if fmt == "mp3":
                mode = entry.get("id3", "v2-utf16")
                if mode == "v1-gbk":
                    with open(path, "ab") as f:
                        f.write(id3v1_gbk(entry))
                elif mode != "none" and tags:
                    enc = Encoding.UTF16 if mode == "v2-utf16" else Encoding.LATIN1
                    tag = ID3()
                    frames = {"title": TIT2, "artist": TPE1, "album": TALB, "genre": TCON}
                    for key, value in tags.items():
                        tag.add(frames[key](encoding=enc, text=[value]))
                    tag.save(path, v2_version=3)
            elif fmt == "ogg" and tags:
                audio = OggVorbis(path)
                for key, value in tags.items():
                    audio[key] = [value]
                audio.save()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_tags(path):
    out = {"path": path, "title": "", "artist": "", "album": "", "genre": ""}
    if path.lower().endswith(".mp3"):
        with open(path, "rb") as f:
            head = f.read(3)
            f.seek(-128, os.SEEK_END)
            tail = f.read(128)
        if head == b"ID3":
            tag = ID3(path)
            for key, fid in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"), ("genre", "TCON")):
                if fid in tag:
                    out[key] = str(tag[fid].text[0])
        elif tail[:3] == b"TAG":
            for key, start in (("title", 3), ("artist", 33), ("album", 63)):
                out[key] = tail[start:start + 30].rstrip(b"\0 ").decode("gbk")
        return out
    try:
        audio = mutagen.File(path)
    except mutagen.MutagenError:
        audio = None
    if audio is not None and audio.tags is not None:
        for key in ("title", "artist", "album", "genre"):
            if key in audio.tags:
                out[key] = audio.tags[key][0]
    return out


def read_info(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def take(fmt):
        nonlocal pos
        value = struct.unpack_from(fmt, data, pos)
        pos += struct.calcsize(fmt)
        return value[0]

    def string():
        nonlocal pos
        n = take(">I")
        if n == 0xFFFFFFFF:
            return None
        text = data[pos:pos + n].decode("utf-16-be")
        pos += n
        return text

    count = take(">h")
    for _ in range(max(count, 0)):
        number = take(">h")
        p = string()
        kind = take(">b")
        print(json.dumps([number, p, kind, string(), string(), string()], ensure_ascii=False))


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "info":
        read_info(sys.argv[2])
    elif sys.argv[1] == "tags":
        for p in sys.argv[2:]:
            print(json.dumps(read_tags(p), ensure_ascii=False))
    else:
        sys.exit("unknown command")


if __name__ == "__main__":
    main()
