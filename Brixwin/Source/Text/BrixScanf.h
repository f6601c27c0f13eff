#pragma once

// The scanning engine behind brixwin_sscanf, with the Microsoft C runtime's rules: "l" means 32 bits, "I",
// "I32" and "I64" are size prefixes, there is no "hh", and the result counts assigned fields or is -1 when the
// input ended before anything was assigned.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Brixwin
{
// A NUL-terminated byte string. The NUL is the end of input and never consumed; a byte 0xFF reads as the end
// of input too, but is consumed.
class CWScanfStringSource
{
  public:
    static constexpr int kEnd = -1;

    explicit CWScanfStringSource(const char* text) : mCursor(reinterpret_cast<const unsigned char*>(text)) {}

    int Get()
    {
        const unsigned char c = *mCursor;
        if (c == 0)
            return kEnd;
        ++mCursor;
        return c == 0xFF ? kEnd : c;
    }
    // Only for a byte Get returned.
    void Unget() { --mCursor; }
    bool AtEnd() const { return *mCursor == 0; }
    bool AtFF() const { return *mCursor == 0xFF; }

  private:
    const unsigned char* mCursor;
};

// 1 is the sized-buffer form, which only takes its destination and size and stops.
enum class ScanfVariant : int32_t
{
    Plain = 0,
    Sized = 1,
};

// The destinations, one pointer per assigning conversion.
class ScanfArguments
{
  public:
    explicit ScanfArguments(va_list args);
    // Destinations from an array; past its end they are null, which stops the scan.
    ScanfArguments(void* const* pointers, size_t count);
    ~ScanfArguments();
    ScanfArguments(const ScanfArguments&) = delete;
    ScanfArguments& operator=(const ScanfArguments&) = delete;

    void* Next();
    size_t NextSize();

  private:
    va_list mList;
    bool mHasList = false;
    void* const* mPointers = nullptr;
    size_t mCount = 0;
    size_t mNext = 0;
};

// Returns the number of assigned fields, or -1 when none was assigned and the input is at its end.
template <typename Source>
int32_t BrixScanfHelper(Source& source, const char* format, ScanfVariant variant, ScanfArguments& args);

extern template int32_t BrixScanfHelper<CWScanfStringSource>(CWScanfStringSource&, const char*, ScanfVariant,
                                                             ScanfArguments&);
} // namespace Brixwin
