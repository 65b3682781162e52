#pragma once
#include <cstdint>
#include "pal_engine.h"

// The settings store: named sections of UTF-16 values kept in memory and written back to a
// UTF-16 file named after the store ("ZQK" -> "zqk" in the current directory); watchers per
// section and key; the "choices.txt" file that overrides values for one run.

enum {
    CONFIG_NAME_TOO_LONG = 8,
    CONFIG_BAD_ARGUMENT = 16
};

typedef struct Config_Store Config_Store;
// Returns non-zero to be removed.
typedef int (*Config_WatcherFn)(Engine_Context *ctx, void *user);

Config_Store *Config_create(Engine_Context *ctx, const char16_t *name);
int Config_save(Config_Store *store);
void Config_destroy(Engine_Context *ctx, Config_Store *store);

// section null: "default".
int Config_getInt(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                  const char16_t *key, int defaultValue);
char16_t *Config_getString(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                           const char16_t *key, const char16_t *defaultValue);
void Config_setInt(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                   const char16_t *key, int value, int persist);
void Config_setString(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                      const char16_t *key, const char16_t *value, int persist);
int Config_getIntA(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                   const char *key, int defaultValue);
char16_t *Config_getStringA(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                            const char *key, const char16_t *defaultValue);
void Config_setIntA(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                    const char *key, int value, int persist);
void Config_setStringA(Engine_Context *ctx, Config_Store *store, const char16_t *section,
                       const char *key, const char16_t *value, int persist);

int Config_initWatchers(Engine_Context *ctx);
void Config_finalWatchers(Engine_Context *ctx);
int Config_addWatcher(Engine_Context *ctx, const char16_t *section, const char16_t *key,
                      Config_WatcherFn routine, void *user, int callNow);
int Config_removeWatcher(Engine_Context *ctx, const char16_t *section, const char16_t *key,
                         Config_WatcherFn routine, void *user);
void Config_notify(Engine_Context *ctx, const char16_t *section, const char16_t *key);

const char *Pal_getDirectoryEnv(const char *name);
int Choices_loadFromDir(Engine_Context *ctx, Config_Store *store, const char16_t *directory);
