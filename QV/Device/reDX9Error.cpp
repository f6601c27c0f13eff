/*
 * Builds each Direct3D failure report in one static buffer guarded by a lock: the result's name
 * first, then the formatted message, and the whole text is logged. The last report stays readable
 * through GetLastDX9ErrorText.
 */
#include "reDX9Error.h"

#include "crSync.h"
#include "reLogCategories.h"

#include <dxerr9.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV
{
namespace
{
constexpr size_t kBufferSize = 8192;
char s_pchBuffer[kBufferSize];
YOK::CCriticalSection& ReportLock()
{
    static YOK::CCriticalSection s_crDX9("DX9 error reporting");
    return s_crDX9;
}
} // namespace

void DX9Error(long result, const char* format, ...)
{
    YOK::CCriticalSectionGuard guard(ReportLock());
    // Emptied first, so a zero result leaves only the message in the report.
    s_pchBuffer[0] = 0;
    if (result != 0)
    {
        const char* name = DXGetErrorString9A(HRESULT(result));
        std::snprintf(s_pchBuffer, kBufferSize, "%s\n", name != nullptr ? name : "");
    }
    // The message is appended after the name line and truncated at the buffer's end.
    const size_t used = std::strlen(s_pchBuffer);
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_pchBuffer + used, kBufferSize - used, format, args);
    va_end(args);
    QV_ERROR(DbgCat_DX9, "%s", s_pchBuffer);
}

std::string GetLastDX9ErrorText()
{
    YOK::CCriticalSectionGuard guard(ReportLock());
    return s_pchBuffer;
}

// The result and format are ignored; the same fixed message is logged every time.
void DX9Critical(long, const char*, ...)
{
    QV_CRITICAL(DbgCat_QV, "[[ZEK_1650][You need a supported DX9-compatible video card with a recent driver to play "
                           "this game. Check our web site for a list of supported chipsets.][]]");
}

} // namespace QV
