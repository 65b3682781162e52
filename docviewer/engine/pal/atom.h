#pragma once
#include <cstddef>
#include <cstdint>

// Names to small ids: a built-in sorted list of 8-bit names (ids 1..n) plus UTF-16 names added
// at run time; case-insensitive lookups over one sorted index. No lock.

typedef struct Atom_Table Atom_Table;

// names: NUL-terminated names one after another, ending with an empty name; not copied.
Atom_Table *Atom_createTable(const char *names);
void Atom_destroyTable(Atom_Table *table);
int Atom_lookup(const Atom_Table *table, const char16_t *name);
int Atom_lookupN(const Atom_Table *table, const char16_t *name, size_t length);
int Atom_add(Atom_Table *table, const char16_t *name, size_t length);
int Atom_addZ(Atom_Table *table, const char16_t *name);
void Atom_getName(const Atom_Table *table, int id, const char **name8, const char16_t **name16,
                  size_t *length);
char16_t *Atom_copyName(const Atom_Table *table, int id);
int Atom_lookupJoined(const Atom_Table *table, const int *ids);
