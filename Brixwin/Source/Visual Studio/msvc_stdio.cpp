/*
 * MSVC-style printf, wsprintf and sscanf entry points on the shared formatting and scanning
 * helpers. Narrow output goes through FormatNarrow, which checks buffer and count and formats in
 * the process's multibyte encoding. Wide output goes through FormatWide in UTF-16. The wsprintf
 * forms take no size, so they run as bounded calls with a fixed count.
 */
#include <brixwin_stdio.h>

#include "Text/BrixCodePage.h"
#include "Text/BrixScanf.h"
#include "Text/MSVCStylePrintf.h"

#include <cerrno>
#include <climits>

namespace
{
// The count that wvsprintfA and wvsprintfW hand to the bounded formatters, whose own callers give
// no size; the helper is told that the buffer has this many units.
constexpr size_t kWsprintfSize = 1024;

int FormatNarrow(char* buffer, size_t count, const char* format, va_list args)
{
    // A null buffer is allowed only with count 0, which yields the formatted length without
    // writing anything. A buffer with a count of 0 is ERANGE.
    if (buffer == nullptr && count != 0)
    {
        errno = EINVAL;
        return -1;
    }
    if (buffer != nullptr && count == 0)
    {
        errno = ERANGE;
        return -1;
    }
    Brixwin::VAListMSWrapper arguments(args);
    const int64_t result = Brixwin::MSVCStylePrintfHelper(buffer, count, format, arguments,
                                                          GetBrixMultiByteEncoding());
    // An error, a length beyond int, or a length above count gives -1: with a count of 10, output
    // of 12 characters fails while output of 10 is returned as 10.
    if (result < 0 || result > INT_MAX || (count != 0 && uint64_t(result) > count))
        return -1;
    return int(result);
}

int64_t FormatWide(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    Brixwin::VAListMSWrapper arguments(args);
    return Brixwin::MSVCStylePrintfHelperW(buffer, count, format, arguments, NStringEncoding::UTF16);
}
} // namespace

extern "C" {
int brixwin_vsnprintf(char* buffer, size_t count, const char* format, va_list args)
{
    return FormatNarrow(buffer, count, format, args);
}

int brixwin_snprintf(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatNarrow(buffer, count, format, args);
    va_end(args);
    return result;
}

int sprintf_s(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatNarrow(buffer, count, format, args);
    va_end(args);
    return result;
}

int vodir_vsnwprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    const int64_t result = FormatWide(buffer, count, format, args);
    // As for the narrow form, a length above count is -1, so with a count of 0 any nonempty output
    // is rejected.
    return result < 0 || uint64_t(result) > count || result > INT_MAX ? -1 : int(result);
}

int vodir_snwprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vodir_vsnwprintf_2(buffer, count, format, args);
    va_end(args);
    return result;
}

int vodir_vswprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    const int64_t result = FormatWide(buffer, count, format, args);
    // Only errors and lengths beyond int are rejected here; count is never compared with the
    // length.
    return result < 0 || result > INT_MAX ? -1 : int(result);
}

int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args)
{
    return brixwin_vsnprintf(buffer, kWsprintfSize, format, args);
}

int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args)
{
    return vodir_vsnwprintf_2(buffer, kWsprintfSize, format, args);
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = wvsprintfA(buffer, format, args);
    va_end(args);
    return result;
}

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = wvsprintfW(buffer, format, args);
    va_end(args);
    return result;
}

int brixwin_sscanf(const char* text, const char* format, ...)
{
    if (text == nullptr || format == nullptr)
    {
        errno = EINVAL;
        return -1;
    }
    va_list args;
    va_start(args, format);
    // Both wrappers are built after va_start, and va_end runs only once scanning has finished.
    Brixwin::CWScanfStringSource source(text);
    Brixwin::ScanfArguments arguments(args);
    const int result = Brixwin::BrixScanfHelper(source, format, Brixwin::ScanfVariant::Plain, arguments);
    va_end(args);
    return result;
}
}
