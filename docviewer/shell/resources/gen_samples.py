#!/usr/bin/env python3
"""Writes the viewer's sample files: a web page with a heading, text, a coloured block and a
link to the second page, and a plain-text file."""
import os
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
words = ("The document viewer lays this page out to the width of the window, so the words "
         "wrap from one line to the next. ")
page = f"""<!DOCTYPE html>
<html><head><title>Sample page</title>
<style>
body {{ font-family: sans-serif }}
h1 {{ color: #003399; font-size: 20px }}
.block {{ background: #cc3322; color: #ffffff; padding: 8px; margin: 8px 0 }}
</style></head>
<body>
<h1>Sample page</h1>
<p>{words * 2}</p>
<div class="block">A coloured block</div>
<p>Use the arrow and page keys to move down the page.</p>
<p><a href="notes.txt">Open the notes</a></p>
{''.join(f'<p>Paragraph {i}: {words}</p>' for i in range(1, 13))}
</body></html>
"""
with open(os.path.join(out, "sample.html"), "w", encoding="utf-8") as f:
    f.write(page)
with open(os.path.join(out, "notes.txt"), "w", encoding="utf-8") as f:
    f.write("Notes\n\nThe first line of a plain-text file shows at the top of the page.\n")
    for i in range(1, 41):
        f.write(f"Line {i} of the notes.\n")
