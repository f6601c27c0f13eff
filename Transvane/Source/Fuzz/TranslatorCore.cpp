// Runs the Direct3D 10/11 translation job over arbitrary bytes taken as the version token and instruction
// stream of a shader chunk: the core's prepass walk, then a pass that positions the cursor on every instruction, decodes its
// operands and asks the varying registry about them.

#include "../../../Vodir3D/Source/Tests/Vodir3DTestDevice.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class FuzzBackend : public TvnDXBCShaderTranslator
{
  public:
    using TvnDXBCShaderTranslator::TvnDXBCShaderTranslator;

    void Prepass() override { WalkPrepass(); }
    void Translate() override
    {
        SetCurrentPhase(kPhaseDeclarations);
        GenerateSignatureComment();
        SetCurrentPhase(kPhaseMain);
        for (uint32_t offset = 0; offset < GetInstructionTokenCount() && BeginInstruction(offset);
             offset += GetCurrentInstructionLength())
        {
            ParseExtendedOpcode();
            AddLine(GetReflection().GetOpcodeString(GetCurrentOpcodePtr(), GetCurrentInstructionLength()));
            if (GetTokensLeftInInstruction() == 0)
                continue;
            TvnDXBCShaderOperand operand = ParseDestinationOperand(GetCurrentOperandPtr(), kUsageDestination);
            for (unsigned i = 0; i < 8 && operand.IsValid() && !IsWalkFailed(); ++i)
            {
                unsigned char count = 0;
                bool added = false;
                GetRegisterNumber(operand);
                IsOperandScalar(operand);
                IsOperandIndexed(operand);
                AddVarying(operand, "v", D3D_REGISTER_COMPONENT_FLOAT32, 0, false, operand.GetMask(), false, added);
                GetSwizzleStringForNonLiteralNonScalar(operand, TvnOperandUsage(i % 14), count, uint8_t(i % 4));
                if (operand.IsLiteral())
                    ParseAsLiteral(operand, count, operand.GetTokens()[0], operand.GetTokens(), TvnOperandUsage(i % 14),
                                   kTvnOperandInt);
                if (GetTokensLeftInInstruction() == 0)
                    break;
                operand = ParseNextOperand();
            }
        }
        GetSampleOffsetString(3, 3);
        SetCurrentPhase(kPhaseNone);
    }
    void SetCurrentPhase(TvnShaderPhase phase) override { mPhase = phase; }
    std::string GetRegularOperandString(const unsigned int*, TvnOperandUsage, TvnOperandApplyModifiersOption,
                                        TvnOperandRelativeOption, uint32_t) override
    {
        return {};
    }
    std::string GetRegularOperandString(const TvnDXBCShaderOperand&, TvnOperandUsage, TvnOperandApplyModifiersOption,
                                        TvnOperandRelativeOption, uint32_t, unsigned char*) override
    {
        return {};
    }
    std::string GetCastForSize(TvnOperandType, unsigned char, TvnOperandMinPrecision) const override { return "t"; }
    TvnOperandType GetOperandType(unsigned int token, unsigned int index) const override
    {
        return TvnD3DShaderReflection::GetOperandType(token, index);
    }
    void AddDestinationModifiers(TvnOperandType, TvnOperandMinPrecision) override {}
};

class FuzzJob : public TvnD3D1xShaderTranslation
{
  public:
    using TvnD3D1xShaderTranslation::TvnD3D1xShaderTranslation;

  protected:
    std::unique_ptr<TvnDXBCShaderTranslator> CreateTranslator(Vodir3D::ShaderLanguage) override
    {
        return std::make_unique<FuzzBackend>(*this);
    }
};

void Append(std::vector<uint8_t>& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Vodir3DTestDevice::TestDevice* device = []
    {
        auto* made = new Vodir3DTestDevice::TestDevice();
        std::bitset<64> caps;
        caps.set();
        made->SetCaps(caps, {}, {});
        return made;
    }();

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
    const TvnD3D1xShaderVariantKey key;
    const Vodir3D::ShaderType stage = Vodir3D::ShaderType(data[2] % 6);
    {
        FuzzJob job(*device, stage, "fuzz", *reflection, key);
        job.Translate();
    }
    reflection->Release();
    return 0;
}
