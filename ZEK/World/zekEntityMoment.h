#pragma once

// Named instants of a state's animation and the search for the n-th one before or after a time, across the
// loop boundary for looping animations.

#include "crStrID.h"

#include <cstdint>

namespace ZEK
{

struct EntityMoment
{
    YOK::StrID type;
    int32_t time = 0; // raw animation time in ms
    YOK::StrID sound;
};

// The n-th (from 0) moment at or after time (reversed: at or before) whose type is type (any when empty), in
// array order. The result carries the moment's type and, as its time, the distance in ms; index (when not null)
// the moment's position. Without an answer: empty type, time -1, index -1.
EntityMoment IterateMomentList(const EntityMoment* moments, int count, int duration, bool looping, int time,
                               bool reversed, int n, const YOK::StrID& type, int* index);

} // namespace ZEK
