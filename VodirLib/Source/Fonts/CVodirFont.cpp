/*
 * Implements CVodirFont on FreeType and fontconfig. A font handle is an opaque FontHandle that
 * holds a sized FT_Face. The face comes from registered in-memory bytes when the name matches a
 * registered font, and otherwise from the system face that fontconfig matches. One lazily created
 * FontLibrary owns the FT_Library and the fontconfig state, and its mutex serialises face
 * creation, face disposal and fontconfig queries. Registered fonts live in a list guarded by a
 * separate mutex. Metrics, measurement and glyph rendering then read the face directly, with its
 * size set to one point per pixel.
 */
#include "Fonts/CVodirFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

namespace
{
// Creating and destroying faces goes through the one library object, under its lock.
struct FontLibrary
{
    std::mutex lock;
    // This stays null when FT_Init_FreeType fails, and every face creation then returns null.
    FT_Library library = nullptr;
    // This is false when FcInit failed or after the exit handler has run FcFini; MatchSystemFace
    // checks it under the lock.
    bool fontconfigReady = false;
};

FontLibrary& GetLibrary()
{
    // The object is built once, on first use, with thread-safe static initialisation. It is
    // allocated with new and never deleted, so the exit handler can still lock it.
    static auto* sLibrary = []
    {
        auto* library = new FontLibrary();
        if (FT_Init_FreeType(&library->library) != 0)
            library->library = nullptr;
        library->fontconfigReady = FcInit() != 0;
        // The configuration goes with the process; matches copy what they need out of it.
        if (library->fontconfigReady)
            std::atexit(
                []
                {
                    // The handler runs after the object was built, so this call only returns the
                    // existing object.
                    FontLibrary& self = GetLibrary();
                    std::lock_guard guard(self.lock);
                    // The flag is cleared before FcFini, under the same lock, so any later
                    // MatchSystemFace returns null instead of using the finalised library.
                    self.fontconfigReady = false;
                    FcFini();
                });
        return library;
    }();
    return *sLibrary;
}

// A font file held in memory for the faces made from it.
struct RegisteredFont
{
    // The bytes are shared with every FontHandle made from them, so unregistering a font does not
    // free memory that a live face still reads.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    NString family;
    NString postScriptName;
};

std::mutex gRegisteredLock;
std::list<RegisteredFont>& GetRegistered()
{
    // The list is never destroyed. A std::list keeps each element's address stable, and
    // RegisterFont hands those addresses out as handles.
    static auto* sList = new std::list<RegisteredFont>();
    return *sList;
}

struct FontHandle
{
    FT_Face face = nullptr;
    float size = 0.0f;
    std::shared_ptr<const std::vector<uint8_t>> bytes; // keeps a memory font alive
};

void DoneFace(FT_Face face)
{
    if (face == nullptr)
        return;
    FontLibrary& library = GetLibrary();
    std::lock_guard guard(library.lock);
    FT_Done_Face(face);
}

FT_Face NewMemoryFace(const std::vector<uint8_t>& bytes)
{
    FontLibrary& library = GetLibrary();
    std::lock_guard guard(library.lock);
    FT_Face face = nullptr;
    // FreeType reads memory faces in place, so the buffer must outlive the face; FontHandle::bytes
    // holds it.
    if (library.library == nullptr ||
        FT_New_Memory_Face(library.library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0)
        return nullptr;
    return face;
}

FT_Face NewFileFace(const char* path, int index)
{
    FontLibrary& library = GetLibrary();
    std::lock_guard guard(library.lock);
    FT_Face face = nullptr;
    if (library.library == nullptr || FT_New_Face(library.library, path, index, &face) != 0)
        return nullptr;
    return face;
}

bool HasStyle(FT_Face face, bool bold, bool italic)
{
    // A style that is not requested is not checked, so a bold-italic face passes a bold-only
    // request.
    return (!bold || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0) &&
           (!italic || (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0);
}

// The face of the system's configuration that best matches the family and style.
FT_Face MatchSystemFace(const NString& family, bool bold, bool italic)
{
    FontLibrary& library = GetLibrary();
    std::string path;
    int index = 0;
    {
        std::lock_guard guard(library.lock);
        if (!library.fontconfigReady)
            return nullptr;
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr)
            return nullptr;
        // An empty family asks fontconfig for its generic sans-serif family.
        const NString name = family.IsEmpty() ? NString("sans-serif") : family;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.GetUTF8()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // fontconfig needs the config and default substitutions before FcFontMatch, to fill in
        // properties the pattern leaves unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr)
            return nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = reinterpret_cast<const char*>(file);
        // If the match has no index, index stays 0, which is the first face in the file.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternDestroy(match);
    }
    // The path is copied out and the lock scope closed first, because NewFileFace takes the same
    // non-recursive mutex.
    return path.empty() ? nullptr : NewFileFace(path.c_str(), index);
}

// A registered font of that family or PostScript name.
std::shared_ptr<const std::vector<uint8_t>> FindRegistered(const NString& name)
{
    std::lock_guard guard(gRegisteredLock);
    // The first match in registration order wins, and an empty name matches nothing.
    for (const RegisteredFont& font : GetRegistered())
        if (!name.IsEmpty() && (font.family == name || font.postScriptName == name))
            return font.bytes;
    return nullptr;
}

FT_Face MakeFace(const NString& name, bool bold, bool italic, std::shared_ptr<const std::vector<uint8_t>>& bytes)
{
    // bytes is overwritten here: it is null for a system face and set for a registered one, which
    // tells CreateFont which kind it got.
    bytes = FindRegistered(name);
    if (bytes != nullptr)
        return NewMemoryFace(*bytes);
    // Registered fonts ignore bold and italic; only system faces are matched by style.
    return MatchSystemFace(name, bold, italic);
}

const FontHandle* AsFont(void* handle)
{
    return static_cast<const FontHandle*>(handle);
}

float FromFixed(FT_Pos value)
{
    // FreeType metrics are 26.6 fixed point, so 832 becomes 13.0 pixels.
    return float(value) / 64.0f;
}

// Sizes the face for one point per pixel.
bool SetFaceSize(FT_Face face, float size)
{
    // The negated test also rejects NaN. The upper bound keeps size * 64 well inside FT_F26Dot6;
    // for example, 12.5 becomes 800.
    if (!(size > 0.0f) || size > 16384.0f)
        return false;
    // A resolution of 72 dpi on both axes makes one point equal one pixel.
    return FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64.0f)), 72, 72) == 0;
}
} // namespace

