#pragma once

// Font faces: one GDI font per canonical font description, measuring UTF-8 text and drawing it white into a
// cleared 32-bit pixel buffer that the interface's text cache turns into a texture.

#include "crBox.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace QV
{

class IFontFace
{
  public:
    virtual YOK::Box Measure(const char* text, unsigned* overhang) = 0;
    virtual void Draw(const char* text, void* pixels, unsigned pitch, unsigned height) = 0;
    virtual ~IFontFace() = default;
};

class CWinFontFace : public IFontFace
{
  public:
    CWinFontFace();
    ~CWinFontFace() override;
    CWinFontFace(const CWinFontFace&) = delete;
    CWinFontFace& operator=(const CWinFontFace&) = delete;

    bool Init(const char* canonicalDescription);
    YOK::Box Measure(const char* text, unsigned* overhang) override;
    void Draw(const char* text, void* pixels, unsigned pitch, unsigned height) override;

    int GetBaseline() const { return m_baseline; }
    int GetAntialiasMode() const { return m_antialiasMode; }
    HFONT GetFont() const { return m_font; }
    // Grey-level glyphs: forced on, or automatic above a baseline of 10 pixels.
    static bool UsesGreyGlyphs(int antialiasMode, int baseline)
    {
        return antialiasMode == 1 || (antialiasMode == 0 && baseline > 10);
    }
    // The pixel a grey sample (1..64) writes: white with alpha 4v - 1.
    static uint32_t GreyPixel(unsigned sample) { return uint32_t(sample) * (1u << 26) - 1u; }

  private:
    HFONT m_font = nullptr;
    HDC m_dc = nullptr;
    int m_baseline = 0;
    int m_antialiasMode = 0; // 0 automatic, 1 forced on, 2 forced off
    std::vector<uint8_t> m_glyph;
};

// The game's font files, registered with GDI from memory.
HANDLE LoadFontFromFile(const char* path);
void WinFontsInit();
void WinFontsDone();
size_t CountLoadedFonts();

// Copies one glyph bitmap into a 32-bit buffer with clipping: rows above 0 and from `rows` on, columns left of 0
// and from pitchBytes / 4 on are skipped. Set samples write their pixel; unset ones leave the buffer alone.
void BlitGlyph(const uint8_t* bitmap, size_t bitmapSize, unsigned boxWidth, unsigned boxHeight, bool grey, int x0,
               int y0, uint32_t* pixels, unsigned pitchBytes, unsigned rows);

} // namespace QV
