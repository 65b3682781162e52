"""The WTLS bulk ciphers for the tests' independent peers: DES and triple DES from the
'cryptography' module, RC5-32 (RFC 2040) written here from the cipher's description and checked
against its published vectors when loaded, and the final keys and IVs of the export suites."""
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

# bulk code -> key material bytes in the key block
KEYS = {0: 0, 1: 5, 2: 7, 3: 16, 4: 5, 5: 8, 6: 24}
# bulk code -> final key bytes of an export suite
EXPORT_KEY = {1: 16, 2: 16, 4: 8}
MASK = 0xFFFFFFFF


def _rotl(v, n):
    n &= 31
    return ((v << n) | (v >> (32 - n))) & MASK


def _rotr(v, n):
    n &= 31
    return ((v >> n) | (v << (32 - n))) & MASK


class RC5:
    """RC5-32 with a 16-byte key and the given number of rounds, one 8-byte block at a time."""

    def __init__(self, key, rounds):
        self.r = rounds
        t = 2 * rounds + 2
        L = list(struct.unpack("<4I", key))
        S = [(0xB7E15163 + i * 0x9E3779B9) & MASK for i in range(t)]
        a = b = i = j = 0
        for _ in range(3 * t):
            a = S[i] = _rotl((S[i] + a + b) & MASK, 3)
            b = L[j] = _rotl((L[j] + a + b) & MASK, a + b)
            i, j = (i + 1) % t, (j + 1) % 4
        self.S = S

    def encrypt(self, block):
        a, b = struct.unpack("<2I", block)
        a, b = (a + self.S[0]) & MASK, (b + self.S[1]) & MASK
        for i in range(1, self.r + 1):
            a = (_rotl(a ^ b, b) + self.S[2 * i]) & MASK
            b = (_rotl(b ^ a, a) + self.S[2 * i + 1]) & MASK
        return struct.pack("<2I", a, b)

    def decrypt(self, block):
        a, b = struct.unpack("<2I", block)
        for i in range(self.r, 0, -1):
            b = _rotr((b - self.S[2 * i + 1]) & MASK, a) ^ a
            a = _rotr((a - self.S[2 * i]) & MASK, b) ^ b
        return struct.pack("<2I", (a - self.S[0]) & MASK, (b - self.S[1]) & MASK)


def _check_rc5():
    # RC5-32/12/16 from the cipher's description: each ciphertext is the next plaintext.
    block = RC5(bytes(16), 12).encrypt(bytes(8))
    assert block == bytes.fromhex("21A5DBEE154B8F6D"), block.hex()
    block = RC5(bytes.fromhex("915F4619BE41B2516355A50110A9CE91"), 12).encrypt(block)
    assert block == bytes.fromhex("F7C013AC5B2B8952"), block.hex()


_check_rc5()


def _rc5_cbc(key, rounds, iv, data, encrypt):
    c, out, prev = RC5(key, rounds), b"", iv
    for i in range(0, len(data), 8):
        blk = data[i:i + 8]
        if encrypt:
            prev = c.encrypt(bytes(x ^ y for x, y in zip(blk, prev)))
            out += prev
        else:
            out += bytes(x ^ y for x, y in zip(c.decrypt(blk), prev))
            prev = blk
    return out


def final_key_iv(prf, h, bulk, key, iv, point, cr, sr, side):
    """The key and IV a record is ciphered with before the sequence number is mixed in: export
    suites derive both again ("server"/"client" write key and IV), the others use the block's."""
    if bulk not in EXPORT_KEY:
        return key, iv
    key = prf(h, key, side + b" write key", cr + sr, EXPORT_KEY[bulk])
    iv = prf(h, b"", side + b" write IV", point.to_bytes(2, "big") + cr + sr, 8)
    return key, iv


def crypt(bulk, key, iv, data, encrypt):
    """CBC over whole blocks with the suite's cipher; NULL passes data through."""
    if bulk == 0:
        return data
    if bulk in (1, 2, 3):
        return _rc5_cbc(key, 16 if bulk == 3 else 12, iv, data, encrypt)
    if bulk in (4, 5):
        key = key * 3  # single DES as three equal keys
    c = Cipher(TripleDES(key), modes.CBC(iv))
    x = c.encryptor() if encrypt else c.decryptor()
    return x.update(data) + x.finalize()
