#include "Direct3D/Legacy/Shared/TvnShaderConstantDirtyRangeList.h"

#include <algorithm>
#include <cstdint>

const TvnShaderConstantDirtyRangeList::Range& TvnShaderConstantDirtyRangeList::AddRange(unsigned int a, unsigned int b)
{
    unsigned int lo = std::min(a, b);
    unsigned int hi = std::max(a, b);
    // A widened range may reach ranges it skipped earlier in the walk: walk again until nothing merges.
    bool merged = true;
    while (merged)
    {
        merged = false;
        for (auto it = mRanges.begin(); it != mRanges.end();)
        {
            // Overlapping or adjacent; 64-bit sums so that register 0xFFFFFFFF does not wrap.
            if (uint64_t(hi) + 1 >= it->first && lo <= uint64_t(it->last) + 1)
            {
                lo = std::min(lo, it->first);
                hi = std::max(hi, it->last);
                it = mRanges.erase(it);
                merged = true;
            }
            else
                ++it;
        }
    }
    mRanges.push_front({lo, hi});
    return mRanges.front();
}
