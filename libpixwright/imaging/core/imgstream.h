/* The engine's byte stream over a file or memory, and the small file, path and text helpers
 * that sit around it. Everything lives on the process heap. */
#ifndef PIXWRIGHT_IMGSTREAM_H
#define PIXWRIGHT_IMGSTREAM_H

#include <stdint.h>

enum {
    IMG_STREAM_FILE = 1,
    IMG_STREAM_MEMORY = 2,
    IMG_STREAM_CHUNK = 16384,   /* data bytes of every chunk a growing memory stream adds */
};

typedef struct ImgStreamChunk ImgStreamChunk;

typedef struct ImgStream {
    void *handle;               /* FILE* for a file stream, current chunk's data for memory */
    int kind;                   /* 1 file, 2 memory; anything else makes every call a no-op */
    int32_t size;               /* memory: bytes in the current chunk (or the fixed buffer) */
    int32_t pos;                /* memory: position inside the current chunk */
    struct ImgStreamChunkList *chunks; /* growing memory stream only */
} ImgStream;

ImgStream *ImgStream_Open(const char *path, uint16_t mode);
ImgStream *ImgStream_OpenWide(const uint16_t *path, uint16_t mode);
ImgStream *ImgStream_OpenMemory(void *buffer, int32_t size);
int ImgStream_Close(ImgStream *s);
int32_t ImgStream_GetSize(ImgStream *s);
int32_t ImgStream_Read(ImgStream *s, void *buffer, int32_t count);
int32_t ImgStream_Write(ImgStream *s, const void *buffer, int32_t count);
int ImgStream_Flush(ImgStream *s);
int ImgStream_Seek(ImgStream *s, int origin, int32_t offset);
int32_t ImgStream_Tell(ImgStream *s);
int32_t ImgStream_Copy(ImgStream *src, ImgStream *dst, int32_t count);

/* A new file created for writing and reading; fails when anything, a link included, already
 * has the name: no stale file is reused and no link is followed. */
ImgStream *ImgStream_CreateExclusive(const char *path);
/* Flushes the stream and asks the file system to put its bytes on the disk; 1 on success. */
int ImgStream_Sync(ImgStream *s);

int ImgFile_Exists(const char *path);
int ImgFile_ExistsWide(const uint16_t *path);
int ImgFile_Copy(const char *dstPath, const char *srcPath);
int ImgFile_Rename(const char *oldPath, const char *newPath);
int ImgFile_RenameSwapped(const char *newPath, const char *oldPath);
int ImgFile_Remove(const char *path);

const char *ImgPath_FindExtension(const char *path);
int ImgPath_Split(int unused, const char *path, char *dir, char *name, char *ext);

int ImgStr_ToWide(const char *src, uint16_t *dst, int32_t size);
int ImgStr_FromWide(const uint16_t *src, char *dst, int32_t size);
int ImgStr_WideToUtf8(const uint16_t *src, char *dst, int32_t size);
int ImgStr_Utf8ToWide(const char *src, uint16_t *dst, int32_t count);
int ImgStr_ToLower(char *text);
int ImgStr_ToUpper(char *text);
int ImgStr_ToLowerWide(uint16_t *text);
int ImgStr_ToUpperWide(uint16_t *text);

#endif
