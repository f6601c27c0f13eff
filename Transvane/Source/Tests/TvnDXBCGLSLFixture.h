/*
 * Joins the DXBC builder to the GLSL translator and to an external validator for the tests.
 * GLSLDevice is a fixture device set to GLSL, with per-stage sampler and storage-buffer limits
 * that are resent with its cap bits. Translation owns one device. It builds a container from its
 * signature lists and instruction tokens, then runs a translation job through Prepass, an optional
 * reflection hook and Translate, after which its text, translator and failure state can be
 * queried. Validate and ValidateBatch write texts to temporary files, run glslangValidator through
 * a shell, and report its output only for failures, with the text appended.
 */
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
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
    // The raw API number is cast into Vodir3D::API, which lets CreateShaderReflection test for the
    // raw value 16; SetLimits(16, 8) applies the default limits and sends the caps once.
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
        // Every stage gets the same two counts, in slots 6 + stage and 13 + stage of limits;
        // SetCaps then resends the current cap bits with the new limits.
        for (unsigned stage = 0; stage < Vodir3D::kStageCount; ++stage)
        {
            limits[6 + stage] = samplers;
            limits[13 + stage] = storageBuffers;
        }
        SetCaps(GetCapBits(), limits, {});
    }
    // Sets the bit on the base fixture device, then resends all cap bits with this device's
    // limits, so limits chosen earlier through SetLimits are kept.
    void SetCap(unsigned bit)
    {
        TvnDXBCTranslatorFixture::Device::SetCap(bit);
        SetCaps(GetCapBits(), limits, {});
    }
    // Zero except in the slots that SetLimits writes.
    std::array<int, kCapabilityLimits> limits = {};
    uint32_t GetAPIVersion() const override { return version; }
    // convention defaults to 1, and a test may change it before translating.
    int GetCoordinateSystem() const override { return convention; }
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override
    {
        // Vulkan gets Vulkan reflection, the raw API 16 gets NVN reflection, and every other API
        // gets the OpenGL one.
        if (mAPI == Vodir3D::API::Vulkan)
            return std::make_unique<CVulkanReflection>(type);
        if (uint32_t(mAPI) == 16)
            return std::make_unique<TvnNVNReflection>(type);
        return std::make_unique<COpenGLReflection>(type);
    }

    uint32_t version;
    int convention = 1;
};

// Same encoding as TvnDXBCBuilder::Instruction, but the operands come as a vector, so lists can be
// built at run time.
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
// Mode 2 with selection 0 reads component 0 alone, the same tokens as C(reg, 0).
inline B::Tokens X(uint32_t reg) { return {B::OperandToken(2, 2, 0, B::kTemp, 1, {0}), reg}; }
// A hand-encoded two-token instruction: the length 2 sits in bits 24 and up, followed by the
// count.
inline B::Tokens Temps(uint32_t count) { return {104 | 2u << 24, count}; }
inline B::Tokens ConstantBuffer(uint32_t slot, uint32_t vectors, uint32_t controls = 0)
{
    // The operand has two immediate indices, slot and vector count, so the instruction is four
    // tokens long.
    return Ins(89, {{B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), slot, vectors}}, controls);
}
// Same operand shape as the declaration, read with the xyzw swizzle; element takes the place of
// the vector count.
inline B::Tokens CB(uint32_t slot, uint32_t element)
{
    return {B::OperandToken(2, 1, 0xE4, B::kConstantBuffer, 2, {0, 0}), slot, element};
}
// One token: operand type 13 with no components and no index.
inline B::Tokens Null() { return {B::OperandToken(0, 0, 0, 13, 0)}; }
// One component of a temporary.
inline B::Tokens C(uint32_t reg, uint32_t component)
{
    return {B::OperandToken(2, 2, component, B::kTemp, 1, {0}), reg};
}
// A one-token instruction: opcode 62 with length 1.
inline B::Tokens Ret() { return {62 | 1u << 24}; }
inline B::Element Element(const std::string& name, uint32_t reg, uint8_t mask, uint32_t type = 3, uint32_t systemValue = 0)
{
    // Semantic index 0, and the read-write mask is set equal to mask; stream and minPrecision keep
    // their zero defaults.
    return {name, 0, systemValue, type, reg, mask, mask};
}
inline B::Tokens In(uint32_t opcode, uint32_t reg, uint32_t mask, uint32_t controls = 0)
{
    return Ins(opcode, {B::Dest(B::kInput, reg, mask)}, controls);
}
inline B::Tokens Out(uint32_t reg, uint32_t mask = 0xF) { return Ins(101, {B::Dest(B::kOutput, reg, mask)}); }
// The value is appended as a raw token after the operand, which makes a four-token instruction.
inline B::Tokens OutSiv(uint32_t reg, uint32_t value) { return Ins(103, {B::Dest(B::kOutput, reg, 0xF), {value}}); }

