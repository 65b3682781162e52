#pragma once
// The shell's screen host: it lends the engine 16-bit screen buffers, collects the rectangles the
// engine reports as changed, and copies them to the display through QDirectPainter, converting
// RGB565 to the display's 18-bit pixels and turning rotated buffers by a quarter.
#include "pal_thread.h"

#include <QRect>
#include <cstdint>

class QWidget;
struct ScreenBuffer;
struct Engine_Context;

// The union of the changes since the last flush.
struct ScreenDirtyArea {
    bool full = false;
    int x0 = 0xffff, y0 = 0xffff, x1 = 0, y1 = 0; /* x1, y1 exclusive */
    // Merges a change (null: unknown, so everything); the area becomes full when it covers the screen.
    void merge(const int32_t *rect, int screenWidth, int screenHeight);
};

// One RGB565 pixel as the three bytes of the display's 18-bit word.
void ScreenOutput_convertPixel(uint16_t p, uint8_t out[3]);
// A whole buffer of width x height turned into display order: rotation 1 a quarter clockwise
// (display (x, y) = buffer (y, W - 1 - x)), 3 a quarter counter-clockwise (display (x, y) =
// buffer (H - 1 - y, x)), anything else copied. dst holds width x height pixels.
void ScreenOutput_rotate(const uint16_t *src, int srcStride, int width, int height, int rotation, uint16_t *dst);
// The copy and input rotations of a descriptor for a hardware type (1 to 6).
void ScreenOutput_rotationsFor(int hardwareType, bool rotated, int *copy, int *input);

class ScreenOutput {
public:
    ScreenOutput(QWidget *widget, bool bothOrientations, bool sharedPointer, bool staging);
    virtual ~ScreenOutput();

    // Registers the descriptors with the engine and allocates the buffers (application thread).
    bool attach(Engine_Context *engine);
    // Copies the changes since the last flush to the display; force copies everything (GUI thread).
    bool update(bool force);
    void setScreenRect(const QRect &r) { m_screenRect = r; }
    bool attached() const { return m_attached; }
    int descriptorCount() const { return m_count; }
    ScreenBuffer *descriptor(int i) const { return i >= 0 && i < m_count ? m_desc[i] : nullptr; }
    bool hasStaging() const { return m_staging != nullptr; }

    // The engine's callbacks.
    static void lockCallback(ScreenBuffer *s, void *user, int code, intptr_t data);
    static void destroyCallback(ScreenBuffer *s, void *user);
    static int32_t requestCallback(ScreenBuffer *s, void *user, int code, intptr_t data);

    // The buffer sets: the active one the engine draws into and the flush reads, and a spare one
    // for a change of size, made beside it and then exchanged with it (swapBuffers, under the
    // paint lock, so no drawing sees half of either). allocBuffers makes the chosen set anew
    // (width x height pixels, an odd width made even; a staging buffer too while staging is on)
    // and answers whether every allocation succeeded; freeBuffers frees the chosen set.
    virtual void swapBuffers();
    virtual bool allocBuffers(int width, int height, bool active);
    virtual void freeBuffers(bool active);
    // The window keeps one size in this program: a change of size changes nothing here.
    virtual void adjustSize(int, int) {}
    // The cell that holds the active buffer's address: descriptors made with the shared pointer
    // are handed it at each lock and read the buffer through it, so an exchange of the sets
    // reaches them without a new lock.
    virtual uint16_t **activeBufferCell() { return &m_active; }
    uint16_t *activeBuffer() const { return m_active; }
    uint16_t *spareBuffer() const { return m_spare; }

private:
    void copyToDisplay(ScreenBuffer *d, const QRect &r);
    QRect bufferToDisplay(ScreenBuffer *d, const QRect &r) const;
    QRect displayToBuffer(ScreenBuffer *d, const QRect &r) const;
    void displayOffset(int *ox, int *oy) const;

    QWidget *m_widget;
    bool m_suspended = false;
    ScreenDirtyArea m_dirty;
    bool m_both;
    bool m_shared;
    bool m_attached = false;
    bool m_switching = false;
    bool m_dirtyPending = false;
    ScreenBuffer *m_current = nullptr;
    int m_screenW = -1, m_screenH = -1;
    QRect m_screenRect;
    Pal_Mutex m_paint;
    Pal_Mutex m_dirtyLock;
    uint16_t *m_active = nullptr;
    uint16_t *m_staging = nullptr;
    uint16_t *m_spare = nullptr;
    uint16_t *m_spareStaging = nullptr;
    bool m_stagingEnabled;
    int m_orientation = 0;
    int m_bytesPerPixel = 3;
    int m_lineStep = 0;
    ScreenBuffer *m_desc[2] = {nullptr, nullptr};
    int m_count = 0;
};
