/*
 * Registers arbitrary bytes as a font and, when that yields a handle whose name builds a valid
 * 13-point font, measures text and draws glyphs into a 24 by 24 buffer before unregistering the
 * handle.
 */
#include "Fonts/CVodirFont.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Registers arbitrary bytes as a font file; a font that registers is measured and drawn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 1 MiB are skipped.
    if (size > (1u << 20))
        return 0;
    void* handle = CVodirFont::RegisterFont(NData(size, data));
    if (handle == nullptr)
        return 0;
    {
        // The font lives in its own block so it is gone before its registration is removed.
        const CVodirFont font(CVodirFont::GetRegisteredFontName(handle), 13.0f, false, false);
        if (font.IsValid())
        {
            KTextInfo info;
            font.GetTextInfo(NString(u"Ag\u00e9\u4e2d \U0001F600"), info, kKTextInfoBounds | kKTextInfoAdvances);
            font.GetAverageCharacterWidth();
            std::vector<uint8_t> pixels(24 * 24, 0);
            NTransformT<float> shear;
            shear.c = 0.3f;
            shear.tx = 2.0f;
            shear.ty = 5.0f;
            // 0xD83D is a lone high surrogate; each character is drawn once plain and once through
            // the shear.
            for (char16_t ch : {u'A', u'g', u'\u00e9', u'\u4e2d', char16_t(0xD83D)})
            {
                font.GetCharBitmap(ch, 8, NColor(1, 1, 1, 1), nullptr, NSizeT<float>(24, 24), pixels.data());
                font.GetCharBitmap(ch, 8, NColor(0.5f, 0, 0, 0.5f), &shear, NSizeT<float>(24, 24), pixels.data());
            }
        }
    }
    CVodirFont::UnregisterFont(handle);
    return 0;
}
