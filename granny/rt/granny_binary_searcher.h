// An incremental binary search: callers probe, compare and narrow until nothing remains.
#pragma once

#include "granny_types.h"

namespace granny
{

struct binary_searcher
{
    int32 Start;
    int32 Count;
};

void InitializeSearch(binary_searcher& searcher, int32 count);
bool SearchRemaining(const binary_searcher& searcher);
int32 GetSearchProbe(const binary_searcher& searcher);
void UpdateLessThan(binary_searcher& searcher, int32 probe);
void UpdateGreaterThan(binary_searcher& searcher, int32 probe);

} // namespace granny
