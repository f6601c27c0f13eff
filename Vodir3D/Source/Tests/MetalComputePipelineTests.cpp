/*
 * Tests that the compute pipeline cache turns a key built from a compiled kernel into a serialized
 * blob and a cached pipeline. Each test builds a kernel with the Kernel helper and sets it on a
 * CMetalComputePipelineKey. It then finalizes the key's spec-constant state against the device,
 * and only after that asks the cache for a blob or a pipeline. The second test checks that a bound
 * spec constant reaches both the blob's constants table and the compiled function. It also checks
 * that destroying the shader marks the cached pipeline task as having lost it.
 */
#include "Metal/CMetalComputePipelineCache.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalPipelineBlob.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalShader.h"
#include "MetalTestDevice.h"

#include <gtest/gtest.h>

namespace MetalComputePipelineTests
{
using Vodir3D::ShaderType;
namespace Blob = MetalPipelineBlob;

class MetalComputePipeline : public MetalTestDevice::Fixture
{
  protected:
    // Builds compute reflection with entry point cs and an 8 x 8 x 1 thread group, and adds spec
    // constant 3 named flag when asked. It then creates the shader, attaches the source and
    // compiles it. The device returns a generic shader, so the result is narrowed with static_cast
    // to CMetalShader.
    std::unique_ptr<CMetalShader> Kernel(const std::string& source, bool withConstant)
    {
        auto reflection = std::make_unique<CMetalReflection>(ShaderType::Compute);
        reflection->SetEntryPoint("cs");
        std::string unused;
        // The string out-parameter is never read afterwards.
        reflection->SetThreadGroupSize(CVodirVector3<unsigned>(8, 8, 1), unused);
        if (withConstant)
            reflection->AddSpecConstant(3, "flag", Vodir3D::SpecConstantType::Bool);
        auto shader = device->CreateShader(std::move(reflection));
        shader->AttachSource(std::string(source));
        shader->Compile();
        return std::unique_ptr<CMetalShader>(static_cast<CMetalShader*>(shader.release()));
    }
};

TEST_F(MetalComputePipeline, BlobAndPipelineFromTheKey)
{
    ASSERT_NE(Create(), nullptr);
    auto kernel = Kernel("kernel void cs() {}", false);
    CMetalComputePipelineKey key;
    key.SetShader(kernel.get());
    // Both tests finalize the key against the device after setting the shader and before the cache
    // sees it.
    key.FinalizeSpecConstantState(Metal());
    CMetalComputePipelineCache& cache = *Metal().GetComputePipelineCache();
    const std::vector<uint8_t> blob = cache.BuildBlob(key);
    ASSERT_EQ(blob.size(), Blob::kComputeSize);
    EXPECT_EQ(Blob::Read<int64_t>(blob.data() + 774), 0);
    // The expected 64 is the 8 * 8 * 1 thread group that Kernel sets.
    EXPECT_EQ(Blob::Read<uint32_t>(blob.data() + 770), 64u);

    CMetalFutureComputePipelineState* pipeline = cache.GetPipeline(key);
    ASSERT_NE(pipeline, nullptr);
    // An equal key returns the very same pipeline object rather than a new one.
    EXPECT_EQ(cache.GetPipeline(key), pipeline);
    ASSERT_TRUE(pipeline->GetMTLComputePipelineState());
    const MTLComputePipelineDescriptor d = pipeline->GetMTLComputePipelineState().descriptor();
    EXPECT_EQ(d.computeFunction->name(), "cs");
    EXPECT_EQ(d.maxTotalThreadsPerThreadgroup, 64u); // the stand-in runs iOS 12.1
    ASSERT_TRUE(d.stageInputDescriptor.has_value());
}

TEST_F(MetalComputePipeline, ConstantsSpecialiseTheKernelAndAFreedShaderIsForgotten)
{
    Vodir3DConfig config = Config();
    // Shader creation is made synchronous for this test.
    config.SetOption<K3DConfig::Mtl::AsyncShaderCreation>(false);
    ASSERT_NE(Create(config), nullptr);
    const uint8_t on = 1;
    // The device-wide value for flag is set before the kernel exists. The finalized key then
    // carries it, so the blob's table has one entry, index 3, and its data is the single byte 1.
    device->SetSpecConstant("flag", Vodir3D::SpecConstantType::Bool, &on);
    auto kernel = Kernel("kernel void cs() {}", true);
    CMetalComputePipelineKey key;
    key.SetShader(kernel.get());
    key.FinalizeSpecConstantState(Metal());
    CMetalComputePipelineCache& cache = *Metal().GetComputePipelineCache();
    const std::vector<uint8_t> blob = cache.BuildBlob(key);
    EXPECT_GT(blob.size(), Blob::kComputeSize);
    Blob::Constants constants;
    ASSERT_TRUE(Blob::ReadBlob(blob.data(), blob.size(), Blob::kComputeSize, Blob::kComputeConstantsOffset, constants));
    ASSERT_EQ(constants.table.size(), 1u);
    EXPECT_EQ(constants.table[0].index, 3u);
    EXPECT_EQ(constants.data, std::vector<uint8_t>{1});

    CMetalFutureComputePipelineState* pipeline = cache.GetPipeline(key);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->GetMTLComputePipelineState());
    EXPECT_EQ(pipeline->GetMTLComputePipelineState().descriptor().computeFunction->constantValues().entries().size(),
              1u);
    // With one live shader future, the task still holds the kernel it was built from.
    EXPECT_TRUE(static_cast<CMetalComputePipelineTask*>(pipeline)->GetLiveShaderFutureCount() == 1u);

    // Freeing the kernel while its pipeline stays cached marks the task as having lost its shader.
    // An equal kernel put into the same key then yields a task that has not lost it.
    kernel.reset();
    EXPECT_TRUE(static_cast<CMetalComputePipelineTask*>(pipeline)->HasLostShader());
    auto again = Kernel("kernel void cs() {}", true);
    key.SetShader(again.get());
    key.FinalizeSpecConstantState(Metal());
    CMetalFutureComputePipelineState* fresh = cache.GetPipeline(key);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(static_cast<CMetalComputePipelineTask*>(fresh)->HasLostShader());
}
} // namespace MetalComputePipelineTests
