/* The storage choice of the save paths: phone storage or memory card, and the switch offered
 * when the current one is full. */
#include "zovhost.h"

#include "phonepath.h"
#include "qarn_global.h"

#include <QFile>

#include <sys/statfs.h>

namespace {

// Shared by all functions here: the store in use, which ZovPortFreeSpace measures.
int g_choice = ZovStoragePhone;
bool g_switchOffered = false;

int64_t realStatfs(const char *path)
{
    struct statfs st;
    if (statfs(path, &st) != 0)
        return -1;
    // Both factors are widened first, so that a volume with more than 4 GB free does not overflow
    // 32-bit fields. f_bavail leaves out the blocks kept for root.
    return (int64_t)st.f_bavail * (int64_t)st.f_bsize;
}

ZovStatfsFunction g_statfs = realStatfs;

QString storeRoot(int choice)
{
    return choice == ZovStorageCard ? QARN_Global::cardRoot() : Plat_fixedPath("/kelvolocal");
}

// A failed query counts as a full store, and the reserve is held back: with avail at or below
// ZovStorageReserve the result is 0, never negative.
int64_t freeOf(int choice)
{
    const int64_t avail = g_statfs(QFile::encodeName(storeRoot(choice)).constData());
    if (avail < 0)
        return 0;
    return avail > ZovStorageReserve ? avail - ZovStorageReserve : 0;
}

} // namespace

void ZovStorageSetStatfs(ZovStatfsFunction fn) { g_statfs = fn ? fn : realStatfs; }

extern "C" {

int64_t ZovPortFreeSpace(void) { return freeOf(g_choice); }

int ZovStorageCheck(int64_t size)
{
    if (size <= ZovPortFreeSpace() + ZovStorageSlack) {
        g_switchOffered = false;
        return 0;
    }
    if (QARN_Global::instance()->writeProtected())
        return -1;
    // ZovPortFreeSpace reads g_choice, so the choice has to flip before the second test can
    // measure the other store.
    g_choice = g_choice == ZovStorageCard ? ZovStoragePhone : ZovStorageCard;
    if (size <= ZovPortFreeSpace() + ZovStorageSlack) {
        g_switchOffered = true;
        return 0;
    }
    g_switchOffered = false;
    return -1;
}

int ZovStorageSwitchOffered(int *choice)
{
    if (!g_switchOffered)
        return 0;
    if (choice)
        *choice = g_choice;
    return 1;
}

void ZovStorageCancelSwitch(void)
{
    if (!g_switchOffered)
        return;
    // With two stores, a second flip undoes the one in ZovStorageCheck; clearing the flag makes a
    // repeated cancel do nothing.
    g_choice = g_choice == ZovStorageCard ? ZovStoragePhone : ZovStorageCard;
    g_switchOffered = false;
}

void ZovStorageSetChoice(int choice)
{
    if (choice == ZovStoragePhone || choice == ZovStorageCard)
        g_choice = choice;
}

int ZovStorageGetChoice(void) { return g_choice; }

void ZovStorageReset(void)
{
    g_choice = ZovStoragePhone;
    g_switchOffered = false;
}

} // extern "C"