CVodirFont::CVodirFont(const NString& name, float size, bool bold, bool italic)
    : mHandle(CreateFont(name, size, bold, italic))
{
}

CVodirFont::~CVodirFont()
{
    if (mHandle != nullptr)
        ReleaseFont(mHandle);
    mHandle = nullptr;
}

void* CVodirFont::CreateFont(const NString& name, float size, bool bold, bool italic)
{
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    // The face is first made unstyled. A styled system face replaces it only when its style flags
    // and family name agree, so a fontconfig fallback to another family never changes the font.
    FT_Face face = MakeFace(name, false, false, bytes);
    if (face == nullptr)
        return nullptr;
    if ((bold || italic) && bytes == nullptr)
    {
        // The styled face when the family has one; the regular face otherwise.
        FT_Face styled = MatchSystemFace(name, bold, italic);
        if (styled != nullptr && HasStyle(styled, bold, italic) &&
            NString(styled->family_name != nullptr ? styled->family_name : "") ==
                NString(face->family_name != nullptr ? face->family_name : ""))
        {
            DoneFace(face);
            face = styled;
        }
        else
            DoneFace(styled);
    }
    // A size that is rejected or fails also frees the face, so a null result never leaks it.
    if (!SetFaceSize(face, size))
    {
        DoneFace(face);
        return nullptr;
    }
    auto* handle = new FontHandle();
    handle->face = face;
    handle->size = size;
    handle->bytes = std::move(bytes);
    return handle;
}

