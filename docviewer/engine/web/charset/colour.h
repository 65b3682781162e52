#pragma once
// Colour names shared by CSS and HTML, and the lenient reading of HTML colour attributes. A colour
// is red, green, blue, alpha (red in the lowest byte of the word); alpha is always 255 here.
#include <cstddef>
#include <cstdint>

int Colour_byName(const char16_t *text, size_t length, uint32_t *colour);
void Colour_parseAttribute(const char16_t *text, size_t length, uint32_t *colour);
int Colour_hexByte(const char16_t *two);
int Colour_hexDigit(char16_t c);
size_t Colour_nameCount(void);
