#!/usr/bin/env python3
"""An independent WTLS record peer for the tests, written from the WTLS record and key-schedule
rules with hashes and ciphers from the 'cryptography' module (RC5 from wtls_ciphers.py): it makes the records a server sends
and opens the records a client sends.

One request a line on standard input, one answer a line on standard output:
  EXP make  MASTER CRANDOM SRANDOM BULK MAC SEQ TYPE CONTENT   -> record hex
  EXP open  MASTER CRANDOM SRANDOM BULK MAC RECORD             -> content hex, or BADMAC
  0 rsagen BITS                 -> "E N KEY": a fresh RSA key (KEY: the private key, DER, hex)
  0 rsadec KEY CIPHERTEXT       -> the PKCS #1 v1.5 plaintext, hex, or BADPAD
  0 modexp B E M                -> B^E mod M, as many bytes as M
(EXP: keys are refreshed every 2^EXP records; all values hexadecimal except EXP, BULK, MAC, SEQ,
TYPE and BITS)"""
import sys
from cryptography.hazmat.primitives import hashes, hmac

from wtls_ciphers import KEYS, crypt, final_key_iv

MACS = {0: (0, 0), 1: (20, 5), 2: (20, 10), 3: (20, 20), 5: (16, 5), 6: (16, 10), 7: (16, 16)}


def hm(h, key, data):
    m = hmac.HMAC(key, h())
    m.update(data)
    return m.finalize()


def prf(h, secret, label, seed, n):
    ls = label + seed
    a = hm(h, secret, ls)
    out = b""
    while len(out) < n:
        out += hm(h, secret, a + ls)
        a = hm(h, secret, a)
    return out[:n]


def state(master, cr, sr, bulk, mac, seq, label, exp):
    h = hashes.SHA1 if mac <= 4 else hashes.MD5
    secret, size = MACS[mac]
    ivs = 8 if bulk else 0
    point = (seq >> exp) << exp  # keys are refreshed every 2^exp records
    block = prf(h, master, label, point.to_bytes(2, "big") + sr + cr, secret + KEYS[bulk] + ivs)
    mk, key, iv = block[:secret], block[secret:secret + KEYS[bulk]], block[secret + KEYS[bulk]:]
    key, iv = final_key_iv(prf, h, bulk, key, iv, point, cr, sr, label.split(b" ")[0])
    iv = bytearray(iv)
    for i in range(0, len(iv), 2):
        iv[i] ^= seq >> 8
        iv[i + 1] ^= seq & 0xFF
    return h, mk, size, key, bytes(iv)


def mac_of(h, mk, size, seq, tbyte, content):
    if size == 0:
        return b""
    return hm(h, mk, seq.to_bytes(2, "big") + bytes([tbyte]) + len(content).to_bytes(2, "big") + content)[:size]


def other(mode, argv):
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import padding, rsa
    if mode == "rsagen":
        key = rsa.generate_private_key(public_exponent=65537, key_size=int(argv[2]))
        nums = key.public_key().public_numbers()
        n = nums.n.to_bytes((nums.n.bit_length() + 7) // 8, "big")
        der = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
        return "%s %s %s" % (nums.e.to_bytes(3, "big").hex(), n.hex(), der.hex())
    if mode == "rsadec":
        key = serialization.load_der_private_key(bytes.fromhex(argv[2]), None)
        try:
            return key.decrypt(bytes.fromhex(argv[3]), padding.PKCS1v15()).hex()
        except ValueError:
            return "BADPAD"
    b, e, m = (int(x, 16) for x in argv[2:5])
    return pow(b, e, m).to_bytes(len(argv[4]) // 2, "big").hex()


def answer(argv):
    exp, mode = int(argv[0]), argv[1]
    if mode in ("rsagen", "rsadec", "modexp"):
        return other(mode, argv)
    master, cr, sr = (bytes.fromhex(x) for x in argv[2:5])
    bulk, mac = int(argv[5]), int(argv[6])
    if mode == "make":
        seq, ctype, content = int(argv[7]), int(argv[8]), bytes.fromhex(argv[9])
        tbyte = ctype | 0x40 | 0x80 | 0x20
        h, mk, size, key, iv = state(master, cr, sr, bulk, mac, seq, b"server expansion", exp)
        frag = content + mac_of(h, mk, size, seq, tbyte, content)
        if bulk:
            pad = (8 - (len(frag) + 1) % 8) % 8
            frag += bytes([pad]) * (pad + 1)
            frag = crypt(bulk, key, iv, frag, True)
        return (bytes([tbyte]) + seq.to_bytes(2, "big") + len(frag).to_bytes(2, "big") + frag).hex()
    rec = bytes.fromhex(argv[7])
    tbyte, seq = rec[0], int.from_bytes(rec[1:3], "big")
    frag = rec[5:] if tbyte & 0x80 else rec[3:]
    h, mk, size, key, iv = state(master, cr, sr, bulk, mac, seq, b"client expansion", exp)
    if bulk:
        frag = crypt(bulk, key, iv, frag, False)
        frag = frag[:len(frag) - frag[-1] - 1]
    content, got = frag[:len(frag) - size], frag[len(frag) - size:]
    return content.hex() if mac_of(h, mk, size, seq, tbyte, content) == got else "BADMAC"


for line in sys.stdin:
    if line.strip():
        print(answer(line.split()), flush=True)
