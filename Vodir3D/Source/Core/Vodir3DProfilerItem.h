#pragma once

#include <cstdint>

// A named value shown by the profiler window, with its formatted text and a tooltip.
class CVodirProfilerItem_Base
{
  public:
    CVodirProfilerItem_Base();
    virtual ~CVodirProfilerItem_Base() = default;
    // Formats `value` into the value text.
    virtual void Evaluate() = 0;
    virtual void Reset() { value = 0; }

    // Copy at most 255 bytes with the terminator; null changes nothing.
    void SetName(const char* text);
    void SetDescription(const char* text);

    char name[256];
    char valueText[256];
    char description[256];
    bool userFlag = true;
    uint64_t value = 0;
};

class CVodirProfilerItem_Int64 : public CVodirProfilerItem_Base
{
  public:
    void Evaluate() override;
};

// Bytes as B, KiB, MiB or GiB with one decimal.
class CVodirProfilerItem_DataSize : public CVodirProfilerItem_Base
{
  public:
    void Evaluate() override;
};
