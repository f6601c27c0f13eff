/*
 * Gives the Direct3D 10/11 translator tests a device they set up field by field, a reflection kept
 * alive by its reference count, and a job whose translator is the Backend defined here. The job
 * logs each bound resource slot and then passes the call on to its base, so the base still does
 * its work while the test reads the slots in call order. Backend::Translate walks the instructions
 * in the main phase and copies its listing into the job's text. Counters on the device, backend
 * and job record how many reflections, translators, prepasses and translations ran.
 */
#pragma once

// A device with settable caps, driver bugs, feature flags, shading language and reflection factory; a small
// backend over the translator core; and a translation job that builds that backend, for the tests of the
// Direct3D 10/11 translator.
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"
#include "TvnDXBCBuilder.h"
#include "Vodir3DTestDevice.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TvnDXBCTranslatorFixture
{
class Device : public Vodir3DTestDevice::TestDevice
{
  public:
    explicit Device(const Vodir3DConfig& config = Vodir3DConfig())
        : Vodir3DTestDevice::TestDevice(Vodir3DTestDevice::MetalOnlyGPU(), config)
    {
    }

    // mCaps keeps every bit set so far, so each call pushes the whole set built up so far, not
    // just this bit, and the other two sets passed are always empty. A bit of 64 or more makes
    // std::bitset::set throw std::out_of_range.
    void SetCap(unsigned bit, bool on = true)
    {
        mCaps.set(bit, on);
        SetCaps(mCaps, {}, {});
    }
    // The bit index picks a 64-bit word and a bit within it: bit 70 sets bit 6 of word 1. Bits are
    // only ever set here, never cleared.
    void SetDriverBug(unsigned bit) { mDriverWorkarounds[bit / 64] |= uint64_t(1) << (bit % 64); }
    // Replaces the whole feature mask rather than adding to it.
    void SetFeatures(uint32_t features) { mShaderFeatures = features; }

    // Reports the same language for every shader type; tests change the public field below.
    Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType) const override { return language; }
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage lang) const override
    {
        // Counted before the null check, so a refused creation still counts; the field is mutable
        // because this method is const.
        ++reflectionsMade;
        return makeReflections ? std::make_unique<Vodir3DShaderReflection>(type, lang) : nullptr;
    }

    Vodir3D::ShaderLanguage language = Vodir3D::ShaderLanguage::Metal;
    bool makeReflections = true;
    mutable int reflectionsMade = 0;

  private:
    std::bitset<64> mCaps;
};

// A reflection over the bytes, held for the test's life.
struct Reflection
{
    TvnD3D11ShaderReflection* object;
    explicit Reflection(const std::vector<uint8_t>& bytes)
        : object(new TvnD3D11ShaderReflection(nullptr, bytes.data(), static_cast<unsigned long>(bytes.size())))
    {
        // The destructor's single Release pairs with this AddRef.
        object->AddRef();
        object->InitReflectionData();
    }
    ~Reflection() { object->Release(); }
    // Copying is deleted so two wrappers never Release the same object.
    Reflection(const Reflection&) = delete;
    Reflection& operator=(const Reflection&) = delete;
    // Both accessors hand out the base reflection interface, not the D3D11 type.
    TvnD3DShaderReflection& operator*() const { return *object; }
    TvnD3DShaderReflection* operator->() const { return object; }
};

// Wraps the token stream as the only chunk of a container, tagged SHEX; the vector is taken by
// value and moved in.
inline std::vector<uint8_t> Program(std::vector<uint8_t> shader)
{
    return TvnDXBCBuilder::Container({{TvnDXBCBuilder::FourCC("SHEX"), std::move(shader)}});
}

// Walks the program with the core's prepass; the translation writes one listing line per instruction.
class Backend : public TvnDXBCShaderTranslator
{
  public:
    using TvnDXBCShaderTranslator::TvnDXBCShaderTranslator;

