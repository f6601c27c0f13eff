#pragma once

#include <cstdint>

// What the command queue keeps of an occlusion query: the visibility slots it spans and the samples counted
// so far. The slots from firstSlot up to endSlot (exclusive) belong to it; endSlot is all ones until it ends.
class CMetalCountingQuery
{
  public:
    virtual ~CMetalCountingQuery() = default;

    virtual void SetDataReady() { ready = true; }

    uint64_t firstSlot = 0;
    uint64_t endSlot = ~uint64_t(0);
    uint64_t total = 0;
    bool ready = false;
};
