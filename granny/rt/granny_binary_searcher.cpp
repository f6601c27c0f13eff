/*
 * Narrows the window [Start, Start + Count) around a probe at its middle: with Start 0 and Count 7
 * the probe is 3, and a greater result leaves Start 4 and Count 3.
 */
#include "granny_binary_searcher.h"

namespace granny
{

void InitializeSearch(binary_searcher& searcher, int32 count)
{
    searcher.Start = 0;
    searcher.Count = count > 0 ? count : 0;
}

bool SearchRemaining(const binary_searcher& searcher)
{
    return searcher.Count > 0;
}

int32 GetSearchProbe(const binary_searcher& searcher)
{
    return searcher.Start + searcher.Count / 2;
}

void UpdateLessThan(binary_searcher& searcher, int32 probe)
{
    searcher.Count = probe - searcher.Start;
}

void UpdateGreaterThan(binary_searcher& searcher, int32 probe)
{
    searcher.Count = searcher.Count + searcher.Start - probe - 1;
    searcher.Start = probe + 1;
}

} // namespace granny