    void Prepass() override
    {
        ++prepasses;
        WalkPrepass();
    }
    void Translate() override
    {
        ++translations;
        SetCurrentPhase(kPhaseMain);
        // Stops at the end of the tokens or when BeginInstruction refuses an offset, and steps by
        // each instruction's own length: lengths 3 and 1 in a 4-token program visit offsets 0 and
        // 3, then stop at 4.
        for (uint32_t offset = 0; offset < GetInstructionTokenCount() && BeginInstruction(offset);
             offset += GetCurrentInstructionLength())
            AddLine(GetReflection().GetOpcodeString(GetCurrentOpcodePtr(), GetCurrentInstructionLength()));
        SetCurrentPhase(kPhaseNone);
        // GetText returns a reference, so this assignment replaces the job's text with the
        // listing.
        GetJob().GetText() = GetMainText();
    }
    // Entering fork or join declarations appends a fresh entry each time, so entering fork
    // declarations twice leaves two entries in mForks.
    void SetCurrentPhase(TvnShaderPhase phase) override
    {
        if (phase == kPhaseForkDeclarations)
            mForks.emplace_back();
        if (phase == kPhaseJoinDeclarations)
            mJoins.emplace_back();
        mPhase = phase;
    }
    // Every operand prints as the same word, so listings depend only on opcodes.
    std::string GetRegularOperandString(const unsigned int*, TvnOperandUsage, TvnOperandApplyModifiersOption,
                                        TvnOperandRelativeOption, uint32_t) override
    {
        return "operand";
    }
    std::string GetRegularOperandString(const TvnDXBCShaderOperand&, TvnOperandUsage, TvnOperandApplyModifiersOption,
                                        TvnOperandRelativeOption, uint32_t, unsigned char*) override
    {
        return "operand";
    }
    // Indexes the name table by type and appends the count: type 2 with count 4 gives uint4, and a
    // type of 7 or more gives ? followed by the count.
    std::string GetCastForSize(TvnOperandType type, unsigned char count, TvnOperandMinPrecision) const override
    {
        static const char* const kNames[] = {"float", "int", "uint", "double", "reg", "bool", "none"};
        return std::string(type < 7 ? kNames[type] : "?") + std::to_string(count);
    }
    TvnOperandType GetOperandType(unsigned int opcodeToken, unsigned int index) const override
    {
        return TvnD3DShaderReflection::GetOperandType(opcodeToken, index);
    }
    void AddDestinationModifiers(TvnOperandType, TvnOperandMinPrecision) override {}

    // Test access to state the backends own.
    void SetDeferredDiscard(bool on) { mDeferredDiscard[1] = on; }
    void SetProgramType(uint32_t type) { mProgramType = type; }

    int prepasses = 0;
    int translations = 0;
};

// The job with the test backend for every language the driver accepts, logging what it reports.
class Job : public TvnD3D1xShaderTranslation
{
  public:
    using TvnD3D1xShaderTranslation::TvnD3D1xShaderTranslation;

    // Each Add override records the slot, the UAV and SRV ones also the description or type,
    // before calling the base, so the logs keep call order.
    void AddConstantBuffer(const TvnD3DShaderResourceRange& range, const Vodir3D::ConstantBufferDesc& desc) override
    {
        constantBuffers.push_back(range.slot);
        TvnD3D1xShaderTranslation::AddConstantBuffer(range, desc);
    }
    void AddUAV(const TvnD3DShaderResourceRange& range, const UAVDesc& desc) override
    {
        views.emplace_back(range.slot, desc);
        TvnD3D1xShaderTranslation::AddUAV(range, desc);
    }
    void AddSRV(const TvnD3DShaderResourceRange& range, Vodir3D::ResourceType type) override
    {
        resources.emplace_back(range.slot, type);
        TvnD3D1xShaderTranslation::AddSRV(range, type);
    }
    void AddSampler(const TvnD3DShaderResourceRange& range) override
    {
        samplers.push_back(range.slot);
        TvnD3D1xShaderTranslation::AddSampler(range);
    }
    // The cast relies on CreateTranslator below being the only source of this job's translators.
    Backend* GetBackend() const { return static_cast<Backend*>(GetTranslator()); }

    std::vector<unsigned> constantBuffers;
    std::vector<std::pair<unsigned, UAVDesc>> views;
    std::vector<std::pair<unsigned, Vodir3D::ResourceType>> resources;
    std::vector<unsigned> samplers;
    int translatorsMade = 0;

  protected:
    // The language is ignored: every language gets a Backend bound to this job, and each call
    // bumps translatorsMade.
    std::unique_ptr<TvnDXBCShaderTranslator> CreateTranslator(Vodir3D::ShaderLanguage) override
    {
        ++translatorsMade;
        return std::make_unique<Backend>(*this);
    }
};
} // namespace TvnDXBCTranslatorFixture
