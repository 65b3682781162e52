#pragma once
// Local files behind "file" URLs: the folder each URL host names, and the system calls the File
// loader needs, interruptible by a stop request.
#include <cstddef>
#include <cstdint>

#include "url.h"

enum {
    LOCALFILE_ERR_OPEN = 780,
    LOCALFILE_ERR_READ = 782,
    LOCALFILE_ERR_WRITE = 783,
    LOCALFILE_ERR_MAP = 784,
    LOCALFILE_ERR_UNMAP = 785,
    LOCALFILE_ERR_STAT = 786,
    LOCALFILE_ERR_SEEK = 788,
    LOCALFILE_ERR_REMOVE = 790,
    LOCALFILE_ERR_RENAME = 791,
    LOCALFILE_ERR_COPY = 792,
    LOCALFILE_ERR_OPEN_STAT = 798,
    LOCALFILE_ERR_NOT_DIR = 799,
    LOCALFILE_ERR_IS_DIR = 800,
    LOCALFILE_ERR_BAD_HOST = 801,
    LOCALFILE_ERR_FREE_SPACE = 842,
    LOCALFILE_ERR_INCOMPLETE = 10,

    LOCALFILE_READ = 1,
    LOCALFILE_APPEND = 2,
    LOCALFILE_CREATE = 4,
    LOCALFILE_DIRECTORY = 8,
    // With a write mode: the file holds private data and is readable by its owner only.
    LOCALFILE_PRIVATE = 0x100
};

typedef struct LocalFile {
    int fd;               /* -1 for a directory */
    void *dir;            /* directory stream, null for a file */
    int64_t position;
    int32_t reserved;
    void *map;            /* whole-file mapping, null until mapped */
    size_t mapLength;
    char16_t *entryName;  /* last directory entry, owned */
} LocalFile;

// The local path of a "file" URL. The decoded path may not climb out of the folder its host names
// (".." segments and NUL characters are refused with 780).
int Url_toLocalPath(const Url *url, char16_t **out, Engine_Context *ctx);
int Url_joinLocalPath(const Url *url, const char *prefix, char16_t **out, Engine_Context *ctx);

int LocalFile_open(Engine_Context *ctx, LocalFile **out, const char16_t *path, int mode);
int LocalFile_close(LocalFile *file);
int LocalFile_read(LocalFile *file, void *buffer, size_t *length);
int LocalFile_write(LocalFile *file, const void *data, size_t length);
int LocalFile_mapWhole(LocalFile *file, const void **address, uint64_t *length);
int LocalFile_unmap(LocalFile *file);
int LocalFile_nextEntry(LocalFile *file, const char16_t **name, Engine_Context *ctx);
int LocalFile_tell(LocalFile *file, int64_t *position);
int LocalFile_seek(LocalFile *file, int64_t position);
int LocalFile_size(LocalFile *file, uint64_t *size);
int LocalFile_modificationTime(LocalFile *file, int64_t *seconds);
int LocalFile_freeSpace(LocalFile *file, uint64_t *bytes);
int LocalFile_makeDirectories(Engine_Context *ctx, const char16_t *path);
int LocalFile_remove(Engine_Context *ctx, const char16_t *path);
int LocalFile_rename(Engine_Context *ctx, const char16_t *from, const char16_t *to);
int LocalFile_copy(Engine_Context *ctx, const char16_t *from, const char16_t *to);

// A new empty file in directory with a name no other caller can predict; its URL comes back.
int UrlLayer_createTempFile(Engine_Context *ctx, const char16_t *directory, const char16_t *prefix, Url **out);

int Pal_strnicmpLower(const char *a, const char *b, size_t n);
