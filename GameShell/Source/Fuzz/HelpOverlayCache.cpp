// Help overlay cache files: a state file must decode (or be refused) within its bytes, a decoded record must
// replay into the style handler whatever its shape, and a cached image must load or be refused safely.
#include "User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h"
#include "User Interface/VariableStyleHandler.h"

#include "Images/CImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const NData bytes(size - 1, data + 1);
    if (data[0] & 1)
    {
        CImage image;
        if (CVodirHelpOverlayRenderer::DecodeImage(bytes, image))
        {
            NData png;
            (void)image.CopyAsPNGData(png, false);
        }
        return 0;
    }
    NDictionary state;
    if (!CVodirHelpOverlayRenderer::DecodeState(bytes, state))
        return 0;
    const NVariant recorded = state.GetValue("staticPropState");
    if (const NDictionary* properties = recorded.GetValue<NDictionary>())
    {
        VariableStyleHandler style;
        style.SetStyleVariables(state);
        for (const auto& [name, record] : *properties)
        {
            const NDictionary* entry = record.GetValue<NDictionary>();
            const NVariant set = entry != nullptr ? entry->GetValue("set") : NVariant();
            const NArray* value = set.GetValue<NArray>();
            style.SetValue("VariableStyleUsage", value != nullptr ? *value : NArray());
            (void)style.GetValue(name);
        }
        (void)style.GetValue("VariableStyle");
    }
    return 0;
}
