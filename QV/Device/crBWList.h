#pragma once

// A first-fit list of numbered slots: runs of used and free units in address order, covering 0 to total − 1
// without gaps, with no two free runs side by side. Safe to use from several threads.

#include "crSync.h"

#include <cstdint>
#include <list>

namespace QV
{

class BWList
{
  public:
    BWList();
    ~BWList();
    BWList(const BWList&) = delete;
    BWList& operator=(const BWList&) = delete;

    // Appends size units, used or free.
    void Grow(unsigned size, bool used);
    // The first free run that holds size units (the tail first when asked and it fits); false when none does.
    bool Allocate(unsigned size, unsigned& start, bool tryTailFirst = false);
    // Frees the run that begins at start; logs and changes nothing when there is none or it is free.
    void Free(unsigned start);
    void Clear();

    struct Run
    {
        uint32_t size;
        bool used;
    };
    // The runs in address order (tests and diagnostics).
    std::list<Run> GetRuns() const;
    uint32_t GetTotal() const { return m_uTotal; }
    uint32_t GetFree() const { return m_uFree; }
    uint32_t GetAllocated() const { return m_uAllocated; }

  private:
    std::list<Run> m_runs;
    uint32_t m_uTotal = 0;
    uint32_t m_uFree = 0;
    uint32_t m_uAllocated = 0;
    YOK::CCriticalSection m_lock{"BWList"};
};

} // namespace QV
