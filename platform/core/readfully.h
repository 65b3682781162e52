#pragma once
// Reading a file's bytes whole, for data a program keeps in memory rather than mapping: a file
// replaced or cut short while it is in use cannot then pull pages from under the program.
#include <cstddef>

// Reads exactly size bytes from fd into buf, going on after short reads and interruptions.
// False when the file ends early or a read fails.
bool Plat_readFully(int fd, void *buf, size_t size);
