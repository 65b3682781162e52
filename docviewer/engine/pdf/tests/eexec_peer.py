#!/usr/bin/env python3
"""Eexec sections for the decrypting stream's test, encrypted and decrypted by fontTools.

Usage: eexec_peer.py program.t1 outdir
Writes into outdir:
  real.plain     fontTools' decryption of the program's own eexec section (first 4 bytes dropped)
  real.offset    the offset of that section in the program (after "eexec" and white space)
  text.plain     the plain text the other files hold (5000 bytes of the real section)
  binary.in      the text encrypted, after white space
  hex.in         the same as hexadecimal digits in mixed case, 64 to a line, ended by "mark"
  pfb.in         the binary section behind a PFB segment header
  a85.in         the binary section in ASCII85 with a bad character half-way (a source read error)
"""
import base64
import struct
import sys

from fontTools.misc.eexec import decrypt, encrypt

program, out = sys.argv[1], sys.argv[2]
data = open(program, 'rb').read()
at = data.index(b'eexec') + 5
while data[at] in b'\0\t\n\r ':
    at += 1
plain, _ = decrypt(data[at:], 55665)
open(out + '/real.plain', 'wb').write(plain[4:])
open(out + '/real.offset', 'w').write(str(at))

text = plain[4:5004]
open(out + '/text.plain', 'wb').write(text)
# Four leading bytes whose cipher does not start like hexadecimal, white space or a PFB header.
for seed in range(256):
    cipher, _ = encrypt(bytes([seed, 1, 2, 3]) + text, 55665)
    if not (chr(cipher[0]) in '0123456789abcdefABCDEF' or cipher[0] in b'\0\t\n\r \x80'):
        break
open(out + '/binary.in', 'wb').write(b' \r\n' + cipher)
digits = cipher.hex()
digits = ''.join(c.upper() if i % 3 == 0 else c for i, c in enumerate(digits))
lines = [digits[i:i + 64] for i in range(0, len(digits), 64)]
open(out + '/hex.in', 'wb').write(('\n' + '\r\n'.join(lines) + '\nmark').encode())
open(out + '/pfb.in', 'wb').write(b'\x80\x02' + struct.pack('<I', len(cipher)) + cipher)
a85 = base64.a85encode(cipher)
half = len(a85) // 2 // 5 * 5
open(out + '/a85.in', 'wb').write(a85[:half] + b'{{{{{' + a85[half:] + b'~>')
