/* Two pool-allocated containers of pointers that own their elements through a release callback:
 * the bounded undo stack with its redo tail, and the growable pointer list. */
#ifndef PIXWRIGHT_IMGUNDO_H
#define PIXWRIGHT_IMGUNDO_H

#include "imgpool.h"

typedef void (*ImgReleaseFn)(ImgPool *pool, void *record);

typedef struct ImgUndoStack {
    void **records;             /* capacity entries; at and above top: the redo tail */
    int32_t capacity;
    int32_t top;                /* entries below the top; 0 = empty */
    ImgReleaseFn release;
    ImgPool *pool;
} ImgUndoStack;

typedef struct ImgPtrList {
    void **items;
    int32_t capacity;
    int32_t step;
    int32_t count;
    ImgReleaseFn release;
    ImgPool *pool;
} ImgPtrList;

ImgUndoStack *ImgUndoStack_Create(int32_t capacity, ImgReleaseFn release, ImgPool *pool);
void ImgUndoStack_Clear(ImgUndoStack *s);
ImgResult ImgUndoStack_Destroy(ImgUndoStack *s);
ImgResult ImgUndoStack_Push(ImgUndoStack *s, void *record);
void *ImgUndoStack_Pop(ImgUndoStack *s);
void *ImgUndoStack_Redo(ImgUndoStack *s);
ImgResult ImgUndoStack_SetPending(ImgUndoStack *s, void *record);
int ImgUndoStack_CanUndo(const ImgUndoStack *s);
int ImgUndoStack_CanRedo(const ImgUndoStack *s);

ImgResult ImgPtrList_Create(int32_t capacity, int32_t step, ImgReleaseFn release, ImgPtrList **out, ImgPool *pool);
ImgResult ImgPtrList_Append(ImgPtrList *l, void *item);
ImgResult ImgPtrList_RemoveLast(ImgPtrList *l);
void ImgPtrList_Clear(ImgPtrList *l);
void ImgPtrList_Destroy(ImgPtrList *l);
int32_t ImgPtrList_Count(const ImgPtrList *l);
void *ImgPtrList_At(const ImgPtrList *l, int32_t index);
ImgResult ImgPtrList_Replace(ImgPtrList *l, int32_t index, void *item);

#endif
