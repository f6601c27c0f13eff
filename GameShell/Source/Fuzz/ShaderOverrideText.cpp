// Shader patches over arbitrary translated text: every step, Metal and GLSL, must end without a crash.
#include "Marendo3/ShaderOverride.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Fuzz entry that takes its settings from the first two bytes and treats the rest as shader text.
// Bits 0–1 of the first byte pick the name, bits 2–3 the checksum, bit 4 picks 4 or 0 for the
// job's third field, and bit 5 chooses the GLSL or the Metal pass. The second byte's low five bits
// set the two free switches and the three GLSL options.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const kNames[] = {"road", "MeshShader_road", "water", "RENDER_INFLUENCE"};
    static const char* const kChecksums[] = {"b44c53e78b9e639858c224d994a99ddc", "c2f7215a0a4266781ba9a9e94649daaa",
                                             "3367c49225b3e9c020737bea785448d8", "8ccd177e40bc2d2722892ccbbf66ed16"};
    const std::string name = kNames[data[0] & 3];
    const std::string checksum = kChecksums[(data[0] >> 2) & 3];
    ShaderOverrideSwitches switches;
    switches.useOptimizedRenderPath = true;
    switches.useOptimizedUIRendering = (data[1] & 1) != 0;
    switches.disableBlendOverlayInArchitectMode = true;
    switches.useDepthShadingInArchitectMode = true;
    switches.useOptimizedWaterRendering = (data[1] & 2) != 0;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    ShaderOverrideJob job{text, name, (data[0] & 0x10) != 0 ? 4u : 0u, checksum,
                          [](const std::string&, unsigned, unsigned, const char*) {}};
    if ((data[0] & 0x20) != 0)
        ShaderOverrideGLSL(job, switches, {1u + ((data[1] >> 2) & 1u), (data[1] & 8) != 0, (data[1] & 16) != 0});
    else
        ShaderOverrideMetal(job, switches);
    return 0;
}