void CVodirFont::ReleaseFont(void* font)
{
    if (font == nullptr)
        return;
    auto* handle = static_cast<FontHandle*>(font);
    DoneFace(handle->face);
    delete handle;
}

float CVodirFont::GetSize() const
{
    return mHandle != nullptr ? AsFont(mHandle)->size : 0.0f;
}

float CVodirFont::GetAscent() const
{
    return mHandle != nullptr ? FromFixed(AsFont(mHandle)->face->size->metrics.ascender) : 0.0f;
}

float CVodirFont::GetDescent() const
{
    // FreeType's descender is negative, and negating it gives a positive distance below the
    // baseline.
    return mHandle != nullptr ? -FromFixed(AsFont(mHandle)->face->size->metrics.descender) : 0.0f;
}

float CVodirFont::GetLeading() const
{
    if (mHandle == nullptr)
        return 0.0f;
    const FT_Size_Metrics& metrics = AsFont(mHandle)->face->size->metrics;
    // This is the line gap. For example, a height of 15, an ascender of 12 and a descender of -3
    // give 0; any negative result is clamped to 0.
    return std::max(0.0f, FromFixed(metrics.height) - FromFixed(metrics.ascender) + FromFixed(metrics.descender));
}

NRectangleT<float> CVodirFont::GetBounds() const
{
    if (mHandle == nullptr)
        return NRectangleT<float>();
    const FontHandle* font = AsFont(mHandle);
    const FT_Face face = font->face;
    // This guards the division below.
    if (face->units_per_EM == 0)
        return NRectangleT<float>();
    // The bbox is in font units. For example, with 2048 units per EM and a size of 16, a
    // coordinate of 1024 becomes 8.
    const float scale = font->size / float(face->units_per_EM);
    return NRectangleT<float>(float(face->bbox.xMin) * scale, float(face->bbox.yMin) * scale,
                              float(face->bbox.xMax - face->bbox.xMin) * scale,
                              float(face->bbox.yMax - face->bbox.yMin) * scale);
}

NString CVodirFont::GetFamilyName() const
{
    if (mHandle == nullptr || AsFont(mHandle)->face->family_name == nullptr)
        return NString();
    return NString(AsFont(mHandle)->face->family_name);
}

