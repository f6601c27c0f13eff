// Runs the Direct3D 10/11 translation job with the GLSL backend over arbitrary bytes taken as the version
// token and instruction stream of a shader chunk, on a device with every capability or none and some driver
// bugs, in each of the GL, GLES, Vulkan and NVN flavours, then prints every operand of every instruction with
// the backend's operand text in each usage.

#include "../../../Vodir3D/Source/Tests/Vodir3DTestDevice.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"
#include "Direct3D/Shared/TvnNVNReflection.h"
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class GLSLTestDevice : public Vodir3DTestDevice::TestDevice
{
  public:
    void SetFlavour(uint32_t api, uint32_t version, int convention)
    {
        mAPI = Vodir3D::API(api);
        mVersion = version;
        mConvention = convention;
    }
    uint32_t GetAPIVersion() const override { return mVersion; }
    int GetCoordinateSystem() const override { return mConvention; }
    Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType) const override
    {
        return Vodir3D::ShaderLanguage::GLSL;
    }
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override
    {
        if (mAPI == Vodir3D::API::Vulkan)
            return std::make_unique<CVulkanReflection>(type);
        if (uint32_t(mAPI) == 16)
            return std::make_unique<TvnNVNReflection>(type);
        return std::make_unique<COpenGLReflection>(type);
    }

    void SetDriverBug(unsigned bit) { mDriverWorkarounds[bit / 64] |= uint64_t(1) << (bit % 64); }
    void ClearDriverBugs() { mDriverWorkarounds[0] = mDriverWorkarounds[1] = 0; }

  private:
    uint32_t mVersion = 410;
    int mConvention = 1;
};

void Append(std::vector<uint8_t>& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

void PrintOperands(TvnDXBCShaderTranslatorGLSL& translator)
{
    for (uint32_t offset = 0; offset < translator.GetInstructionTokenCount() && translator.BeginInstruction(offset);
         offset += translator.GetCurrentInstructionLength())
    {
        translator.ParseExtendedOpcode();
        const unsigned int* end = translator.GetCurrentOpcodePtr() + translator.GetCurrentInstructionLength();
        const unsigned int* at = translator.GetCurrentOperandPtr();
        for (unsigned position = 0; position < 6 && at && at < end && !translator.IsWalkFailed(); ++position)
        {
            const TvnDXBCShaderOperand operand(at, unsigned(end - at));
            if (!operand.IsValid())
                break;
            for (unsigned usage = 0; usage < 14; ++usage)
            {
                unsigned char count = 0;
                translator.GetRegularOperandString(operand, TvnDXBCShaderTranslator::TvnOperandUsage(usage),
                                                   TvnDXBCShaderTranslator::TvnOperandApplyModifiersOption(usage % 3),
                                                   TvnDXBCShaderTranslator::TvnOperandRelativeOption(usage % 2),
                                                   usage < 10 ? usage : 9, &count);
            }
            const unsigned size = TvnDXBC::GetOperandSizeChecked(at, size_t(end - at));
            if (size == 0)
                break;
            at += size;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GLSLTestDevice* device = new GLSLTestDevice();
    if (size >= 2)
    {
        static const uint32_t kFlavours[][2] = {{1, 410}, {1, 330}, {2, 300}, {2, 320}, {8, 450}, {16, 450}, {1, 450}};
        const auto& flavour = kFlavours[(data[1] >> 1) % 7];
        device->SetFlavour(flavour[0], flavour[1], (data[1] >> 4) & 3);
        std::bitset<64> caps;
        if (data[1] & 1)
            caps.set();
        device->SetCaps(caps, {}, {});
        // Driver bugs that change the text: split temporaries, approximate gathers, hull barriers, the
        // immediate constant buffer's forms.
        device->ClearDriverBugs();
        for (unsigned bug : {8u, 9u, 12u, 72u, 94u, 109u})
            if ((data[1] >> 4) & 1)
                device->SetDriverBug(bug);
    }

    // A container with one shader chunk: the first word of the bytes is the version token, the token count
    // covers the whole chunk, and the rest of the bytes are the instructions.
    if (size < 4)
        return 0;
    std::vector<uint8_t> chunk(data, data + 4);
    Append(chunk, uint32_t((size - 4) / 4 + 2));
    chunk.insert(chunk.end(), data + 4, data + size);
    std::vector<uint8_t> container;
    Append(container, TvnDXBC::MakeFourCC('D', 'X', 'B', 'C'));
    for (int i = 0; i < 4; ++i)
        Append(container, 0);
    Append(container, 1);
    Append(container, uint32_t(32 + 4 + 8 + chunk.size()));
    Append(container, 1);
    Append(container, 36);
    Append(container, TvnDXBC::MakeFourCC('S', 'H', 'E', 'X'));
    Append(container, uint32_t(chunk.size()));
    container.insert(container.end(), chunk.begin(), chunk.end());

    auto* reflection = new TvnD3D11ShaderReflection(nullptr, container.data(), static_cast<unsigned long>(container.size()));
    reflection->AddRef();
    reflection->InitReflectionData();
    TvnD3D1xShaderVariantKey key;
    key.SetVertexBGRAInput(data[3] % 40, true);
    key.SetVertexIsCompute(data[3] & 0x40);
    const Vodir3D::ShaderType stage = Vodir3D::ShaderType(data[2] % 6);
    {
        TvnD3D1xShaderTranslation job(*device, stage, "fuzz", *reflection, key);
        job.Prepass();
        job.Translate();
        if (auto* translator = dynamic_cast<TvnDXBCShaderTranslatorGLSL*>(job.GetTranslator()))
            PrintOperands(*translator);
    }
    reflection->Release();
    return 0;
}
