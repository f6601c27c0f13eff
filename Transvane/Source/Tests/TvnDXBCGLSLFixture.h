#pragma once

// A GLSL device answering language 1 with the chosen API, version, caps and coordinate convention; a
// translation of a program built from tokens; and the validator run over the text.
#include "Core/K3DConfig.h"
#include "Direct3D/Shared/TvnD3D1xBufferSwitches.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"
#include "Direct3D/Shared/TvnNVNReflection.h"
#include "OpenGL/COpenGLReflection.h"
#include "TvnDXBCTranslatorFixture.h"
#include "Vulkan/CVulkanReflection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace TvnDXBCGLSLFixture
{
namespace B = TvnDXBCBuilder;
using GLSL = TvnDXBCShaderTranslatorGLSL;

constexpr uint32_t kPixel = 0, kVertex = 1;
constexpr uint32_t kGL = 1, kGLES = 2, kVulkan = 8;

// A GLSL device answering language 1 with the chosen API, version and coordinate convention.
class GLSLDevice : public TvnDXBCTranslatorFixture::Device
{
  public:
    GLSLDevice(uint32_t api, uint32_t version, const Vodir3DConfig& config)
        : TvnDXBCTranslatorFixture::Device(config), version(version)
    {
        mAPI = Vodir3D::API(api);
        language = Vodir3D::ShaderLanguage::GLSL;
        SetLimits(16, 8);
    }
    // Samplers and storage buffers every stage may declare.
    void SetLimits(int samplers, int storageBuffers)
    {
        for (unsigned stage = 0; stage < Vodir3D::kStageCount; ++stage)
        {
            limits[6 + stage] = samplers;
            limits[13 + stage] = storageBuffers;
        }
        SetCaps(GetCapBits(), limits, {});
    }
    void SetCap(unsigned bit)
    {
        TvnDXBCTranslatorFixture::Device::SetCap(bit);
        SetCaps(GetCapBits(), limits, {});
    }
    std::array<int, kCapabilityLimits> limits = {};
    uint32_t GetAPIVersion() const override { return version; }
    int GetCoordinateSystem() const override { return convention; }
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override
    {
        if (mAPI == Vodir3D::API::Vulkan)
            return std::make_unique<CVulkanReflection>(type);
        if (uint32_t(mAPI) == 16)
            return std::make_unique<TvnNVNReflection>(type);
        return std::make_unique<COpenGLReflection>(type);
    }

    uint32_t version;
    int convention = 1;
};

inline B::Tokens Ins(uint32_t opcode, std::vector<B::Tokens> operands, uint32_t controls = 0)
{
    B::Tokens tokens = {0};
    for (const B::Tokens& operand : operands)
        tokens.insert(tokens.end(), operand.begin(), operand.end());
    tokens[0] = opcode | controls << 11 | uint32_t(tokens.size()) << 24;
    return tokens;
}
inline B::Tokens R(uint32_t reg, uint32_t mask = 0xF) { return B::Dest(B::kTemp, reg, mask); }
inline B::Tokens S(uint32_t reg, uint32_t swizzle = 0xE4) { return B::Src(B::kTemp, reg, swizzle); }
inline B::Tokens X(uint32_t reg) { return {B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), reg}; }
inline B::Tokens Temps(uint32_t count) { return {104 | 2u << 24, count}; }
inline B::Tokens ConstantBuffer(uint32_t slot, uint32_t vectors, uint32_t controls = 0)
{
    return Ins(89, {{B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), slot, vectors}}, controls);
}
inline B::Tokens CB(uint32_t slot, uint32_t element)
{
    return {B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), slot, element};
}
inline B::Tokens Null() { return {B::OperandToken(0, 0, 0, 13, 0)}; }
// One component of a temporary.
inline B::Tokens C(uint32_t reg, uint32_t component)
{
    return {B::OperandToken(2, 2, component, B::kTemp, 1, {0}), reg};
}
inline B::Tokens Ret() { return {62 | 1u << 24}; }
inline B::Element Element(const std::string& name, uint32_t reg, uint8_t mask, uint32_t type = 3, uint32_t systemValue = 0)
{
    return {name, 0, systemValue, type, reg, mask, mask};
}
inline B::Tokens In(uint32_t opcode, uint32_t reg, uint32_t mask, uint32_t controls = 0)
{
    return Ins(opcode, {B::Dest(B::kInput, reg, mask)}, controls);
}
inline B::Tokens Out(uint32_t reg, uint32_t mask = 0xF) { return Ins(101, {B::Dest(B::kOutput, reg, mask)}); }
inline B::Tokens OutSiv(uint32_t reg, uint32_t value) { return Ins(103, {B::Dest(B::kOutput, reg, 0xF), {value}}); }

struct Translation
{
    GLSLDevice device;
    TvnD3D1xShaderVariantKey key;
    std::unique_ptr<TvnDXBCTranslatorFixture::Reflection> reflection;
    std::unique_ptr<TvnD3D1xShaderTranslation> job;
    std::function<void(Vodir3DShaderReflection&)> beforeTranslate;
    std::vector<B::Element> inputs, outputs, patch;
    uint32_t major = 5;

    Translation(uint32_t api, uint32_t version, const Vodir3DConfig& config = Vodir3DConfig())
        : device(api, version, config)
    {
    }

    void Translate(uint32_t programType, const std::vector<B::Tokens>& instructions)
    {
        B::Tokens tokens = {programType << 16 | major << 4, 0};
        for (const B::Tokens& instruction : instructions)
            tokens.insert(tokens.end(), instruction.begin(), instruction.end());
        tokens[1] = uint32_t(tokens.size());
        std::vector<uint8_t> shader(tokens.size() * 4);
        std::memcpy(shader.data(), tokens.data(), shader.size());
        const uint32_t checksum[4] = {1, 0xab, 0, 0xffffffff};
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks = {
            {B::FourCC("ISGN"), B::Signature(inputs)}, {B::FourCC("OSGN"), B::Signature(outputs)}};
        if (!patch.empty())
            chunks.push_back({B::FourCC("PCSG"), B::Signature(patch)});
        chunks.push_back({B::FourCC("SHEX"), shader});
        const auto bytes = B::Container(chunks, checksum);
        reflection = std::make_unique<TvnDXBCTranslatorFixture::Reflection>(bytes);
        const Vodir3D::ShaderType stage = TvnDXBC::GetK3DShaderType(programType);
        job = std::make_unique<TvnD3D1xShaderTranslation>(device, stage, "", **reflection, key);
        job->Prepass();
        if (beforeTranslate)
            beforeTranslate(*job->GetShaderReflection());
        job->Translate();
    }
    GLSL* Translator() const { return static_cast<GLSL*>(job->GetTranslator()); }
    const std::string& Text() const { return job->GetText(); }
    bool Failed() const { return job->IsFailed(); }
    bool Has(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }
};

// Runs the validator over the text for its stage; the output on failure.
inline std::string Validate(const std::string& text, uint32_t programType, bool vulkan)
{
    char path[] = "/tmp/tvnglslXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "no temp file";
    close(fd);
    static const char* const kExtensions[] = {".frag", ".vert", ".geom", ".tesc", ".tese", ".comp"};
    const std::string file = std::string(path) + (programType < 6 ? kExtensions[programType] : ".vert");
    std::ofstream(file) << text;
    const std::string command =
        std::string("glslangValidator ") + (vulkan ? "-V -o /dev/null " : "") + file + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    std::remove(file.c_str());
    std::remove(path);
    return status == 0 ? std::string() : output + "\n" + text;
}

} // namespace TvnDXBCGLSLFixture
