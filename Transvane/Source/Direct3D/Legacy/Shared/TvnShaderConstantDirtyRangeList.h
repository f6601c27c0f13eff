#pragma once

#include <cstddef>
#include <list>

// Shader-constant registers written so far, as disjoint inclusive ranges that neither overlap nor touch.
// Newest range first; not sorted.
class TvnShaderConstantDirtyRangeList
{
  public:
    struct Range
    {
        unsigned int first;
        unsigned int last;
        bool operator==(const Range&) const = default;
    };
    using const_iterator = std::list<Range>::const_iterator;

    // Adds the registers from min(a, b) to max(a, b), merging every range it overlaps or touches. Returns the
    // new front entry.
    const Range& AddRange(unsigned int a, unsigned int b);

    size_t GetCount() const { return mRanges.size(); }
    const_iterator begin() const { return mRanges.begin(); }
    const_iterator end() const { return mRanges.end(); }
    void Clear() { mRanges.clear(); }

  private:
    std::list<Range> mRanges;
};