// Holds one device and one translation job. Set key, beforeTranslate, the signature lists and
// major before calling Translate; each call replaces reflection and job.
struct Translation
{
    GLSLDevice device;
    TvnD3D1xShaderVariantKey key;
    std::unique_ptr<TvnDXBCTranslatorFixture::Reflection> reflection;
    std::unique_ptr<TvnD3D1xShaderTranslation> job;
    // Called between Prepass and Translate with the job's reflection, so a test can adjust it
    // after the prepass.
    std::function<void(Vodir3DShaderReflection&)> beforeTranslate;
    std::vector<B::Element> inputs, outputs, patch;
    // Shader model major version written into the version token; minor is always 0.
    uint32_t major = 5;

    Translation(uint32_t api, uint32_t version, const Vodir3DConfig& config = Vodir3DConfig())
        : device(api, version, config)
    {
    }

    void Translate(uint32_t programType, const std::vector<B::Tokens>& instructions)
    {
        // Same layout as TvnDXBCBuilder::Shader with minor 0: the second token is patched with the
        // total length.
        B::Tokens tokens = {programType << 16 | major << 4, 0};
        for (const B::Tokens& instruction : instructions)
            tokens.insert(tokens.end(), instruction.begin(), instruction.end());
        tokens[1] = uint32_t(tokens.size());
        std::vector<uint8_t> shader(tokens.size() * 4);
        std::memcpy(shader.data(), tokens.data(), shader.size());
        // A fixed non-zero checksum goes into the container header.
        const uint32_t checksum[4] = {1, 0xab, 0, 0xffffffff};
        // ISGN and OSGN are always present, even when their lists are empty.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks = {
            {B::FourCC("ISGN"), B::Signature(inputs)}, {B::FourCC("OSGN"), B::Signature(outputs)}};
        // The patch-constant signature is added only when patch is non-empty, and SHEX always
        // comes last.
        if (!patch.empty())
            chunks.push_back({B::FourCC("PCSG"), B::Signature(patch)});
        chunks.push_back({B::FourCC("SHEX"), shader});
        const auto bytes = B::Container(chunks, checksum);
        // The reflection is kept in a member next to the job that is built from it.
        reflection = std::make_unique<TvnDXBCTranslatorFixture::Reflection>(bytes);
        const Vodir3D::ShaderType stage = TvnDXBC::GetK3DShaderType(programType);
        // The job is built from the device, the stage, the reflection and key, so key must be set
        // before Translate.
        job = std::make_unique<TvnD3D1xShaderTranslation>(device, stage, "", **reflection, key);
        job->Prepass();
        if (beforeTranslate)
            beforeTranslate(*job->GetShaderReflection());
        job->Translate();
    }
    // A static_cast, valid only when the job's translator is the GLSL translator.
    GLSL* Translator() const { return static_cast<GLSL*>(job->GetTranslator()); }
    const std::string& Text() const { return job->GetText(); }
    bool Failed() const { return job->IsFailed(); }
    // Plain substring search of the whole text.
    bool Has(const std::string& fragment) const { return Text().find(fragment) != std::string::npos; }
};

// Whether glslangValidator is on PATH (Debian package glslang-tools).
inline bool HasValidator()
{
    // The shell check runs once per process, and later calls reuse the stored answer.
    static const bool found = std::system("command -v glslangValidator >/dev/null 2>&1") == 0;
    return found;
}

// Runs the validator over the text for its stage; the output on failure, empty without a validator.
inline std::string Validate(const std::string& text, uint32_t programType, bool vulkan)
{
    if (!HasValidator())
        return {};
    // mkstemp only reserves a unique name. The text goes to a second file with the stage's
    // extension, because the validator picks the stage from the extension, and both files are
    // removed afterwards.
    char path[] = "/tmp/tvnglslXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "no temp file";
    close(fd);
    static const char* const kExtensions[] = {".frag", ".vert", ".geom", ".tesc", ".tese", ".comp"};
    // Program types 0 to 5 index kExtensions; any larger type falls back to .vert.
    const std::string file = std::string(path) + (programType < 6 ? kExtensions[programType] : ".vert");
    std::ofstream(file) << text;
    // With vulkan set, the text is compiled to SPIR-V and the binary is discarded; stderr is
    // merged into the captured output.
    const std::string command =
        std::string("glslangValidator ") + (vulkan ? "-V -o /dev/null " : "") + file + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    // Without a pipe the status is -1, so the result counts as a failure with empty output,
    // followed by the text.
    const int status = pipe ? pclose(pipe) : -1;
    std::remove(file.c_str());
    std::remove(path);
    // Empty only on exit status 0; otherwise the validator output, a blank line and the text.
    return status == 0 ? std::string() : output + "\n" + text;
}

