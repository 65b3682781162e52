#pragma once
// Stand-in for the phone's memory information (UTIL_MemInfo). The allocatable figure is the
// kernel's estimate of available memory; a test may fix it to see the reserve at work.
class UTIL_MemInfo {
public:
    UTIL_MemInfo();
    long long memTotal() const { return m_total; }
    long long mallocable() const { return m_mallocable; }

    // Fixes the allocatable bytes for every later UTIL_MemInfo (negative: back to the kernel's).
    static void setMallocableForTest(long long bytes);
    // Fixes the total bytes likewise (negative: back to the kernel's).
    static void setMemTotalForTest(long long bytes);

private:
    long long m_total;
    long long m_mallocable;
};
