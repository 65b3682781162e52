#pragma once
/* The stack's file layer (every file under one private file root) and its log writer. */
#include <stdint.h>
#include <stdio.h>
#include <string>

enum { DEVICE_PATH_MAX = 512, DEVICE_FD_NONE = 0xFFFF };

/* BROWSER_FS_ROOT, else KELVO_APP_WRITE_PATH, else the process's private runtime folder. */
std::string device_File_root();
/* A folder only this user can enter (0700, owned by us, not a link), made when missing; "" on failure. */
std::string device_privateRuntimeDir();

int device_File_open(const char *name, const char *mode, uint16_t *fd);
int device_File_close(uint16_t fd);
int device_File_read(void *buf, size_t itemSize, size_t count, uint16_t fd, size_t *items);
int device_File_write(const void *data, size_t itemSize, size_t count, uint16_t fd, size_t *items);
int device_File_seek(uint16_t fd, long offset, int whence);
int device_File_exist(const char *name);
int device_File_size(uint16_t fd, long *size);
int device_File_init(void);

/* Stack log: one stream shared by every channel of the stack. */
std::string device_Log_path();
int device_Log_open(void);
void device_Log_close(void);
void device_Log_message(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void device_Log_flush(void);

/* Credentials never reach a log: header values of Authorization, Proxy-Authorization, Cookie and
 * Set-Cookie, and the user information of a URL, are replaced by "<redacted>". */
std::string device_Log_redactHeaders(const std::string &headerText);
std::string device_Log_redactUrl(const std::string &url);
