#!/usr/bin/env python3
"""Prints tinycss2's tokens of each style sheet in the input file (one hex-encoded UTF-8 sheet a
line) in the canonical one-line form the tokenizer test compares with; sheets end with "END"."""
import sys

import tinycss2


def number(v):
    return "%.2f" % v


def walk(tokens, out):
    for t in tokens:
        k = t.type
        if k in ("whitespace", "comment"):
            continue
        if k == "ident":
            out.append("IDENT " + t.value)
        elif k == "function":
            out.append("FUNC " + t.lower_name)
            walk(t.arguments, out)
            out.append("LIT )")
        elif k == "hash":
            out.append("HASH " + t.value)
        elif k == "string":
            out.append("STR " + t.value)
        elif k == "url":
            out.append("URL " + t.value)
        elif k == "number":
            out.append("NUM " + number(t.value))
        elif k == "percentage":
            out.append("PCT " + number(t.value))
        elif k == "dimension":
            out.append("DIM " + number(t.value) + " " + t.lower_unit)
        elif k == "at-keyword":
            out.append("AT " + t.lower_value)
        elif k == "literal":
            out.append({"<!--": "CDO", "-->": "CDC"}.get(t.value, "LIT " + t.value))
        elif k in ("() block", "[] block", "{} block"):
            out.append("LIT " + k[0])
            walk(t.content, out)
            out.append("LIT " + k[1])
        else:
            out.append("OTHER " + k)


for line in open(sys.argv[1]):
    css = bytes.fromhex(line.strip()).decode("utf-8")
    out = []
    walk(tinycss2.parse_component_value_list(css, skip_comments=True), out)
    for o in out:
        print(o)
    print("END")
