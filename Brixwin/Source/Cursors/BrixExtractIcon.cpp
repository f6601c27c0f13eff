// SHELL32's icon extraction: no file icons on this platform.

#include "Text/BrixNarrowText.h"

#include <shellapi.h>
#include <windows.h>

extern "C"
{
    HICON WINAPI ExtractIconW(HINSTANCE, LPCWSTR, UINT)
    {
        // Returns no icon, whatever the file and index.
        return nullptr;
    }

    HICON WINAPI ExtractIconA(HINSTANCE hInst, LPCSTR pszExeFileName, UINT nIconIndex)
    {
        // A null name becomes an empty string, so ExtractIconW always gets a valid pointer.
        const std::u16string file = pszExeFileName != nullptr ? Brixwin::NarrowToWide(pszExeFileName) : std::u16string();
        return ExtractIconW(hInst, file.c_str(), nIconIndex);
    }

    UINT WINAPI ExtractIconExW(LPCWSTR, int, HICON*, HICON*, UINT)
    {
        // Reports zero icons extracted and leaves both arrays untouched.
        return 0;
    }

    UINT WINAPI ExtractIconExA(LPCSTR lpszFile, int nIconIndex, HICON* phiconLarge, HICON* phiconSmall, UINT nIcons)
    {
        const std::u16string file = lpszFile != nullptr ? Brixwin::NarrowToWide(lpszFile) : std::u16string();
        return ExtractIconExW(file.c_str(), nIconIndex, phiconLarge, phiconSmall, nIcons);
    }
}
