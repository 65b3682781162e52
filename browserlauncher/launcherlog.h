#pragma once
// The launcher's log lines: the browser vendor's logger with a module prefix and a level.
void Launcher_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void IpcBp_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void KelvoBp_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void SwpManager_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void WmlPush_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void PushDaemon_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void PushRondel_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
