// The rich-text layout on fuzz bytes (mark-up comes from localisation files), with fixed metrics: every code
// point 7 pixels wide, fonts by description 2 pixels wider; images are 16 x 16 unless their name is empty.
// The first two bytes choose the wrap width and the scale.
#include "luaUILRichText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

class Metrics : public ZEK::IRichTextMetrics
{
  public:
    YOK::Point MeasureText(const std::string& text, const ZEK::RichFont& font) override
    {
        int count = 0;
        for (unsigned char c : text)
            count += (c & 0xC0) != 0x80;
        return {count * (font.isId ? 7 : 9), font.isId ? 12 : 15, 0};
    }
    YOK::Box MeasureImage(const std::string& name) override
    {
        const int size = name.empty() ? 0 : 16;
        return {{0, 0, YOK::kUnsetZ}, {size, size, YOK::kUnsetZ}};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Metrics metrics;
    ZEK::RichTextArgs args;
    args.width = data[0] == 0 ? 10000000 : int(data[0]);
    args.scale = int(data[1]) * 2;
    args.text.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    const ZEK::RichTextLayout layout = ZEK::LayoutRichText(args, metrics);
    // Widths are pen advances: never negative at a non-negative scale.
    for (const auto& [y, pieces] : layout.lines)
        for (const ZEK::DrawInfo& piece : pieces)
            if (piece.width < 0 && args.scale >= 0)
                __builtin_trap();
    return 0;
}
