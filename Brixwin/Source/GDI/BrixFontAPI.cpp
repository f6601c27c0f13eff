// GDI32 fonts: creation, metrics, extents, glyph bitmaps and font registration.

#include "Files/CBrixDrive.h"
#include "GDI/CHDeviceContext.h"
#include "GDI/CHFont.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"

#include "Fonts/CVodirFont.h"
#include "VFS/VFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace BrixFontAPI
{
// Maps each path given to AddFontResourceA to the handle its registration returned, so
// RemoveFontResourceA can find it by the same string. Adding one path twice replaces the stored
// handle.
std::map<std::string, void*>& FontContainerMap()
{
    static std::map<std::string, void*> sFontMap;
    return sFontMap;
}

// Zero-fills the whole array and then writes at most LF_FACESIZE - 1 units, so the name is always
// terminated; a 40-unit name keeps its first 31.
void CopyFace(WCHAR* target, const std::u16string& face)
{
    const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::fill(target, target + LF_FACESIZE, WCHAR(0));
    std::copy(face.begin(), face.begin() + ptrdiff_t(n), target);
}

// The new CHFont leaves this function only as its handle.
HFONT MakeFont(const LOGFONTW& font)
{
    return static_cast<HFONT>((new CHFont(&font))->AsHandle());
}

// The framework font of a DC's font; null for a dead DC or a font without one.
CHFont* FontOfLiveDC(HDC hdc)
{
    if (CHDeviceContext::FromHandle(hdc) == nullptr)
        return nullptr;
    CHFont* font = Brixwin::GetDCFont(hdc);
    return font != nullptr && font->GetVodirFont() != nullptr ? font : nullptr;
}

// Unlike the drawing helpers, a zero or negative count gives an empty string here; -1 does not
// mean a terminated string.
std::u16string Counted(LPCWSTR text, int count)
{
    if (text == nullptr || count <= 0)
        return {};
    return std::u16string(text, size_t(count));
}

// Same count rule, with count taken in narrow bytes before the conversion to UTF-16.
std::u16string CountedNarrow(LPCSTR text, int count)
{
    if (text == nullptr || count <= 0)
        return {};
    return Brixwin::NarrowToString(text, size_t(count)).GetUTF16();
}

// Converts one UTF-16 unit to the narrow encoding and keeps only its first byte, giving 0 when the
// conversion yields nothing.
BYTE FirstNarrowByte(WCHAR ch)
{
    const WCHAR text[2] = {ch, 0};
    const std::string narrow = Brixwin::WideToNarrow(text);
    return narrow.empty() ? 0 : BYTE(narrow[0]);
}

// Shared by GetTextExtentExPointA/W; the DC's font fills in one running extent per UTF-16 unit,
// plus the total size.
BOOL ExtentOf(HDC hdc, const std::u16string& text, int maxExtent, LPINT fit, LPINT dx, LPSIZE size)
{
    CHFont* font = Brixwin::GetDCFont(hdc);
    if (font == nullptr)
        return FALSE;
    std::vector<int> partial(text.size());
    font->GetTextExtents(text, partial.data(), size);
    if (dx != nullptr)
        std::copy(partial.begin(), partial.end(), dx);
    if (fit != nullptr)
    {
        // The characters whose running extent stays within the limit.
        int count = 0;
        // Only a leading run counts, and the first unit past the limit stops the count: running
        // extents 7, 14 and 21 with a limit of 15 give a fit of 2.
        while (size_t(count) < partial.size() && partial[size_t(count)] <= maxExtent)
            ++count;
        *fit = count;
    }
    return TRUE;
}
} // namespace BrixFontAPI

using namespace BrixFontAPI;

