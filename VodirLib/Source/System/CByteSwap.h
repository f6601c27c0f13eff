#pragma once

#include <cstdint>

// Helpers for reading binary structures element by element.
class CByteSwap
{
  public:
    using Step = void* (*)(void* data, int argument);

    // Calls `step` `count` times, each time from where the previous call left; returns (and keeps) the
    // number of bytes consumed.
    static int64_t ApplyTemplate(void* data, Step step, int count, int argument);
    static int64_t GetLastTemplateSize() { return smLastTemplateSize; }

    // Bytes to add to reach the next multiple of `alignment`; 0 for an alignment of 0.
    static unsigned long GetBytesToAlign(const void* pointer, unsigned long alignment);
    // The pointer rounded up to the smaller of the default alignment and `size`; unchanged while the
    // default alignment is 0, so element readers see packed data.
    static void* AlignPointerToSize(void* pointer, long size);

    // Kept for callers that save and restore it; nothing logs because of it.
    static bool SetLogging(bool enabled);
    static bool GetLogging() { return smLoggingEnabled; }

  private:
    static int64_t smLastTemplateSize;
    static bool smLoggingEnabled;
    static long smDefaultAlignment;
};
