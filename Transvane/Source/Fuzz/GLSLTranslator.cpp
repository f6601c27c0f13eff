// Runs the Direct3D 10/11 translation job with the GLSL backend over arbitrary bytes taken as the version
// token and instruction stream of a shader chunk, on a device with every capability or none and some driver
// bugs, in the GL 3.30 to 4.50, GLES 3.00 to 3.20, Vulkan and NVN profiles, with input, output and
// patch-constant signatures of position, float, integer and tessellation-factor elements chosen by a trailing
// byte, then prints every operand of every instruction with the backend's operand text in each usage.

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

// A signature chunk of `count` elements on registers 0 up: the first may be the position, the others take float,
// integer and unsigned types in turn; with `factors` the triangle's tessellation factors instead.
std::vector<uint8_t> Signature(unsigned count, unsigned seed, bool factors)
{
    struct Element
    {
        const char* name;
        uint32_t systemValue, type, reg, mask;
    };
    std::vector<Element> elements;
    if (factors)
    {
        for (uint32_t i = 0; i < 3; ++i)
            elements.push_back({"SV_TessFactor", 13, 3, i, 0x1});
        elements.push_back({"SV_InsideTessFactor", 14, 3, 3, 0x1});
        elements.push_back({"TEXCOORD", 0, 1 + seed % 3, 4, 0xF});
    }
    for (uint32_t i = 0; i < count; ++i)
        elements.push_back({i == 0 && (seed & 8) ? "SV_Position" : "TEXCOORD", i == 0 && (seed & 8) ? 1u : 0u,
                            1 + (i + seed) % 3, i, i % 2 ? 0x3u : 0xFu});
    // The names follow the elements, 24 bytes each.
    static const char* const kNames[] = {"TEXCOORD", "SV_InsideTessFactor", "SV_TessFactor", "SV_Position"};
    std::vector<uint8_t> chunk;
    Append(chunk, uint32_t(elements.size()));
    Append(chunk, 8);
    const uint32_t names = uint32_t(8 + 24 * elements.size());
    for (const Element& e : elements)
    {
        uint32_t name = 0;
        for (uint32_t n = 0; n < 4; ++n)
            if (std::strcmp(kNames[n], e.name) == 0)
                name = n;
        Append(chunk, names + 24 * name);
        Append(chunk, 0);
        Append(chunk, e.systemValue);
        Append(chunk, e.type);
        Append(chunk, e.reg);
        Append(chunk, e.mask | e.mask << 8);
    }
    for (const char* name : kNames)
    {
        std::vector<uint8_t> text(24, 0);
        std::memcpy(text.data(), name, std::strlen(name));
        chunk.insert(chunk.end(), text.begin(), text.end());
    }
    return chunk;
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
        static const uint32_t kFlavours[][2] = {{1, 410}, {1, 330}, {2, 300}, {2, 320}, {8, 450}, {16, 450},
                                                {1, 450}, {2, 310}, {1, 420}, {1, 430}, {1, 440}};
        const auto& flavour = kFlavours[(data[1] >> 1) % 11];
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
    // A last byte past the whole tokens picks the signatures: how many elements, their types, a position
    // first, and tessellation factors in the patch constants.
    const unsigned seed = (size - 4) % 4 ? data[size - 1] : 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks = {
        {TvnDXBC::MakeFourCC('I', 'S', 'G', 'N'), Signature(seed % 4, seed, false)},
        {TvnDXBC::MakeFourCC('O', 'S', 'G', 'N'), Signature((seed >> 2) % 4, seed + 1, false)},
        {TvnDXBC::MakeFourCC('P', 'C', 'S', 'G'), Signature(0, seed, (seed & 16) != 0)},
        {TvnDXBC::MakeFourCC('S', 'H', 'E', 'X'), chunk}};
    std::vector<uint8_t> container;
    Append(container, TvnDXBC::MakeFourCC('D', 'X', 'B', 'C'));
    for (int i = 0; i < 4; ++i)
        Append(container, 0);
    Append(container, 1);
    const size_t total = container.size();
    Append(container, 0);
    Append(container, uint32_t(chunks.size()));
    size_t offset = container.size() + 4 * chunks.size();
    for (const auto& entry : chunks)
    {
        Append(container, uint32_t(offset));
        offset += 8 + entry.second.size();
    }
    for (const auto& [code, bytes] : chunks)
    {
        Append(container, code);
        Append(container, uint32_t(bytes.size()));
        container.insert(container.end(), bytes.begin(), bytes.end());
    }
    const uint32_t length = uint32_t(container.size());
    std::memcpy(container.data() + total, &length, 4);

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