extern "C"
{
    HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf)
    {
        if (lplf == nullptr)
            return nullptr;
        return MakeFont(*lplf);
    }

    HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf)
    {
        if (lplf == nullptr)
            return nullptr;
        LOGFONTW font{};
        // LOGFONTA and LOGFONTW share the same layout up to the face name, so one copy moves every
        // numeric field.
        std::memcpy(&font, lplf, offsetof(LOGFONTA, lfFaceName));
        // One byte longer than the field and zeroed, so a face name that fills all 32 bytes still
        // gets a terminator before conversion.
        char face[LF_FACESIZE + 1] = {};
        std::memcpy(face, lplf->lfFaceName, LF_FACESIZE);
        CopyFace(font.lfFaceName, Brixwin::NarrowToWide(face));
        return MakeFont(font);
    }

    HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                             DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                             DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName)
    {
        LOGFONTW font{};
        font.lfHeight = cHeight;
        font.lfWidth = cWidth;
        font.lfEscapement = cEscapement;
        font.lfOrientation = cOrientation;
        font.lfWeight = cWeight;
        font.lfItalic = BYTE(bItalic);
        font.lfUnderline = BYTE(bUnderline);
        font.lfStrikeOut = BYTE(bStrikeOut);
        font.lfCharSet = BYTE(iCharSet);
        font.lfOutPrecision = BYTE(iOutPrecision);
        font.lfClipPrecision = BYTE(iClipPrecision);
        font.lfQuality = BYTE(iQuality);
        font.lfPitchAndFamily = BYTE(iPitchAndFamily);
        // With no face name, the field stays all zeros from the initialiser.
        if (pszFaceName != nullptr)
            CopyFace(font.lfFaceName, std::u16string(pszFaceName, Brixwin::WideLength(pszFaceName)));
        return MakeFont(font);
    }

    HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                             DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                             DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName)
    {
        // The converted name lives in face for the whole CreateFontW call that reads it.
        const std::u16string face = Brixwin::NarrowToWide(pszFaceName);
        return CreateFontW(cHeight, cWidth, cEscapement, cOrientation, cWeight, bItalic, bUnderline, bStrikeOut,
                           iCharSet, iOutPrecision, iClipPrecision, iQuality, iPitchAndFamily, face.c_str());
    }

    // Reports exactly one family to the callback: the requested face name, with zeroed metrics and
    // font type 0. It returns whatever the callback returns.
    int WINAPI EnumFontFamiliesExW(HDC, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam, DWORD)
    {
        if (lpProc == nullptr)
            return 0;
        LOGFONTW font{};
        if (lpLogfont != nullptr)
            std::memcpy(font.lfFaceName, lpLogfont->lfFaceName, sizeof font.lfFaceName);
        // Forces termination even if the caller's name used all LF_FACESIZE units.
        font.lfFaceName[LF_FACESIZE - 1] = 0;
        const TEXTMETRICW metrics{};
        return lpProc(&font, &metrics, 0, lParam);
    }

    int WINAPI EnumFontFamiliesA(HDC, LPCSTR lpLogfont, FONTENUMPROCA lpProc, LPARAM lParam)
    {
        if (lpProc == nullptr)
            return 0;
        LOGFONTA font{};
        if (lpLogfont != nullptr)
            std::strncpy(font.lfFaceName, lpLogfont, LF_FACESIZE - 1);
        const TEXTMETRICA metrics{};
        return lpProc(&font, &metrics, 0, lParam);
    }

    int WINAPI EnumFontFamiliesExA(HDC, LPLOGFONTA, FONTENUMPROCA, LPARAM, DWORD)
    {
        return 0;
    }

    int WINAPI AddFontResourceExA(LPCSTR, DWORD, void*)
    {
        return 0;
    }

    int WINAPI AddFontResourceA(LPCSTR path)
    {
        if (path == nullptr)
            return FALSE;
        // The path is resolved through the virtual drive, and the whole file is read and
        // registered; any failure returns FALSE.
        const VFile file = CBrixDrive::TranslateToFile(path);
        if (!file.Exists())
            return FALSE;
        void* handle = CVodirFont::RegisterFont(VFile::GetFileData(file));
        if (handle == nullptr)
            return FALSE;
        FontContainerMap()[path] = handle;
        return TRUE;
    }

    BOOL WINAPI RemoveFontResourceA(LPCSTR path)
    {
        if (path == nullptr)
            return FALSE;
        auto found = FontContainerMap().find(path);
        if (found == FontContainerMap().end())
            return FALSE;
        CVodirFont::UnregisterFont(found->second);
        return TRUE;
    }

    HANDLE WINAPI AddFontMemResourceEx(void* pFileView, DWORD cjSize, void*, DWORD* pNumFonts)
    {
        if (pNumFonts != nullptr)
            *pNumFonts = 1;
        if (pFileView == nullptr || cjSize == 0)
            return nullptr;
        // The caller's view is wrapped in NData with its size. The registration handle that comes
        // back is also the HANDLE later passed to RemoveFontMemResourceEx.
        return static_cast<HANDLE>(CVodirFont::RegisterFont(NData(cjSize, pFileView)));
    }

    BOOL WINAPI RemoveFontMemResourceEx(HANDLE h)
    {
        CVodirFont::UnregisterFont(h);
        return TRUE;
    }

    // Fills lpBuffer with one width per code from iFirst to iLast inclusive, so it must hold iLast
    // - iFirst + 1 ints. Each width is the glyph's bounds width truncated toward zero, so 7.8
    // becomes 7.
    BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer)
    {
        if (iLast < iFirst || lpBuffer == nullptr)
            return FALSE;
        CHFont* font = FontOfLiveDC(hdc);
        if (font == nullptr)
            return FALSE;
        for (UINT c = iFirst; c <= iLast; ++c)
        {
            const char32_t code = char32_t(c);
            KTextInfo info;
            font->GetVodirFont()->GetTextInfo(NString(std::u32string(1, code)), info, kKTextInfoBounds);
            lpBuffer[c - iFirst] = int(std::trunc(info.bounds.size.width));
            // Without this stop, ++c would wrap from 0xFFFFFFFF to 0, and c <= iLast would never
            // become false.
            if (c == 0xFFFFFFFFu)
                break;
        }
        return TRUE;
    }

    BOOL WINAPI GetCharWidthA(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer)
    {
        // Narrow codes are measured as if they were Unicode code points, with no code-page
        // conversion.
        return GetCharWidthW(hdc, iFirst, iLast, lpBuffer);
    }

    BOOL WINAPI GetCharWidth32A(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer)
    {
        return GetCharWidthW(hdc, iFirst, iLast, lpBuffer);
    }

    BOOL WINAPI GetCharABCWidthsA(HDC, UINT, UINT, ABC*)
    {
        return 0;
    }

    BOOL WINAPI GetCharABCWidthsW(HDC, UINT, UINT, ABC*)
    {
        return 0;
    }

    BOOL WINAPI GetCharABCWidthsFloatA(HDC, UINT, UINT, ABCFLOAT*)
    {
        return 0;
    }

    BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm)
    {
        CHFont* font = Brixwin::GetDCFont(hdc);
        if (font == nullptr || lptm == nullptr)
            return FALSE;
        font->GetMetrics(*lptm);
        // The reported character range is always 0x20 to 0xFF, whatever GetMetrics filled in.
        lptm->tmFirstChar = 0x20;
        lptm->tmLastChar = 0xFF;
        return TRUE;
    }

    BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm)
    {
        TEXTMETRICW wide{};
        if (lptm == nullptr || !GetTextMetricsW(hdc, &wide))
            return FALSE;
        // TEXTMETRICA and TEXTMETRICW match up to tmFirstChar, so the LONG fields copy as one
        // block. The character fields after it differ in width and are converted one by one.
        std::memcpy(lptm, &wide, offsetof(TEXTMETRICA, tmFirstChar));
        // Each character goes through the narrow encoding and keeps its first byte; a character
        // with no narrow form becomes 0.
        lptm->tmFirstChar = FirstNarrowByte(wide.tmFirstChar);
        lptm->tmLastChar = FirstNarrowByte(wide.tmLastChar);
        lptm->tmDefaultChar = FirstNarrowByte(wide.tmDefaultChar);
        lptm->tmBreakChar = FirstNarrowByte(wide.tmBreakChar);
        lptm->tmItalic = wide.tmItalic;
        lptm->tmUnderlined = wide.tmUnderlined;
        lptm->tmStruckOut = wide.tmStruckOut;
        lptm->tmPitchAndFamily = wide.tmPitchAndFamily;
        lptm->tmCharSet = wide.tmCharSet;
        return TRUE;
    }

    BOOL WINAPI GetTextExtentPointA(HDC, LPCSTR, int, LPSIZE)
    {
        return 0;
    }

    BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl)
    {
        CHFont* font = Brixwin::GetDCFont(hdc);
        if (font == nullptr)
            return FALSE;
        // A null string, or a count of zero or less, is measured as empty text.
        font->GetTextExtents(Counted(lpString, c), nullptr, psizl);
        return TRUE;
    }

    BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl)
    {
        const std::u16string text = CountedNarrow(lpString, c);
        // The count passed on is in UTF-16 units after conversion, not the caller's byte count.
        return GetTextExtentPoint32W(hdc, text.c_str(), int(text.size()), psizl);
    }

    BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                      LPINT lpnDx, LPSIZE lpSize)
    {
        return ExtentOf(hdc, Counted(lpszString, cchString), nMaxExtent, lpnFit, lpnDx, lpSize);
    }

    BOOL WINAPI GetTextExtentExPointA(HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                      LPINT lpnDx, LPSIZE lpSize)
    {
        return ExtentOf(hdc, CountedNarrow(lpszString, cchString), nMaxExtent, lpnFit, lpnDx, lpSize);
    }

    int WINAPI GetTextFaceA(HDC, int, LPSTR)
    {
        return 0;
    }

    int WINAPI GetTextFaceW(HDC, int, LPWSTR)
    {
        return 0;
    }

    DWORD WINAPI GetKerningPairsA(HDC, DWORD, KERNINGPAIR*)
    {
        return 0;
    }

    DWORD WINAPI GetKerningPairsW(HDC, DWORD, KERNINGPAIR*)
    {
        return 0;
    }

    UINT WINAPI GetOutlineTextMetricsW(HDC, UINT, void*)
    {
        return 0;
    }

    DWORD WINAPI GetGlyphOutlineA(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*)
    {
        return GDI_ERROR;
    }

    DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer,
                                  LPVOID pvBuffer, const MAT2*)
    {
        // GGO_NATIVE gets a zero-byte outline; any format other than metrics and the four bitmap
        // kinds fails.
        if (fuFormat == GGO_NATIVE)
            return 0;
        if (fuFormat != GGO_METRICS && fuFormat != GGO_BITMAP && fuFormat != GGO_GRAY2_BITMAP &&
            fuFormat != GGO_GRAY4_BITMAP && fuFormat != GGO_GRAY8_BITMAP)
            return GDI_ERROR;
        CHFont* font = Brixwin::GetDCFont(hdc);
        if (font == nullptr || font->GetVodirFont() == nullptr)
            return GDI_ERROR;
        CVodirFont* vodir = font->GetVodirFont();
        // Bitmap rendering takes only the low 16 bits of the code, while the bounds below are
        // measured for the full code point.
        const char16_t unit = char16_t(uChar & 0xFFFF);
        KTextInfo info;
        vodir->GetTextInfo(NString(std::u32string(1, char32_t(uChar))), info, kKTextInfoBounds | kKTextInfoAdvances);
        TEXTMETRICW metrics{};
        font->GetMetrics(metrics);

        GLYPHMETRICS gm{};
        // Starting from the caller's structure leaves any field not set below as the caller had
        // it.
        if (lpgm != nullptr)
            gm = *lpgm;
        const NRectangleT<float>& b = info.bounds;
        gm.gmBlackBoxX = UINT(std::max(0L, std::lround(b.size.width)));
        gm.gmBlackBoxY = UINT(std::max(0.0f, std::ceil(b.size.height)));
        gm.gmptGlyphOrigin.x = LONG(std::lround(b.origin.x));
        // The bounds height plus the bounds origin's y gives the top of the box, capped at the
        // font's ascent.
        gm.gmptGlyphOrigin.y = std::min(LONG(std::ceil(b.size.height)) + LONG(std::lround(b.origin.y)),
                                        metrics.tmAscent);
        if (!info.advances.empty())
        {
            gm.gmCellIncX = short(std::lround(info.advances[0].width));
            gm.gmCellIncY = short(std::lround(info.advances[0].height));
        }
        if (lpgm != nullptr)
            *lpgm = gm;
        if (fuFormat == GGO_METRICS)
            return 0;

        // Grey rows use one byte per pixel, rounded up to four bytes. Mono rows use one bit per
        // pixel, rounded to whole bytes and then to four. A black box 10 wide gives a grey pitch
        // of 12 and a mono pitch of 4.
        const uint64_t greyPitch = (uint64_t(gm.gmBlackBoxX) + 3) & ~uint64_t(3);
        const uint64_t pitch = fuFormat == GGO_BITMAP ? ((uint64_t(gm.gmBlackBoxX) + 7) / 8 + 3) & ~uint64_t(3)
                                                      : greyPitch;
        const uint64_t required = pitch * gm.gmBlackBoxY;
        // Keeps the size below GDI_ERROR (0xFFFFFFFF), so a returned size can't be mistaken for
        // failure.
        if (required > 0xFFFFFFF0u)
            return GDI_ERROR;
        // A null or short buffer makes this a size query that returns the bytes needed; an empty
        // glyph returns 0 without rendering.
        if (pvBuffer == nullptr || cjBuffer < required || required == 0)
            return DWORD(required);

        // The top coverage value for each grey format is 4 for GRAY2, 16 for GRAY4 and 64 for
        // GRAY8; mono also uses 64, since only zero versus non-zero matters there. The value goes
        // in as the colour's alpha, scaled from a byte.
        const float level = fuFormat == GGO_GRAY2_BITMAP ? 4.0f : fuFormat == GGO_GRAY4_BITMAP ? 16.0f : 64.0f;
        // Coverage is always rendered at the grey pitch, one byte per pixel, even for mono output.
        std::vector<uint8_t> coverage(size_t(greyPitch * gm.gmBlackBoxY), 0);
        NTransformT<float> move;
        // Shifts the glyph so its bounds origin lands on the buffer's top-left pixel.
        move.tx = -b.origin.x;
        move.ty = -b.origin.y;
        vodir->GetCharBitmap(unit, 8, NColor(1.0f, 1.0f, 1.0f, level / 255.0f), &move,
                             NSizeT<float>(float(greyPitch), float(gm.gmBlackBoxY)), coverage.data());
        auto* out = static_cast<uint8_t*>(pvBuffer);
        if (fuFormat != GGO_BITMAP)
        {
            std::copy(coverage.begin(), coverage.end(), out);
            return DWORD(required);
        }
        // Bits are set most significant first: pixel x = 10 of a row sets bit 0x20 of that row's
        // byte 1.
        std::fill(out, out + required, uint8_t(0));
        for (uint32_t y = 0; y < gm.gmBlackBoxY; ++y)
            for (uint32_t x = 0; x < gm.gmBlackBoxX; ++x)
                if (coverage[size_t(y * greyPitch + x)] != 0)
                    out[size_t(y * pitch + x / 8)] |= uint8_t(0x80u >> (x % 8));
        return DWORD(required);
    }
}