// One text to validate: its program type and whether it is for Vulkan.
struct ValidationItem
{
    // ValidateBatch skips items whose text is empty and leaves their result empty.
    std::string text;
    uint32_t programType = 0;
    bool vulkan = false;
};

// Validates many texts with few runs of the validator, which costs far more to start than to compile: the
// OpenGL texts in a few runs of many files each, the Vulkan texts one per run (SPIR-V runs link their files
// into one program). The output for each text, as Validate gives it; empty texts are skipped.
inline std::vector<std::string> ValidateBatch(const std::vector<ValidationItem>& items)
{
    // Every result starts empty and stays so for passing, skipped or unvalidated items.
    std::vector<std::string> results(items.size());
    if (!HasValidator())
        return results;
    char directory[] = "/tmp/tvnglslbatchXXXXXX";
    if (mkdtemp(directory) == nullptr)
    {
        for (std::string& result : results)
            result = "no temp directory";
        return results;
    }
    static const char* const kExtensions[] = {".frag", ".vert", ".geom", ".tesc", ".tese", ".comp"};
    std::vector<std::string> files(items.size());
    std::vector<std::vector<size_t>> runs;
    std::vector<bool> runIsVulkan;
    // Upper bound on the number of OpenGL files in one run.
    const size_t kFilesPerRun = 32;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (items[i].text.empty())
            continue;
        // Program types past 5 use the vertex extension; files are named by item index, so names
        // are unique within the directory.
        const uint32_t stage = items[i].programType < 6 ? items[i].programType : 1;
        files[i] = std::string(directory) + "/" + std::to_string(i) + kExtensions[stage];
        std::ofstream(files[i]) << items[i].text;
        size_t run = 0;
        // A Vulkan item never joins an existing run, and an OpenGL item goes to the first OpenGL
        // run with fewer than 32 files. Example: items 0 to 40, all OpenGL except item 5, give run
        // 0 with items 0–4 and 6–32, run 1 with item 5, and run 2 with items 33–40.
        while (run < runs.size() && (items[i].vulkan || runIsVulkan[run] || runs[run].size() >= kFilesPerRun))
            ++run;
        if (run == runs.size())
        {
            runs.emplace_back();
            runIsVulkan.push_back(items[i].vulkan);
        }
        runs[run].push_back(i);
    }
    // Each run's output is collected by a task started at once, so all the runs proceed in
    // parallel.
    std::vector<std::future<std::string>> outputs;
    for (size_t run = 0; run < runs.size(); ++run)
    {
        // Vulkan runs write their SPIR-V into the directory.
        std::string command = std::string("cd ") + directory + " && glslangValidator " + (runIsVulkan[run] ? "-V " : "");
        for (size_t i : runs[run])
            command += files[i] + " ";
        command += "2>&1";
        // The command is captured by value, so each task keeps its own copy of the string.
        outputs.push_back(std::async(std::launch::async, [command]
                                     {
                                         std::string output;
                                         FILE* pipe = popen(command.c_str(), "r");
                                         char buffer[512];
                                         while (pipe && fgets(buffer, sizeof(buffer), pipe))
                                             output += buffer;
                                         if (pipe)
                                             pclose(pipe);
                                         return output;
                                     }));
    }
    // Results are read in run order, and get() waits for that run's task.
    for (size_t run = 0; run < runs.size(); ++run)
    {
        // The validator names each file on a line of its own, then reports on it.
        std::istringstream lines(outputs[run].get());
        std::string line;
        // No file named yet: lines before the first name are ignored.
        size_t current = SIZE_MAX;
        std::vector<std::string> messages(items.size());
        std::vector<bool> failed(items.size(), false);
        while (std::getline(lines, line))
        {
            // A line equal to one of the run's file paths switches the current item.
            bool named = false;
            for (size_t i : runs[run])
                if (line == files[i])
                {
                    current = i;
                    named = true;
                }
            if (named || current == SIZE_MAX)
                continue;
            messages[current] += line + "\n";
            // Only lines starting with ERROR mark the current item as failed; other lines are kept
            // as context.
            if (line.rfind("ERROR", 0) == 0)
                failed[current] = true;
        }
        // Items of the run with no ERROR line keep an empty result.
        for (size_t i : runs[run])
            if (failed[i])
                results[i] = messages[i] + "\n" + items[i].text;
    }
    // Removes the texts and any SPIR-V that the Vulkan runs wrote.
    std::filesystem::remove_all(directory);
    return results;
}

} // namespace TvnDXBCGLSLFixture
