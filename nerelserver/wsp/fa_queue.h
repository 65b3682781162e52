#pragma once
/* The fetch agent's request queue: one ring of method indexes shared by all users, oldest first.
 * The current slot marks the request being handed to the session manager and follows it while
 * the ring closes up around removals. */
#include <stdint.h>

enum { FA_Q_SIZE = 100 };

typedef struct {
    int16_t slots[FA_Q_SIZE]; /* method indexes, -1 in an empty slot */
    int16_t curr;             /* slot of the request being handed over, -1 none */
    int16_t start, end;       /* oldest and newest slot, both -1 when empty */
} fa_Queue;

void fa_Q_init(fa_Queue *q);
int fa_Q_empty(const fa_Queue *q);
/* Appends (position -1) or inserts at a slot, moving the later entries one slot on. 1 done, 0
 * refused (index -1, or the ring is full). */
int fa_Q_InsertElement(fa_Queue *q, int16_t position, int16_t method);
/* Takes a method index out, closing the gap. 1 done, 0 refused (empty ring, or not in it). */
int fa_Q_RemoveElement(fa_Queue *q, int16_t method);
/* The slot holding the method index, or -1. */
int16_t fa_Q_find(const fa_Queue *q, int16_t method);
