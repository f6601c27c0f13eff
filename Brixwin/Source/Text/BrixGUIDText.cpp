// GUID text, BSTR allocation, debug output and the device's locale name.

#include "Text/BrixCodePage.h"
#include "Visual Studio/msvc_wchar.h"

#include <brixwin_stdio.h>
#include <windows.h>

#include "Strings/CVodirLanguage.h"

#include <NString.h>

#include <cstdlib>
#include <cstring>

namespace Brixwin
{
// Debug output is discarded on the device.
void BrixOutputDebugStringLogger(const NString&, const char*, int)
{
}
} // namespace Brixwin

namespace
{
// Returns the code's length plus its terminator whether or not it writes anything, and writes only
// when size is at least twice that. For a two-unit code, needed is 3: a size of 6 or more gets the
// code, its terminator and a second zero, while a size of 5 or a null name gets nothing written
// and still 3 back.
int GetDefaultLocaleName(LPWSTR name, int size)
{
    const std::u16string code =
        CVodirLanguage::GetISO639LanguageCodeFromISOCode(CVodirLanguage::GetSystemLanguage()).GetUTF16();
    const int needed = int(code.size()) + 1;
    // The name, its terminator and one more zero unit.
    if (name != nullptr && size >= 2 * needed)
    {
        std::memcpy(name, code.c_str(), size_t(needed) * sizeof(WCHAR));
        name[needed] = 0;
    }
    return needed;
}
} // namespace

extern "C" {
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    // The text is 38 units, two braces and four hyphens around 32 hex digits, so it needs 39 with
    // the terminator; a smaller buffer gets 0 and nothing is written.
    if (lpsz == nullptr || cchMax < 39)
        return 0;
    const int written =
        vodir_snwprintf_2(lpsz, size_t(cchMax), u"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                          unsigned(rguid.Data1), unsigned(rguid.Data2), unsigned(rguid.Data3),
                          unsigned(rguid.Data4[0]), unsigned(rguid.Data4[1]), unsigned(rguid.Data4[2]),
                          unsigned(rguid.Data4[3]), unsigned(rguid.Data4[4]), unsigned(rguid.Data4[5]),
                          unsigned(rguid.Data4[6]), unsigned(rguid.Data4[7]));
    // The count includes the terminator, so a full GUID gives 39.
    return written > 0 ? written + 1 : 0;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz)
{
    if (psz == nullptr)
        return nullptr;
    // The copy is a plain malloc block holding only the characters and the terminator; a failed
    // allocation returns null.
    const size_t bytes = (vodir_wcslen_2(psz) + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<BSTR>(std::malloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, psz, bytes);
    return copy;
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    // The text is decoded in whatever narrow encoding is current at this call, then handed to the
    // logger, which drops it.
    if (lpOutputString != nullptr)
        Brixwin::BrixOutputDebugStringLogger(
            NString(lpOutputString, std::strlen(lpOutputString), GetBrixMultiByteEncoding()), __FILE__, __LINE__);
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (lpOutputString != nullptr)
        Brixwin::BrixOutputDebugStringLogger(NString(lpOutputString), __FILE__, __LINE__);
}

int WINAPI GetSystemDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName)
{
    return GetDefaultLocaleName(lpLocaleName, cchLocaleName);
}

int WINAPI GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName)
{
    return GetDefaultLocaleName(lpLocaleName, cchLocaleName);
}
}
