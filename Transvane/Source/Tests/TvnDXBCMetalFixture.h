/*
 * Builds a DXBC container around a list of hand-assembled instructions and runs it through a D3D1x
 * translation job with the Metal translator, so tests can inspect the Metal text it emits. A test
 * first fills the public fields: device caps, variant key, device facts, signatures, shader model
 * major and an optional reflection hook. It then calls Translate once, and the accessors read the
 * job that call left behind. The operand and instruction helpers return raw token vectors, which
 * Translate concatenates after its version and length tokens.
 */
#pragma once

// One Metal translation of a program of DXBC instructions, with its device, reflection, variant key and job,
// for the tests of the Metal backend's opcode handlers.
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"
#include "Metal/CMetalReflection.h"
#include "TvnDXBCTranslatorFixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TvnDXBCMetalFixture
{
namespace B = TvnDXBCBuilder;
using Metal = TvnDXBCShaderTranslatorMetal;

constexpr uint32_t kPixel = 0, kVertex = 1, kGeometry = 2, kHull = 3, kDomain = 4, kCompute = 5;
constexpr uint32_t kNull = 13, kThreadGroupMemory = 31;

class MetalDevice : public TvnDXBCTranslatorFixture::Device
{
  public:
    using TvnDXBCTranslatorFixture::Device::Device;
    // Hands every job a CMetalReflection whatever language is asked for; Reflection() below casts
    // to that type and depends on this override.
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override
    {
        return std::make_unique<CMetalReflection>(type);
    }
};

inline B::Element Float(const std::string& name, uint32_t reg, uint32_t systemValue = 0, uint32_t type = 3)
{
    return {name, 0, systemValue, type, reg, 0xF, 0xF};
}

inline B::Tokens Ins(uint32_t opcode, std::vector<B::Tokens> operands, uint32_t controls = 0)
{
    // Token 0 is a placeholder until the operands are appended, because its top byte holds the
    // instruction's length in tokens, counting itself.
    B::Tokens tokens = {0};
    for (const B::Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    // Example: Ins(3, {X(0)}, kNonZero) has three tokens, so token 0 is 3 | (1 << 7) << 11 | 3 <<
    // 24, with the control bits starting at bit 11.
    tokens[0] = opcode | controls << 11 | uint32_t(tokens.size()) << 24;
    return tokens;
}

// Operand shorthands: temporaries read and written, the null register, a one-component immediate.
inline B::Tokens R(uint32_t reg, uint32_t mask = 0xF) { return B::Dest(B::kTemp, reg, mask); }
inline B::Tokens S(uint32_t reg, uint32_t swizzle = 0xE4) { return B::Src(B::kTemp, reg, swizzle); }
// One component of a temporary, as conditions and scalar sources select it.
inline B::Tokens X(uint32_t reg, uint32_t component = 0)
{
    // Two tokens: the operand token that chooses one component, then the register index.
    return {B::OperandToken(2, 2, component, B::kTemp, 1, {0}), reg};
}
inline B::Tokens Null() { return {B::OperandToken(0, 0, 0, kNull, 0)}; }
inline B::Tokens Imm(uint32_t value) { return B::Imm32({value}); }
// A two-token instruction, with length 2 in the top byte, whose single operand is the count of
// temporaries.
inline B::Tokens Temps(uint32_t count) { return {104 | 2u << 24, count}; }

struct Translation
{
    MetalDevice device;
    TvnD3D1xShaderVariantKey key;
    std::unique_ptr<TvnDXBCTranslatorFixture::Reflection> reflection;
    std::unique_ptr<TvnD3D1xShaderTranslation> job;
    // Given to the translator after the prepass and before translation; tests set feature bits
    // here.
    Metal::MetalDeviceFacts facts;
    std::vector<B::Element> inputs, outputs;
    // Shader model major version, shifted into bit 4 and up of the version token, so it must be
    // set before Translate.
    uint32_t major = 5;
    // Optional hook run on the job's reflection after the facts are passed and just before
    // translation.
    std::function<void(CMetalReflection&)> beforeTranslate;

    explicit Translation(const Vodir3DConfig& config = Vodir3DConfig()) : device(config)
    {
        // Every fixture's device gets these three caps; tests then set more, or clear one with
        // SetCap's second argument.
        device.SetCap(35);
        device.SetCap(36);
        device.SetCap(37);
    }

    void Translate(uint32_t programType, const std::vector<B::Tokens>& instructions)
    {
        // The version token comes first, then a length token that is filled once all instructions
        // are in; that length counts both header tokens.
        B::Tokens tokens = {programType << 16 | major << 4, 0};
        for (const B::Tokens& instruction : instructions)
            tokens.insert(tokens.end(), instruction.begin(), instruction.end());
        tokens[1] = uint32_t(tokens.size());
        std::vector<uint8_t> shader(tokens.size() * 4);
        std::memcpy(shader.data(), tokens.data(), shader.size());
        // These four words become the container checksum; the stage tests expect them back as the
        // hex suffix of the pass-through entry point name.
        const uint32_t checksum[4] = {1, 0xab, 0, 0xffffffff};
        const auto bytes = B::Container({{B::FourCC("ISGN"), B::Signature(inputs)},
                                         {B::FourCC("OSGN"), B::Signature(outputs)},
                                         {B::FourCC("SHEX"), shader}},
                                        checksum);
        reflection = std::make_unique<TvnDXBCTranslatorFixture::Reflection>(bytes);
        const Vodir3D::ShaderType stage = TvnDXBC::GetK3DShaderType(programType);
        job = std::make_unique<TvnD3D1xShaderTranslation>(device, stage, "", **reflection, key);
        job->Prepass();
        // The translator is looked up only after Prepass, and the facts are passed only if one
        // exists; both they and the hook are applied before Translate runs.
        if (Translator())
            Translator()->SetMetalFacts(facts);
        if (beforeTranslate)
            beforeTranslate(Reflection());
        job->Translate();
    }
    Metal* Translator() const { return static_cast<Metal*>(job->GetTranslator()); }
    CMetalReflection& Reflection() const { return *static_cast<CMetalReflection*>(job->GetShaderReflection()); }
    const std::string& Text() const { return job->GetText(); }
    const std::string& Main() const { return Translator()->GetMainText(); }
    bool Failed() const { return job->IsFailed(); }
    bool Has(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }
    size_t Count(const std::string& fragment) const
    {
        size_t n = 0;
        // Each search resumes one past the last match, so overlapping matches all count: "aa" is
        // found twice in "aaa".
        for (size_t at = Text().find(fragment); at != std::string::npos; at = Text().find(fragment, at + 1))
            ++n;
        return n;
    }
};
} // namespace TvnDXBCMetalFixture
