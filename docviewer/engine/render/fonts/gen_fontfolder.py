#!/usr/bin/env python3
"""Writes the viewer's font folder "map": the faces of Debian's fonts-dejavu-core,
fonts-liberation, fonts-droid-fallback and fonts-nanum under [Library], and under [Defaults] what the fourteen
standard PostScript families, the generic CSS families, the interface family "tahoma" and the CJK
character collections of PDF fonts without programs ("Adobe-Japan1" and the like) become.

usage: gen_fontfolder.py OUTPUT_DIR [FONT_ROOT]   (FONT_ROOT defaults to /usr/share/fonts/truetype)
"""
import os
import sys

# (file, family names given to the face, slant word, weight word)
LIBRARY = [
    ("dejavu/DejaVuSans.ttf", "DejaVu Sans", "", ""),
    ("dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans", "", "Bold"),
    ("dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono", "", ""),
    ("dejavu/DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", "", "Bold"),
    ("dejavu/DejaVuSerif.ttf", "DejaVu Serif", "", ""),
    ("dejavu/DejaVuSerif-Bold.ttf", "DejaVu Serif", "", "Bold"),
    ("liberation/LiberationSans-Regular.ttf", "Liberation Sans", "", ""),
    ("liberation/LiberationSans-Bold.ttf", "Liberation Sans", "", "Bold"),
    ("liberation/LiberationSans-Italic.ttf", "Liberation Sans", "Italic", ""),
    ("liberation/LiberationSans-BoldItalic.ttf", "Liberation Sans", "Italic", "Bold"),
    ("liberation/LiberationSerif-Regular.ttf", "Liberation Serif", "", ""),
    ("liberation/LiberationSerif-Bold.ttf", "Liberation Serif", "", "Bold"),
    ("liberation/LiberationSerif-Italic.ttf", "Liberation Serif", "Italic", ""),
    ("liberation/LiberationSerif-BoldItalic.ttf", "Liberation Serif", "Italic", "Bold"),
    ("liberation/LiberationMono-Regular.ttf", "Liberation Mono", "", ""),
    ("liberation/LiberationMono-Bold.ttf", "Liberation Mono", "", "Bold"),
    ("liberation/LiberationMono-Italic.ttf", "Liberation Mono", "Italic", ""),
    ("liberation/LiberationMono-BoldItalic.ttf", "Liberation Mono", "Italic", "Bold"),
    ("droid/DroidSansFallbackFull.ttf", "Droid Sans Fallback", "", ""),
    ("nanum/NanumGothic.ttf", "NanumGothic", "", ""),
    ("nanum/NanumGothicBold.ttf", "NanumGothic", "", "Bold"),
]

# Substitutes are full face names (the name table's full name), so a family keeps its style.
DEFAULTS = [
    ("Courier", "Liberation Mono, DejaVu Sans Mono"),
    ("Courier-Bold", "Liberation Mono Bold, DejaVu Sans Mono Bold"),
    ("Courier-Oblique", "Liberation Mono Italic, DejaVu Sans Mono"),
    ("Courier-BoldOblique", "Liberation Mono Bold Italic, DejaVu Sans Mono Bold"),
    ("Helvetica", "Liberation Sans, DejaVu Sans"),
    ("Helvetica-Bold", "Liberation Sans Bold, DejaVu Sans Bold"),
    ("Helvetica-Oblique", "Liberation Sans Italic, DejaVu Sans"),
    ("Helvetica-BoldOblique", "Liberation Sans Bold Italic, DejaVu Sans Bold"),
    ("Times-Roman", "Liberation Serif, DejaVu Serif"),
    ("Times-Bold", "Liberation Serif Bold, DejaVu Serif Bold"),
    ("Times-Italic", "Liberation Serif Italic, DejaVu Serif"),
    ("Times-BoldItalic", "Liberation Serif Bold Italic, DejaVu Serif Bold"),
    ("Symbol", "DejaVu Sans"),
    ("ZapfDingBats", "DejaVu Sans"),
    ("tahoma", "DejaVu Sans"),
    ("sans-serif", "DejaVu Sans, Liberation Sans"),
    ("serif", "DejaVu Serif, Liberation Serif"),
    ("monospace", "DejaVu Sans Mono, Liberation Mono"),
    ("courier", "Liberation Mono, DejaVu Sans Mono"),
    ("arial", "Liberation Sans, DejaVu Sans"),
    ("helvetica", "Liberation Sans, DejaVu Sans"),
    ("times", "Liberation Serif, DejaVu Serif"),
    ("times new roman", "Liberation Serif, DejaVu Serif"),
    ("courier new", "Liberation Mono, DejaVu Sans Mono"),
    ("verdana", "DejaVu Sans"),
    # Japanese, simplified and traditional Chinese: Droid Sans Fallback has their ideographs and
    # kana. It holds only a handful of Hangul syllables, so Korean goes to NanumGothic, which has all
    # 11,172 of them and Hanja; Droid stays behind it for anything else.
    ("Adobe-Japan1", "Droid Sans Fallback"),
    ("Adobe-GB1", "Droid Sans Fallback"),
    ("Adobe-CNS1", "Droid Sans Fallback"),
    ("Adobe-Korea1", "NanumGothic, Droid Sans Fallback"),
    ("*", "DejaVu Sans"),
]


def main():
    out = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/fonts/truetype"
    os.makedirs(out, exist_ok=True)
    lines = ["# The viewer's font folder, made at build time from the installed Debian fonts.", "[Library]"]
    for rel, family, slant, weight in LIBRARY:
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            continue
        # "file://root" names the file system's own root, wherever the folder itself lives.
        lines.append("%s,%s,,%s,,,file://root%s" % (family, slant, weight, os.path.abspath(path)))
    lines.append("[Defaults]")
    for family, subs in DEFAULTS:
        lines.append("%s:%s" % (family, subs))
    tmp = os.path.join(out, "map.tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, os.path.join(out, "map"))


if __name__ == "__main__":
    main()
