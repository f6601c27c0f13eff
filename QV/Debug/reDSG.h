#pragma once

// Debug statistics graphs: named scrolling histories of a value with a screen window, a value range and
// three colours, kept for an on-screen overlay.

#include "crStrID.h"

#include <cstdint>
#include <vector>

namespace QV
{

struct TDSG
{
    YOK::StrID name;
    std::vector<float> history; // ring buffer, one slot per pixel column; NaN where no value was pushed
    float min = -100.0f;
    float max = 100.0f;
    int writeIndex = 0;
    int x = 50;
    int y = 150;
    int width = 600;
    int height = 150;
    uint32_t borderColour = 0x80282828;
    uint32_t graphColour = 0xFFFF00FF;
    uint32_t zeroColour = 0x5A505050;
};

bool DSG_Create(YOK::StrID name);
void DSG_SetValueRange(YOK::StrID name, float min, float max);
void DSG_SetBorderColor(YOK::StrID name, unsigned int argb);
void DSG_SetGraphColor(YOK::StrID name, unsigned int argb);
void DSG_SetZeroColor(YOK::StrID name, unsigned int argb);
void DSG_SetWindow(YOK::StrID name, int x, int y, int width, int height);
// Ignored for a graph without slots (width 0).
void DSG_PushValue(YOK::StrID name, float value);
// Removes the graph and moves the others up to close the gap.
void DSG_Delete(YOK::StrID name);
void DSG_Clear();
void DSG_DeleteAll();
// A copy of the graph's record; false when there is none.
bool DSG_Get(YOK::StrID name, TDSG& out);

} // namespace QV
