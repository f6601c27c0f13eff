/*
 * Declares, with C linkage, the GDI font functions in narrow (A) and wide (W) pairs, together with
 * the records they read and fill. Static assertions pin each record to the Windows layout. That
 * layout holds only when LONG and UINT are four bytes and WCHAR is two, whatever the host's long
 * and wchar_t are. Enumeration hands each LOGFONT and TEXTMETRIC to a FONTENUMPROC along with the
 * caller's LPARAM, and glyph queries take a GGO_ format and a MAT2 transform and report into
 * GLYPHMETRICS.
 */
#pragma once

// GDI fonts: creation, metrics, extents, glyph bitmaps and font registration.

#include "windef.h"

// The face name holds at most 31 characters plus its terminator.
#define LF_FACESIZE 32
// Weights for lfWeight and tmWeight: 400 is regular, 700 is bold.
#define FW_NORMAL 400
#define FW_BOLD 700

// Values of the format argument of GetGlyphOutlineA and GetGlyphOutlineW; the three GRAY formats
// give anti-aliased bitmaps of 5, 17 and 65 levels.
#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_BEZIER 3
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6

struct LOGFONTA
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
struct LOGFONTW
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs (20 bytes), eight bytes (28) and 32 narrow face characters make 60; 32 two-byte
// WCHARs make the wide record 92, so a four-byte wchar_t fails here.
static_assert(sizeof(LOGFONTA) == 60 && sizeof(LOGFONTW) == 92);
using LPLOGFONTA = LOGFONTA*;
using LPLOGFONTW = LOGFONTW*;

struct TEXTMETRICA
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
struct TEXTMETRICW
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
// Eleven LONGs make 44 bytes. The narrow record adds nine bytes (53) and pads to 56 for LONG
// alignment; the wide one adds four WCHARs and five bytes (57) and pads to 60.
static_assert(sizeof(TEXTMETRICA) == 56 && sizeof(TEXTMETRICW) == 60);
using LPTEXTMETRICA = TEXTMETRICA*;
using LPTEXTMETRICW = TEXTMETRICW*;

// The black box is the size of the glyph's inked part, gmptGlyphOrigin is its upper-left corner
// relative to the character origin, and the cell increments are the pen's advance.
struct GLYPHMETRICS
{
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
};
// Two UINTs (8 bytes), a POINT of two LONGs (8) and two shorts (4) make 20.
static_assert(sizeof(GLYPHMETRICS) == 20);
using LPGLYPHMETRICS = GLYPHMETRICS*;

struct FIXED
{
    WORD fract;
    short value;
};
// A 2×2 transform for glyph outlines; the identity is eM11 and eM22 at 1.0 (value 1, fract 0) with
// eM12 and eM21 at 0.
struct MAT2
{
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};
static_assert(sizeof(MAT2) == 16);

// A and C are the signed spacing before and after the glyph and B its inked width, so the advance
// is A + B + C, for example -1 + 10 + 2 = 11.
struct ABC
{
    int abcA;
    UINT abcB;
    int abcC;
};
struct ABCFLOAT
{
    float abcfA;
    float abcfB;
    float abcfC;
};
struct KERNINGPAIR
{
    WORD wFirst;
    WORD wSecond;
    int iKernAmount;
};

using FONTENUMPROCA = int(CALLBACK*)(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM);
using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

extern "C"
{
    HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
    HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
    HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                             DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                             DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);
    HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                             DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                             DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCWSTR pszFaceName);
    int WINAPI EnumFontFamiliesA(HDC hdc, LPCSTR lpLogfont, FONTENUMPROCA lpProc, LPARAM lParam);
    int WINAPI EnumFontFamiliesExA(HDC hdc, LPLOGFONTA lpLogfont, FONTENUMPROCA lpProc, LPARAM lParam,
                                   DWORD dwFlags);
    int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam,
                                   DWORD dwFlags);
    int WINAPI AddFontResourceA(LPCSTR path);
    int WINAPI AddFontResourceExA(LPCSTR name, DWORD fl, void* res);
    BOOL WINAPI RemoveFontResourceA(LPCSTR path);
    HANDLE WINAPI AddFontMemResourceEx(void* pFileView, DWORD cjSize, void* pvResrved, DWORD* pNumFonts);
    BOOL WINAPI RemoveFontMemResourceEx(HANDLE h);
    BOOL WINAPI GetCharWidthW(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer);
    BOOL WINAPI GetCharWidthA(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer);
    BOOL WINAPI GetCharWidth32A(HDC hdc, UINT iFirst, UINT iLast, int* lpBuffer);
    BOOL WINAPI GetCharABCWidthsA(HDC hdc, UINT wFirst, UINT wLast, ABC* lpABC);
    BOOL WINAPI GetCharABCWidthsW(HDC hdc, UINT wFirst, UINT wLast, ABC* lpABC);
    BOOL WINAPI GetCharABCWidthsFloatA(HDC hdc, UINT iFirst, UINT iLast, ABCFLOAT* lpABC);
    BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
    BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
    BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR lpString, int c, LPSIZE lpsz);
    BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
    BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
    BOOL WINAPI GetTextExtentExPointA(HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                      LPINT lpnDx, LPSIZE lpSize);
    BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                      LPINT lpnDx, LPSIZE lpSize);
    int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName);
    int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
    DWORD WINAPI GetKerningPairsA(HDC hdc, DWORD nPairs, KERNINGPAIR* lpKernPair);
    DWORD WINAPI GetKerningPairsW(HDC hdc, DWORD nPairs, KERNINGPAIR* lpKernPair);
    UINT WINAPI GetOutlineTextMetricsW(HDC hdc, UINT cjCopy, void* potm);
    DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer,
                                  LPVOID pvBuffer, const MAT2* lpmat2);
    DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm, DWORD cjBuffer,
                                  LPVOID pvBuffer, const MAT2* lpmat2);
}
