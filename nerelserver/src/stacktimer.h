#pragma once
/* Clock, local dates and one-shot module timers whose expiries come back to the dispatcher. */
#include <stdint.h>
#include <stddef.h>

enum { DEVICE_TIMER_SLOTS = 5 };
enum { POSIX_TIMER_START = 1, POSIX_TIMER_END = 2, POSIX_TIMER_THREAD_EXIT = 3 };

typedef struct {
    int64_t value;
    int32_t unit; /* DEVICE_TIME_SECONDS or DEVICE_TIME_MS */
} device_Time;
enum { DEVICE_TIME_SECONDS = 0, DEVICE_TIME_MS = 1 };

typedef struct {
    uint8_t hour, minute, second, spare;
    uint8_t day, month;
    uint16_t year;
    uint8_t weekday, dst;
    uint16_t yday;
    uint16_t zero;
} device_Date;

int device_Clk_getTime(device_Time *t);
int device_Clk_makeTime(const device_Date *d, device_Time *t);
int device_Clk_getLocalTime(const device_Time *t, device_Date *d);
int device_Clk_getTimeStamp(char *text, size_t offset);
/* The same, for a given local date (what getTimeStamp uses for the current time). */
int device_Clk_formatTimeStamp(const device_Date *d, char *text, size_t offset);

int device_Clk_startTimer(const device_Time *duration, uint16_t info, int module, int *slot);
int device_Clk_stopTimer(int slot);
int process_timer_timeout(int slot, uint16_t info, int module);
int device_Timer_start(void);
/* Dispatcher side of ADAPT_TIMER_EXPIRED: frees the slot and routes the expiry. */
void device_Timer_expired(int slot);
/* The same for the expiry message as the timer thread posts it: an expiry of a start that has
 * been stopped since (its slot free, or taken by a later start) is dropped. */
void device_Timer_expiryMessage(const void *msg);
/* Posts POSIX_TIMER_THREAD_EXIT and waits for the timer thread to end. */
void device_Timer_stop(void);
int device_Timer_slotInUse(int slot);