void CVodirFont::GetTextInfo(const NString& text, KTextInfo& info, uint32_t what) const
{
    // Working in UTF-16 units keeps glyph indices aligned with one advance per code unit.
    const std::u16string units = text.GetUTF16();
    const FT_Face face = mHandle != nullptr ? AsFont(mHandle)->face : nullptr;
    std::vector<FT_UInt> glyphs(units.size(), 0);
    if (face != nullptr)
        for (size_t i = 0; i < units.size(); ++i)
            glyphs[i] = FT_Get_Char_Index(face, FT_ULong(units[i])); // a lone surrogate has no glyph

    if ((what & kKTextInfoBounds) != 0)
    {
        float left = 0, bottom = 0, right = 0, top = 0;
        bool any = false;
        for (FT_UInt glyph : glyphs)
        {
            if (face == nullptr || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                continue;
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            // Blank glyphs such as spaces add no box.
            if (m.width == 0 && m.height == 0)
                continue;
            const float x0 = FromFixed(m.horiBearingX), y1 = FromFixed(m.horiBearingY);
            const float x1 = x0 + FromFixed(m.width), y0 = y1 - FromFixed(m.height);
            // The first inked glyph seeds the box. With no inked glyph, or no face, the bounds are
            // all zero.
            left = any ? std::min(left, x0) : x0;
            right = any ? std::max(right, x1) : x1;
            bottom = any ? std::min(bottom, y0) : y0;
            top = any ? std::max(top, y1) : y1;
            any = true;
        }
        info.bounds = NRectangleT<float>(left, bottom, right - left, top - bottom);
    }
    if ((what & kKTextInfoAdvances) != 0)
    {
        // An entry whose advance can't be read keeps a zero size, and without a face every entry
        // is zero.
        info.advances.assign(units.size(), NSizeT<float>());
        double total = 0.0;
        for (size_t i = 0; i < glyphs.size(); ++i)
        {
            FT_Fixed advance = 0;
            if (face != nullptr && FT_Get_Advance(face, glyphs[i], FT_LOAD_NO_HINTING, &advance) == 0)
            {
                // Unhinted advances are 16.16 fixed point, so 0x80000 becomes 8.0.
                const float width = float(double(advance) / 65536.0);
                info.advances[i] = NSizeT<float>(width, 0.0f);
                total += width;
            }
        }
        info.totalAdvance = total;
    }
}

void CVodirFont::GetCharBitmap(char16_t ch, uint16_t bits, const NColor& colour, const NTransformT<float>* transform,
                               const NSizeT<float>& size, uint8_t* pixels) const
{
    if (mHandle == nullptr || pixels == nullptr || bits != 8)
        return;
    // The negated test also rejects NaN sizes.
    if (!(size.width >= 1.0f && size.height >= 1.0f && size.width <= 65536.0f && size.height <= 65536.0f))
        return;
    const auto width = int64_t(size.width), height = int64_t(size.height);
    // At 8 bits this equals the width. For example, a width of 33.7 gives a width of 33 and 33
    // bytes per row.
    const auto rowBytes = int64_t(size.width * float(bits) / 8.0f);
    const FT_Face face = AsFont(mHandle)->face;

    // This is the identity matrix in 16.16.
    FT_Matrix matrix{0x10000, 0, 0, 0x10000};
    FT_Vector delta{0, 0};
    if (transform != nullptr)
    {
        // Outlines beyond what 16.16 and 26.6 numbers hold are not drawn.
        const float limit = 30000.0f;
        // The bound keeps each product inside FT_Fixed: 30000 × 65536 = 1,966,080,000, which is
        // below 2^31.
        for (float v : {transform->a, transform->b, transform->c, transform->d})
            if (!(std::fabs(v) < limit))
                return;
        if (!(std::fabs(transform->tx) < 1.0e6f && std::fabs(transform->ty) < 1.0e6f))
            return;
        // FT_Matrix is {xx, xy, yx, yy}, so x' = a·x + c·y and y' = b·x + d·y. The offset tx, ty
        // is in 26.6 pixels.
        matrix = FT_Matrix{FT_Fixed(std::lround(transform->a * 65536.0f)), FT_Fixed(std::lround(transform->c * 65536.0f)),
                           FT_Fixed(std::lround(transform->b * 65536.0f)), FT_Fixed(std::lround(transform->d * 65536.0f))};
        delta = FT_Vector{FT_Pos(std::lround(transform->tx * 64.0f)), FT_Pos(std::lround(transform->ty * 64.0f))};
    }
    FT_Set_Transform(face, &matrix, &delta);
    const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(ch));
    const bool drawn = FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
                       face->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                       FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    // The face belongs to the handle, so the transform is cleared to keep later loads, such as
    // GetTextInfo, untransformed.
    FT_Set_Transform(face, nullptr, nullptr);
    if (!drawn)
        return;

    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr)
        return;
    // Only red and alpha are used; the bitmap is a single grey channel.
    const float level = std::clamp(colour.red, 0.0f, 1.0f) * 255.0f;
    const float alpha = std::clamp(colour.alpha, 0.0f, 1.0f);
    const int64_t left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
    for (int64_t j = 0; j < int64_t(bitmap.rows); ++j)
    {
        // The context's y grows upwards from its bottom row; memory holds the top row first.
        const int64_t y = top - 1 - j;
        if (y < 0 || y >= height)
            continue;
        // The row order is flipped. For example, with a height of 20, y = 0 is memory row 19.
        uint8_t* row = pixels + (height - 1 - y) * rowBytes;
        // The row stride is the magnitude of the pitch.
        const uint8_t* coverage = bitmap.buffer + j * int64_t(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
        for (int64_t i = 0; i < int64_t(bitmap.width); ++i)
        {
            const int64_t x = left + i;
            if (x < 0 || x >= width || x >= rowBytes)
                continue;
            const float a = alpha * float(coverage[i]) / 255.0f;
            // The colour is blended over the existing pixel. For example, an old value of 0, a
            // level of 255 and a = 0.5 give lround(127.5) = 128.
            row[x] = uint8_t(std::lround(float(row[x]) * (1.0f - a) + level * a));
        }
    }
}

