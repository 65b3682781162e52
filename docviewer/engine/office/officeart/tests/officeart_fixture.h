#pragma once
// Drawing records built byte by byte for the OfficeArt tests: a record is its header (version and
// instance, type, length) and its body.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline void put16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

inline void put32(Bytes &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes rec(uint32_t type, uint32_t instance, const Bytes &body, int version = 0)
{
    Bytes b;
    put16(b, (uint32_t)version | instance << 4);
    put16(b, type);
    put32(b, (uint32_t)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes container(uint32_t type, std::initializer_list<Bytes> children) { return rec(type, 0, cat(children), 15); }

inline Bytes words(std::initializer_list<uint32_t> v)
{
    Bytes b;
    for (uint32_t w : v)
        put32(b, w);
    return b;
}

// A shape record: type, id and flags.
inline Bytes shapeRecord(uint32_t type, uint32_t id, uint32_t flags) { return rec(0xF00A, type, words({id, flags}), 2); }

struct PropEntry {
    uint16_t word;  /* id with its picture and complex bits */
    uint32_t value;
};

// A property table: entries, then the complex data given.
inline Bytes props(std::initializer_list<PropEntry> entries, const Bytes &complex = Bytes())
{
    Bytes b;
    for (const PropEntry &e : entries) {
        put16(b, e.word);
        put32(b, e.value);
    }
    b.insert(b.end(), complex.begin(), complex.end());
    return rec(0xF00B, (uint32_t)entries.size(), b, 3);
}
