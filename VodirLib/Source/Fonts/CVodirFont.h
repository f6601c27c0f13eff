#pragma once

#include "NColor.h"
#include "NData.h"
#include "NGeometry.h"
#include "NString.h"
#include "NTransform.h"

#include <cstdint>
#include <vector>

// Measurements of a run of text.
struct KTextInfo
{
    NRectangleT<float> bounds;  // the glyphs' overall bounding box, y up from the baseline
    double totalAdvance = 0.0;   // the sum of the advances
    std::vector<NSizeT<float>> advances; // one per UTF-16 code unit
};

enum KTextInfoRequest : uint32_t
{
    kKTextInfoBounds = 1,
    kKTextInfoAdvances = 2,
};

// One element of a glyph outline; outlines are not produced on this platform.
struct KPathElement
{
    int32_t type = 0;
    NPointT<float> points[3];
};

// A system font of a name, size and style, with the metrics, measurements and glyph bitmaps the Win32 layer
// needs for its GDI fonts; fonts may also be registered from memory. Sizes are in points, one point per
// pixel. Fonts come from the system's font configuration and are drawn by FreeType. A font object is used
// by one caller at a time.
class CVodirFont
{
  public:
    // The largest font file RegisterFont takes.
    static constexpr size_t kMaxFontDataSize = size_t(32) << 20;

    CVodirFont(const NString& name, float size, bool bold, bool italic);
    virtual ~CVodirFont();
    CVodirFont(const CVodirFont&) = delete;
    CVodirFont& operator=(const CVodirFont&) = delete;

    void* GetHandle() const { return mHandle; }
    bool IsValid() const { return mHandle != nullptr; }

    // An empty name gives the system font. A style the family lacks gives its regular face. Null when no
    // font can be made.
    static void* CreateFont(const NString& name, float size, bool bold, bool italic);
    static void ReleaseFont(void* font);

    float GetSize() const;
    float GetAscent() const;
    float GetDescent() const; // positive, below the baseline
    float GetLeading() const;
    NRectangleT<float> GetBounds() const;
    // The family of the font (for a registered font, its own).
    NString GetFamilyName() const;

    // `what`: kKTextInfoBounds and/or kKTextInfoAdvances; fields not asked for keep their values.
    void GetTextInfo(const NString& text, KTextInfo& info, uint32_t what) const;
    // Fills the character's shape with the grey `colour.red` at `colour.alpha` into a grey bitmap of
    // `size` (bottom row first in y, rows of width x bits / 8 bytes) at `pixels`; only 8 bits per component
    // are drawn. The transform, when given, moves the glyph's outline.
    void GetCharBitmap(char16_t ch, uint16_t bits, const NColor& colour, const NTransformT<float>* transform,
                       const NSizeT<float>& size, uint8_t* pixels) const;
    void GetCharOutline(char16_t ch, const NTransformT<float>* transform,
                        std::vector<std::vector<KPathElement>>& outline) const;
    // The mean of the non-zero advances of every glyph; 0 for a font without one.
    float GetAverageCharacterWidth() const;

    // A font file from memory, available to CreateFont by its family name until unregistered. Null for
    // data that is not a font, or larger than kMaxFontDataSize.
    static void* RegisterFont(const NData& data);
    static void UnregisterFont(void* handle);
    static NString GetRegisteredFontName(void* handle);

  private:
    void* mHandle = nullptr;
};
