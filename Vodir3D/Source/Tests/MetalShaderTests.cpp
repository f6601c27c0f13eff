/*
 * Tests CMetalShader creation and compilation on a test device. Source is attached, Compile
 * consumes it, and GetFutureShader hands out per-key future objects whose Metal function appears
 * once compilation completes, either in line or on the async path. The tests also cover compile
 * reports to a listener and to the profiler, and specialisation with function-constant values that
 * reuses the base library. They check binding lists derived from a CMetalReflection, reuse of the
 * patch factor buffer, and functions taken from a bundle file or the default library instead of
 * from source.
 */
#include "Device/Vodir3DProfiler.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalShader.h"
#include "MetalTestDevice.h"

#include "NBundle.h"
#include "NMutex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace MetalShaderTests
{
using Vodir3D::ShaderType;

class MetalShader : public MetalTestDevice::Fixture
{
  protected:
    // The only setting that differs between the tests is the async shader option.
    static Vodir3DConfig ShaderConfig(bool async)
    {
        Vodir3DConfig config = Config();
        config.SetOption<K3DConfig::Mtl::AsyncShaderCreation>(async);
        return config;
    }

    std::unique_ptr<CMetalShader> MakeShader(ShaderType stage, const std::string& entry, std::string source)
    {
        auto reflection = std::make_unique<CMetalReflection>(stage);
        reflection->SetEntryPoint(entry.c_str());
        auto shader = device->CreateShader(std::move(reflection));
        // The shader is released and re-wrapped so that the test holds the concrete type.
        auto* metal = dynamic_cast<CMetalShader*>(shader.release());
        EXPECT_NE(metal, nullptr);
        metal->AttachSource(std::move(source));
        EXPECT_TRUE(metal->Compile());
        return std::unique_ptr<CMetalShader>(metal);
    }
};

TEST_F(MetalShader, SourceBecomesAFunctionFoundByItsEntryPoint)
{
    ASSERT_NE(Create(ShaderConfig(true)), nullptr);
    // These characters are appended to an entry below, and that case expects the function frag to
    // be found under the longer name.
    const std::string suffix(36, 'a');
    struct Case
    {
        std::string entry;
        std::string source;
        bool found;
    };
    // Every case compiles successfully, even the failing source, as MakeShader checks. Only the
    // entry kern, absent from the source, and the COMPILE_ERROR source leave the future without a
    // function.
    const Case cases[] = {
        {"main0", "vertex float4 main0() { return 0; }", true},
        {"frag" + suffix, "fragment float4 frag() { return 0; }", true},
        {"kern", "fragment float4 frag() { return 0; }", false},
        {"main0", "vertex float4 main0() { COMPILE_ERROR }", false},
    };
    MTLTestControls::SetCompileMarkers("COMPILE_ERROR", "");
    for (const Case& c : cases)
    {
        auto shader = MakeShader(ShaderType::Vertex, c.entry, c.source);
        EXPECT_TRUE(shader->IsCompiled());
        // Compile consumes the source, so HasSource is false afterward.
        EXPECT_FALSE(shader->HasSource());
        CMetalFutureShader* future = shader->GetFutureShader(0, nullptr);
        ASSERT_NE(future, nullptr);
        EXPECT_TRUE(future->IsComplete()); // async: the creating thread runs it unless a worker has
        future->WaitForCompletion();
        EXPECT_EQ(bool(future->GetMTLFunction()), c.found) << c.entry;
    }
}

// Records what the compiler reports.
struct CompileReports : Vodir3DShaderCompilationListener
{
    void ShaderCompiled(Vodir3DShader&, bool made, const NString&, const std::string&,
                        const std::string& source) override
    {
        // Locked so that reports from any thread are appended one at a time.
        StNMutex lock(mutex);
        results.push_back(made);
        sources.push_back(source);
    }
    NMutex mutex;
    std::vector<bool> results;
    std::vector<std::string> sources;
};

TEST_F(MetalShader, EveryFunctionIsReportedMadeOrNot)
{
    ASSERT_NE(Create(ShaderConfig(false)), nullptr);
    // Statistics are turned on so that the device has a profiler to count compilations.
    device->SetShowStatistics(true);
    ASSERT_NE(device->GetProfiler(), nullptr);
    CompileReports reports;
    device->SetShaderCompilationListener(&reports);
    auto shader = MakeShader(ShaderType::Pixel, "ps", "fragment float4 ps() { return 0; }");
    auto missing = MakeShader(ShaderType::Pixel, "absent", "fragment float4 ps() { return 0; }");
    shader->GetFutureShader(0, nullptr)->CompleteImmediately();
    missing->GetFutureShader(0, nullptr)->CompleteImmediately();
    MTLFunctionConstantValues values;
    shader->GetFutureShader(42, &values); // specialised: compiled here without async
    device->SetShaderCompilationListener(nullptr);
    // There are three reports in order: ps made, absent not found, and the specialised ps made.
    // Yet the profiler counts only two compilations, one of them failed.
    EXPECT_EQ(reports.results, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(reports.sources[0], "fragment float4 ps() { return 0; }");
    EXPECT_EQ(device->GetProfiler()->GetShaderCompilations(), 2u);
    EXPECT_EQ(device->GetProfiler()->GetFailedShaderCompilations(), 1u);
}

TEST_F(MetalShader, WithoutAsyncNothingCompilesUntilWaitedFor)
{
    ASSERT_NE(Create(ShaderConfig(false)), nullptr);
    auto shader = MakeShader(ShaderType::Pixel, "ps", "fragment float4 ps() { return 0; }");
    // With key 7 and no values, nothing has compiled yet.
    CMetalFutureShader* future = shader->GetFutureShader(7, nullptr);
    EXPECT_FALSE(future->IsComplete());
    EXPECT_FALSE(future->GetMTLLibrary());

    MTLFunctionConstantValues values;
    const int one = 1;
    values.setConstantValue(&one, MTLDataTypeInt, 0);
    CMetalFutureShader* specialised = shader->GetFutureShader(42, &values);
    ASSERT_NE(specialised, future);
    // The same key and values give the same future, and key 43 gives another.
    EXPECT_EQ(shader->GetFutureShader(42, &values), specialised);
    EXPECT_NE(shader->GetFutureShader(43, &values), specialised);
    // Specialising without async runs the base here first.
    EXPECT_TRUE(future->IsComplete());
    EXPECT_TRUE(specialised->IsComplete());
    ASSERT_TRUE(specialised->GetMTLFunction());
    EXPECT_EQ(specialised->GetMTLFunction().constantValues().entries().size(), 1u);
    // The specialised function is taken from the base library, not from a second one.
    EXPECT_EQ(specialised->GetMTLLibrary().get(), future->GetMTLLibrary().get());
}

TEST_F(MetalShader, BindingListsFromTheReflection)
{
    ASSERT_NE(Create(ShaderConfig(false)), nullptr);
    auto reflection = std::make_unique<CMetalReflection>(ShaderType::Pixel);
    // The slots are listed as 2, 0. The bindings come out with slot 0's location 4 first and slot
    // 2 second.
    reflection->constantBufferSlots = {2, 0};
    ASSERT_TRUE(reflection->TryAssignConstantBufferLocation(0, 4));
    ASSERT_TRUE(reflection->TryAssignConstantBufferLocation(2, 1));
    ASSERT_TRUE(reflection->SetResourceViewUsed(3));
    ASSERT_TRUE(reflection->SetResourceViewUsed(5));
    ASSERT_TRUE(reflection->TryAssignResourceViewLocation(3, true, 6));
    ASSERT_TRUE(reflection->TryAssignResourceViewLocation(5, false, 2));
    reflection->AddSpecConstant(0, "a", Vodir3D::SpecConstantType::Bool);
    reflection->AddSpecConstant(1, "b", Vodir3D::SpecConstantType::Float);
    auto shader = device->CreateShader(std::move(reflection));
    auto& metal = dynamic_cast<CMetalShader&>(*shader);
    ASSERT_EQ(metal.GetConstantBufferBindings().size(), 2u);
    EXPECT_EQ(metal.GetConstantBufferBindings()[0].index, 4);
    EXPECT_EQ(metal.GetConstantBufferBindings()[1].slot, 2);
    ASSERT_EQ(metal.GetBufferViewBindings().size(), 1u);
    EXPECT_EQ(metal.GetBufferViewBindings()[0].index, 6);
    ASSERT_EQ(metal.GetTextureViewBindings().size(), 1u);
    EXPECT_EQ(metal.GetTextureViewBindings()[0].slot, 5);
    // One byte for the bool plus four for the float gives 5.
    EXPECT_EQ(metal.GetSpecConstantDataSize(), 5u);
    // There is no future before Compile has run.
    EXPECT_EQ(metal.GetFutureShader(0, nullptr), nullptr); // not compiled yet

    Vodir3DBuffer* first = metal.GetPatchFactorBuffer(256);
    ASSERT_NE(first, nullptr);
    // A smaller request reuses the 256-byte buffer, and a larger one returns a buffer of at least
    // 1024 bytes.
    EXPECT_EQ(metal.GetPatchFactorBuffer(128), first);
    Vodir3DBuffer* larger = metal.GetPatchFactorBuffer(1024);
    ASSERT_NE(larger, nullptr);
    EXPECT_GE(larger->GetSize(), 1024u);

    // A reflection of another backend makes no Metal shader.
    EXPECT_EQ(device->CreateShader(std::make_unique<Vodir3DShaderReflection>(ShaderType::Pixel,
                                                                             Vodir3D::ShaderLanguage::Metal)),
              nullptr);
}
TEST_F(MetalShader, PrecompiledAndDefaultLibraries)
{
    ASSERT_NE(Create(ShaderConfig(false)), nullptr);
    // The process id in the folder name keeps test runs in parallel processes apart.
    const std::filesystem::path bundle =
        std::filesystem::temp_directory_path() / ("metal_shader_bundle_" + std::to_string(getpid()));
    std::filesystem::create_directories(bundle);
    // The library file in the bundle names VODIR_clear_cs, so only that entry is expected to be
    // found from the file.
    std::ofstream(bundle / "vodir.metallib") << "# built-in kernels\nVODIR_clear_cs\n";
    NBundle::SetMainFolder(NFile(bundle.string()));
    // The default library offers only game_vs.
    MTLTestControls::SetDefaultLibraryFunctions({{"game_vs", MTLFunctionTypeVertex}});

    struct Case
    {
        uint32_t source;
        bool defaultLibrary;
        const char* entry;
        bool found;
    };
    const Case cases[] = {
        {CMetalFutureShader::kLibraryFromFile, false, "VODIR_clear_cs", true},
        {CMetalFutureShader::kLibraryFromFile, false, "missing_cs", false},
        {CMetalFutureShader::kLibraryFromSource, true, "game_vs", true},
    };
    for (const Case& c : cases)
    {
        auto reflection = std::make_unique<CMetalReflection>(ShaderType::Compute);
        reflection->SetEntryPoint(c.entry);
        reflection->useDefaultLibrary = c.defaultLibrary;
        auto shader = device->CreateShader(std::move(reflection));
        auto& metal = dynamic_cast<CMetalShader&>(*shader);
        // A default-library shader reports kLibraryDefault without SetLibrarySource; the others
        // pick file or source explicitly.
        if (!c.defaultLibrary)
            metal.SetLibrarySource(c.source);
        else
            EXPECT_EQ(metal.GetLibrarySource(), uint32_t(CMetalFutureShader::kLibraryDefault));
        // The source is empty because the function comes from a library rather than from text.
        metal.AttachSource("");
        metal.Compile();
        CMetalFutureShader* future = metal.GetFutureShader(0, nullptr);
        future->CompleteImmediately();
        EXPECT_EQ(bool(future->GetMTLFunction()), c.found) << c.entry;
    }
    // The main folder is reset and the bundle removed so that later tests see neither.
    NBundle::SetMainFolder(NFile());
    std::filesystem::remove_all(bundle);
}
} // namespace MetalShaderTests
