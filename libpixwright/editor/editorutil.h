// The editor's helpers around files and memory: free memory, file copy, remove and move done with
// file-system calls (never a shell), and the editor's temporary files, made exclusively inside a
// folder only this user can enter.
#pragma once

#include <QString>

// Free memory in kilobytes from the kernel's memory report, read by key: MemAvailable when the
// kernel gives it, else MemFree + Buffers + Cached; 8192 KB are kept back. An unreadable report
// answers 25165824 (plenty).
int freeMemoryKb();
int freeMemoryKbFrom(const QString &meminfoPath);

// The editor's private temporary folder under the phone root ("/tmp/brunzel", 0700, ours, not a
// link); "" when it cannot be had.
QString editorTempDir();

// A new, empty file in the private temporary folder named base + suffix (+ n) + "." + extension
// of name, created exclusively without following links; "" when all 101 names are taken.
QString uniqueTempName(const QString &name, const QString &suffix);

// An empty file created exclusively beside path, with path's extension, for writing a new version
// that is then renamed over path; "" on failure.
QString tempBesideTarget(const QString &path);

// dst receives a copy of src through a temporary file renamed over it; false on any failure.
bool copyFile(const QString &src, const QString &dst);
// Removes the file (a missing file is no failure).
bool removeFile(const QString &path);
// Renames from over to (same file system); false on failure, both files then as they were.
bool moveFile(const QString &from, const QString &to);
