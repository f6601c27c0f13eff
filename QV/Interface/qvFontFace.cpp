/*
 * Wraps a GDI font in a memory device context so that UTF-8 text can be measured and rasterised
 * glyph by glyph into a 32-bit buffer, and registers the game's own font files with GDI for the
 * process. Init parses a canonical description through the registry, creates the font, selects it
 * and records the baseline. Measure and Draw select that font into the context again before each
 * use. Draw fetches each glyph's outline bitmap into a reused buffer and hands it to BlitGlyph,
 * which writes white pixels with clipping. WinFontsInit loads the font files and keeps the handles
 * that WinFontsDone later removes.
 */
#include "qvFontFace.h"

#include "qvFontRegistry.h"
#include "reLogCategories.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace QV
{

namespace
{

// Handles from AddFontMemResourceEx, one per loaded font file; WinFontsDone removes them and
// CountLoadedFonts reports how many there are.
std::vector<HANDLE> s_FontHandles;

// Converts UTF-8 to UTF-16 with two MultiByteToWideChar calls, the first only asking for the
// length. The length passed excludes the terminator, so the result has no trailing null; empty
// input or a failed conversion gives an empty string.
std::u16string ToUTF16(const char* text)
{
    std::u16string out;
    const int length = int(std::strlen(text));
    if (length == 0)
        return out;
    const int count = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (count <= 0)
        return out;
    out.resize(size_t(count));
    MultiByteToWideChar(CP_UTF8, 0, text, length, reinterpret_cast<LPWSTR>(out.data()), count);
    return out;
}

// The transform GetGlyphOutlineW requires: only the integer parts of eM11 and eM22 are set to 1,
// and every other field stays zero.
MAT2 Identity()
{
    MAT2 m{};
    m.eM11.value = 1;
    m.eM22.value = 1;
    return m;
}

// The display scale of the touch interface: the screen height against the reference height of its aspect ratio.
int ScaleHeight(int height)
{
    // Takes and returns an LOGFONT-style height, which Init passes in negated.
    const FontSettings& settings = GetFontSettings();
    // Without the touch interface hook, or with the hook answering false, the described size comes
    // back unscaled.
    if (!settings.useMobileUI || !settings.useMobileUI())
        return height;
    if (settings.aspectRatio && settings.screenHeight)
    {
        const int aspect = settings.aspectRatio();
        // Example: 16:9 on a 1440-pixel screen turns size -12 into int(1440 / 1080.0 * -12) = -16.
        // An unknown aspect gives a reference of 0, and the size is then left alone.
        const int reference = aspect == kAspect4x3 ? 1200 : aspect == kAspect16x9 ? 1080 : aspect == kAspect13x6 ? 750 : 0;
        // A screen of no known height leaves the size as described.
        const int screen = settings.screenHeight();
        if (reference != 0 && screen > 0)
            height = int(double(screen) / reference * height);
    }
    // Static, so the modifier is read on the first call that gets this far and kept for the rest
    // of the process, even if SetFontSettings later changes the hook.
    static const double modifier = settings.fontScaleModifier ? settings.fontScaleModifier() : 0.0;
    return int(modifier * height);
}

// Appends to out the files in folder that match pattern. GetFilesList's result is treated as an
// error text, so only a null result adds them; a failed listing adds nothing.
void ListFonts(std::vector<std::string>& out, const char* folder, const char* pattern)
{
    std::vector<std::string> files;
    if (YOK::GetFilesList(files, folder, pattern) == nullptr)
        out.insert(out.end(), files.begin(), files.end());
}

} // namespace

// Creates a memory device context compatible with the screen for measuring and drawing. If no
// screen context can be had, m_dc stays null, Init fails, and Measure and Draw do nothing.
CWinFontFace::CWinFontFace()
{
    HDC screen = GetDC(nullptr);
    if (screen != nullptr)
    {
        m_dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
    }
}

CWinFontFace::~CWinFontFace()
{
    if (m_dc != nullptr)
        DeleteDC(m_dc);
    if (m_font != nullptr)
        DeleteObject(m_font);
}

bool CWinFontFace::Init(const char* canonicalDescription)
{
    if (m_dc == nullptr)
        return false;
    // A second Init replaces the font. The stock font is selected first so that the old font is no
    // longer selected into the device context when it is deleted.
    if (m_font != nullptr)
    {
        SelectObject(m_dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(m_font);
        m_font = nullptr;
    }
    FontProperties props;
    if (canonicalDescription == nullptr || !GetFontProperties(canonicalDescription, props))
        return false;

    LOGFONTA font{};
    // Negative because GDI reads a negative lfHeight as the character height rather than the cell
    // height.
    font.lfHeight = ScaleHeight(-props.size);
    font.lfWeight = props.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = props.italic;
    font.lfUnderline = props.underline;
    font.lfStrikeOut = props.strikeout;
    font.lfCharSet = 1;
    font.lfOutPrecision = 7;
    font.lfClipPrecision = 16;
    font.lfQuality = 2;
    // Copies at most LF_FACESIZE - 1 characters; the zeroed LOGFONTA supplies the terminator.
    std::strncpy(font.lfFaceName, props.faceName.c_str(), LF_FACESIZE - 1);
    // The mode changes only when a flag is present, and noaa is checked before aa.
    if (props.noAntialias)
        m_antialiasMode = 2;
    else if (props.antialias)
        m_antialiasMode = 1;

    m_font = CreateFontIndirectA(&font);
    if (m_font == nullptr)
        return false;
    SelectObject(m_dc, m_font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(m_dc, &metrics);
    // The ascent: cell height minus descent. Draw places glyph tops against it, and UsesGreyGlyphs
    // compares it with 10.
    m_baseline = metrics.tmHeight - metrics.tmDescent;
    return true;
}

YOK::Box CWinFontFace::Measure(const char* text, unsigned* overhang)
{
    YOK::Box box{{0, 0, YOK::kUnsetZ}, {0, 0, YOK::kUnsetZ}};
    if (overhang != nullptr)
        *overhang = 0;
    if (m_dc == nullptr || m_font == nullptr)
        return box;
    SelectObject(m_dc, m_font);
    SIZE size{};
    const std::u16string wide = ToUTF16(text != nullptr ? text : "");
    // Empty text measures zero wide but as tall as a space, so an empty line still takes a height.
    if (wide.empty())
    {
        GetTextExtentPoint32W(m_dc, reinterpret_cast<LPCWSTR>(u" "), 1, &size);
        box.max.y = size.cy;
        return box;
    }
    const FontSettings& settings = GetFontSettings();
    // The hook receives the original UTF-8 text, not the converted string.
    if (settings.textExtentUTF8 != nullptr)
        settings.textExtentUTF8(m_dc, text, &size);
    else
        GetTextExtentPoint32W(m_dc, reinterpret_cast<LPCWSTR>(wide.data()), int(wide.size()), &size);
    box.max.x = size.cx;
    box.max.y = size.cy;
    // Overhang of the last glyph: the distance between the end of its black box and its advance.
    // Example: origin x 1, a black box 9 wide and an advance of 8 give |1 + 9 - 8| = 2. A failed
    // lookup is logged and leaves the overhang at 0.
    if (overhang != nullptr)
    {
        GLYPHMETRICS gm{};
        const MAT2 identity = Identity();
        if (GetGlyphOutlineW(m_dc, wide.back(), GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR)
        {
            char message[1024] = {};
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, message, sizeof(message), nullptr);
            QV_ERROR(DbgCat_Debug, "Font error: %s", message);
        }
        else
            *overhang = unsigned(std::abs(int(gm.gmptGlyphOrigin.x) + int(gm.gmBlackBoxX) - int(gm.gmCellIncX)));
    }
    return box;
}

void BlitGlyph(const uint8_t* bitmap, size_t bitmapSize, unsigned boxWidth, unsigned boxHeight, bool grey, int x0,
               int y0, uint32_t* pixels, unsigned pitchBytes, unsigned rows)
{
    if (boxHeight == 0 || bitmap == nullptr)
        return;
    // GDI glyph rows are padded to a multiple of 4 bytes, so the stride is the size per row
    // rounded down to a multiple of 4. Example: a grey glyph 10 wide and 5 tall comes as 60 bytes,
    // 12 per row. A mono glyph 10 wide uses 2 bytes per row, padded to 4.
    const size_t stride = bitmapSize / boxHeight & ~size_t(3);
    const int columns = int(pitchBytes / 4);
    for (unsigned gy = 0; gy < boxHeight; ++gy)
    {
        const int y = y0 + int(gy);
        if (y < 0)
            continue;
        if (y >= int(rows))
            break;
        const uint8_t* row = bitmap + gy * stride;
        // Stops at a row that would run past the end of the bitmap.
        if ((gy + 1) * stride > bitmapSize)
            break;
        uint32_t* out = pixels + size_t(y) * columns;
        for (unsigned gx = 0; gx < boxWidth; ++gx)
        {
            const int x = x0 + int(gx);
            if (x < 0)
                continue;
            if (x >= columns)
                break;
            if (grey)
            {
                // Grey samples take one byte each. Mono samples take one bit each, most
                // significant bit first.
                if (gx >= stride)
                    break;
                const unsigned v = row[gx];
                // Example: a grey sample of 32 writes GreyPixel(32) = 0x7FFFFFFF, and the full
                // sample 64 writes 0xFFFFFFFF.
                if (v != 0)
                    out[x] = CWinFontFace::GreyPixel(v);
            }
            else
            {
                if (gx / 8 >= stride)
                    break;
                if (row[gx / 8] & (0x80u >> (gx % 8)))
                    out[x] = 0xFFFFFFFFu;
            }
        }
    }
}

void CWinFontFace::Draw(const char* text, void* pixels, unsigned pitch, unsigned height)
{
    if (m_dc == nullptr || m_font == nullptr || text == nullptr || pixels == nullptr)
        return;
    SelectObject(m_dc, m_font);
    const std::u16string wide = ToUTF16(text);
    if (wide.empty())
        return;
    // Chooses between grey glyphs (GGO_GRAY8_BITMAP, samples 0 to 64) and one-bit glyphs, based on
    // the antialias mode and the baseline.
    const bool grey = UsesGreyGlyphs(m_antialiasMode, m_baseline);
    const UINT format = grey ? GGO_GRAY8_BITMAP : GGO_BITMAP;
    std::vector<int> advances(wide.size(), 0);
    int fit = 0;
    SIZE total{};
    // advances[i] receives the extent of the first i + 1 characters, so character i starts at
    // advances[i - 1]. Example: widths 7 and 8 give {7, 15}, so a third glyph starts at x 15 plus
    // its origin.
    GetTextExtentExPointW(m_dc, reinterpret_cast<LPCWSTR>(wide.data()), int(wide.size()), 0, &fit, advances.data(),
                          &total);
    const MAT2 identity = Identity();
    for (size_t i = 0; i < wide.size(); ++i)
    {
        GLYPHMETRICS gm{};
        // The first call only asks for the bitmap size. Zero means a glyph with no pixels, such as
        // a space, and that glyph is skipped. m_glyph grows as needed and is never shrunk between
        // calls.
        const DWORD size = GetGlyphOutlineW(m_dc, wide[i], format, &gm, 0, nullptr, &identity);
        // Any GDI error ends the whole draw and keeps the glyphs already drawn.
        if (size == GDI_ERROR)
            return;
        if (size == 0)
            continue;
        if (size > m_glyph.size())
            m_glyph.resize(size);
        if (GetGlyphOutlineW(m_dc, wide[i], format, &gm, size, m_glyph.data(), &identity) == GDI_ERROR)
            return;
        const int x0 = (i == 0 ? 0 : advances[i - 1]) + gm.gmptGlyphOrigin.x;
        // gmptGlyphOrigin.y is the height of the black box top above the baseline. Example:
        // baseline 14 and origin y 10 put the top row at 4.
        const int y0 = m_baseline - gm.gmptGlyphOrigin.y;
        BlitGlyph(m_glyph.data(), size, gm.gmBlackBoxX, gm.gmBlackBoxY, grey, x0, y0, static_cast<uint32_t*>(pixels),
                  pitch, height);
    }
}

// Reads the whole file through the file system facade and registers it with GDI from memory,
// private to the process. A null path, an open error or a read error is logged with the path and
// gives null.
HANDLE LoadFontFromFile(const char* path)
{
    YOK::RCPtr<YOK::IBlock> block;
    const char* error = path != nullptr ? YOK::FS::Open(block, path, 17) : "no path";
    std::vector<uint8_t> data;
    if (error == nullptr && block)
    {
        data.resize(block->GetSize());
        if (!data.empty())
            error = block->Read(0, data.data(), uint32_t(data.size()));
    }
    else if (error == nullptr)
        error = "cannot open";
    if (error != nullptr)
    {
        QV_ERROR(DbgCat_Debug, "Failed to load font from\n %s: %s", path != nullptr ? path : "", error);
        return nullptr;
    }
    DWORD count = 0;
    HANDLE handle = AddFontMemResourceEx(data.data(), DWORD(data.size()), nullptr, &count);
    if (handle == nullptr)
        handle = AddFontMemResourceEx(data.data(), DWORD(data.size()), nullptr, &count);
    return handle;
}

// Collects .ttf and .otf files from three folders and loads them in that order. A file that fails
// to load is logged and skipped.
void WinFontsInit()
{
    std::vector<std::string> files;
    ListFonts(files, "Fonts/", "*.ttf");
    ListFonts(files, "Fonts/", "*.otf");
    ListFonts(files, "VodirFonts/", "*.otf");
    ListFonts(files, "VodirFonts/", "*.ttf");
    ListFonts(files, "Common/Fonts/", "*.ttf");
    ListFonts(files, "Common/Fonts/", "*.otf");
    for (const std::string& file : files)
        if (HANDLE handle = LoadFontFromFile(file.c_str()))
            s_FontHandles.push_back(handle);
}

// Unregisters every loaded font and empties the list, so CountLoadedFonts then returns 0.
void WinFontsDone()
{
    for (HANDLE handle : s_FontHandles)
        RemoveFontMemResourceEx(handle);
    s_FontHandles.clear();
}

size_t CountLoadedFonts()
{
    return s_FontHandles.size();
}

} // namespace QV
