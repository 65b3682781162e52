#!/usr/bin/env python3
"""The search's matching rule, written again for the tests: a name matches a text when its
lower-case form, or the lower-case form of its Pinyin spelling (Unihan kMandarin, first reading,
tone marks dropped, u-umlaut as "v"; other characters kept), begins with the text's.

  search_oracle.py UNIHAN_READINGS GEN_SCRIPT_DIR < {"names": [...], "texts": [...]}
  prints {"text": [indexes of the names that match], ...}
"""
import json
import sys

sys.path.insert(0, sys.argv[2])
import gen_pinyin_table  # noqa: E402

table = gen_pinyin_table.readings(sys.argv[1])


def spelling(name):
    return "".join(table.get(ord(c), "") if 0x4E00 <= ord(c) <= 0x9FA5 else c for c in name)


def matches(name, text):
    t = text.lower()
    return name[:len(text)].lower() == t or spelling(name)[:len(text)].lower() == t


query = json.load(sys.stdin)
print(json.dumps({t: [i for i, n in enumerate(query["names"]) if matches(n, t)] for t in query["texts"]}))