void CVodirFont::GetCharOutline(char16_t, const NTransformT<float>*, std::vector<std::vector<KPathElement>>& outline) const
{
    // No outline is produced; the vector is only emptied.
    outline.clear();
}

float CVodirFont::GetAverageCharacterWidth() const
{
    if (mHandle == nullptr)
        return 0.0f;
    const FT_Face face = AsFont(mHandle)->face;
    double sum = 0.0;
    uint64_t count = 0;
    // Every glyph index is visited, 0 included, so the cost grows with the size of the font.
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph)
    {
        FT_Fixed advance = 0;
        if (FT_Get_Advance(face, FT_UInt(glyph), FT_LOAD_NO_HINTING, &advance) != 0 || advance == 0)
            continue;
        sum += double(advance) / 65536.0;
        count++;
    }
    // No glyph with an advance: nothing to average.
    return count != 0 ? float(sum / double(count)) : 0.0f;
}

void* CVodirFont::RegisterFont(const NData& data)
{
    // Font bytes come from packs: bounded, then checked by FreeType.
    if (data.GetSize() < 12 || data.GetSize() > kMaxFontDataSize)
        return nullptr;
    // The bytes are copied, so the registration owns its buffer independently of data.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data.GetData(), data.GetData() + data.GetSize());
    FT_Face face = NewMemoryFace(*bytes);
    if (face == nullptr)
        return nullptr;
    const bool usable = face->num_glyphs > 0 && FT_IS_SCALABLE(face) && face->family_name != nullptr &&
                        face->family_name[0] != 0;
    RegisteredFont font;
    font.bytes = bytes;
    if (usable)
    {
        font.family = NString(face->family_name);
        const char* postScript = FT_Get_Postscript_Name(face);
        font.postScriptName = postScript != nullptr ? NString(postScript) : NString();
    }
    // This face only probes the font. CreateFont later opens its own face from the same bytes.
    DoneFace(face);
    if (!usable || font.family.IsEmpty())
        return nullptr;
    std::lock_guard guard(gRegisteredLock);
    GetRegistered().push_back(std::move(font));
    // The element's address is the handle, and it stays valid until UnregisterFont removes that
    // element.
    return &GetRegistered().back();
}

void CVodirFont::UnregisterFont(void* handle)
{
    if (handle == nullptr)
        return;
    std::lock_guard guard(gRegisteredLock);
    // Removing the entry drops only the list's share of the bytes; faces already created keep
    // theirs. An unknown handle removes nothing.
    GetRegistered().remove_if([handle](const RegisteredFont& font) { return &font == handle; });
}

NString CVodirFont::GetRegisteredFontName(void* handle)
{
    std::lock_guard guard(gRegisteredLock);
    // Handles are compared only by address and never dereferenced, so a removed handle yields an
    // empty name.
    for (const RegisteredFont& font : GetRegistered())
        if (&font == handle)
            return font.family;
    return NString();
}
