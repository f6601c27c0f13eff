/*
 * Exercises the Metal render pipeline cache. Keys built from compiled shaders and fixed-function
 * state are hashed so that they share pipeline objects. Each key is also serialised into a
 * fixed-size blob, and that blob drives the Metal descriptor. The fixture turns off async shader
 * and pipeline creation so that pipelines come back with their state ready, and makes sources
 * containing COMPILE_ERROR fail. Further tests cover shader identity when an address is reused,
 * stored blobs passed through StatePrepare, NativeCreate and NativeDestroy, and checking of the
 * constants table appended to a blob.
 */
#include "Metal/CMetalPipelineBlob.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineCache.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalVertexArray.h"
#include "MetalTestDevice.h"
#include "NData.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <gtest/gtest.h>

namespace MetalRenderPipelineTests
{
using Vodir3D::Format;
using Vodir3D::ShaderType;
namespace Blob = MetalPipelineBlob;

class MetalRenderPipeline : public MetalTestDevice::Fixture
{
  protected:
    void SetUp() override
    {
        MetalTestDevice::Fixture::SetUp();
        Vodir3DConfig config = Config();
        // Both options are off, so shaders and pipeline states are built synchronously and a
        // pipeline's Metal state can be read right after GetPipeline.
        config.SetOption<K3DConfig::Mtl::AsyncShaderCreation>(false);
        config.SetOption<K3DConfig::Mtl::AsyncPipelineStateCreation>(false);
        ASSERT_NE(Create(config), nullptr);
        // Any source containing COMPILE_ERROR fails to compile;
        // FailedCompileGivesAPipelineWithoutState relies on this.
        MTLTestControls::SetCompileMarkers("COMPILE_ERROR", "");
    }
    void TearDown() override
    {
        // Shaders are freed before the base teardown, so they go while the device still exists.
        shaders.clear();
        MetalTestDevice::Fixture::TearDown();
    }

    CMetalShader* MakeShader(ShaderType stage, const std::string& source, const std::string& entry)
    {
        auto reflection = std::make_unique<CMetalReflection>(stage);
        reflection->SetEntryPoint(entry.c_str());
        auto shader = device->CreateShader(std::move(reflection));
        shader->AttachSource(std::string(source));
        shader->Compile();
        // The fixture owns the shaders for the whole test because keys hold only raw pointers to
        // them.
        shaders.emplace_back(static_cast<CMetalShader*>(shader.release()));
        return shaders.back().get();
    }
    CMetalRenderPipelineKey BasicKey()
    {
        CMetalRenderPipelineKey key;
        key.SetShader(ShaderType::Vertex, MakeShader(ShaderType::Vertex, "vertex float4 vs() {}", "vs"));
        key.SetShader(ShaderType::Pixel, MakeShader(ShaderType::Pixel, "fragment float4 ps() {}", "ps"));
        key.SetColorFormat(0, Format::R8G8B8A8_UNORM);
        key.FinalizeSpecConstantState(Metal());
        return key;
    }
    CMetalRenderPipelineCache& Cache() { return *Metal().GetRenderPipelineCache(); }
    static MTLRenderPipelineDescriptor Descriptor(CMetalFutureRenderPipelineState* pipeline)
    {
        EXPECT_NE(pipeline, nullptr);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(pipeline->GetMTLRenderPipelineState());
        return pipeline->GetMTLRenderPipelineState().descriptor();
    }

    std::vector<std::unique_ptr<CMetalShader>> shaders;
};

TEST_F(MetalRenderPipeline, KeysSharePipelinesByHash)
{
    CMetalRenderPipelineKey key = BasicKey();
    CMetalFutureRenderPipelineState* first = Cache().GetPipeline(key);
    ASSERT_NE(first, nullptr);
    key.SetPrimitive(Vodir3D::Primitive::LineList);
    // Changing the primitive leaves the cache returning the same object, so it does not split
    // pipelines here.
    EXPECT_EQ(Cache().GetPipeline(key), first);
    key.SetTessellationWinding(1);
    CMetalFutureRenderPipelineState* wound = Cache().GetPipeline(key);
    // Winding does split them, and restoring 0 finds the first pipeline again rather than building
    // a third.
    EXPECT_NE(wound, first);
    key.SetTessellationWinding(0);
    EXPECT_EQ(Cache().GetPipeline(key), first);
}

TEST_F(MetalRenderPipeline, DescriptorMatchesTheBlob)
{
    const Vodir3DVertexInputDesc elements[2] = {{0, uint16_t(Format::R32G32B32_FLOAT), {}, 0, 0, 0, {}},
                                                {1, uint16_t(Format::R8G8B8A8_UNORM), {}, 3, 0, 0, {}}};
    // 31 divisors, all 0, are passed along with a count of 31.
    std::vector<unsigned> divisors(31, 0);
    auto vertexArray = device->CreateVertexArray(elements, 2, divisors.data(), nullptr, 31);
    auto buffer = device->CreateBuffer(Vodir3DBufferDesc{{Vodir3D::ResourceType::Buffer}, 0, 256}, nullptr,
                                       NString("vb"), false);
    Vodir3DBuffer* buffers[4] = {buffer.get(), nullptr, nullptr, buffer.get()};
    const unsigned long offsets[4] = {};
    const unsigned strides[4] = {12, 0, 0, 4};
    // Slots 1 and 2 are bound empty with stride 0; only slots 0 and 3 carry the buffer.
    vertexArray->SetSlotBindings(4, buffers, offsets, strides, false);

    Vodir3DBlendDesc blendDesc;
    blendDesc.renderTargets[0].blendEnable = 1;
    blendDesc.renderTargets[0].sourceColor = Vodir3D::Blend::SourceAlpha;
    blendDesc.renderTargets[0].destinationColor = Vodir3D::Blend::OneMinusSourceAlpha;
    blendDesc.renderTargets[0].writeMask = Vodir3D::kColorWriteRed;
    auto blend = device->CreateBlendState(blendDesc);

    CMetalRenderPipelineKey key = BasicKey();
    key.SetVertexArray(static_cast<CMetalVertexArray*>(vertexArray.get()));
    key.SetBlendState(blend.get());
    // A sample count of 0 comes out as 1, both in the blob field at 825 and in the descriptor.
    key.SetSampleCount(0);
    const std::vector<uint8_t> blob = Cache().BuildBlob(key);
    ASSERT_EQ(blob.size(), Blob::kRenderSize);
    // The first byte is 1; the stored-blob test shows that a 2 there is refused.
    EXPECT_EQ(blob[0], 1);
    EXPECT_EQ(Blob::Read<uint32_t>(blob.data() + 825), 1u);
    // With no spec-constant table, the int64 at 1133 holds -1.
    EXPECT_EQ(Blob::Read<int64_t>(blob.data() + 1133), -1);

    const MTLRenderPipelineDescriptor d = Descriptor(Cache().GetPipeline(key));
    // The bound slots 0 and 3 land at buffer indices 30 and 29, counting down from 30, and the
    // empty slots 1 and 2 take none. The layouts and the attributes' buffer indices agree.
    EXPECT_EQ(d.vertexDescriptor.layouts[30].stride, 12u);
    EXPECT_EQ(d.vertexDescriptor.layouts[29].stride, 4u);
    EXPECT_EQ(d.vertexDescriptor.attributes[0].format, MTLVertexFormatFloat3);
    EXPECT_EQ(d.vertexDescriptor.attributes[0].bufferIndex, 30u);
    EXPECT_EQ(d.vertexDescriptor.attributes[1].bufferIndex, 29u);
    EXPECT_EQ(d.colorAttachments[0].pixelFormat, MTLPixelFormatRGBA8Unorm);
    EXPECT_TRUE(d.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(d.colorAttachments[0].sourceRGBBlendFactor, MTLBlendFactorSourceAlpha);
    EXPECT_EQ(d.colorAttachments[0].destinationRGBBlendFactor, MTLBlendFactorOneMinusSourceAlpha);
    EXPECT_EQ(d.colorAttachments[0].writeMask, NSUInteger(MTLColorWriteMaskRed));
    // Target 1 has no blend settings and stays disabled.
    EXPECT_FALSE(d.colorAttachments[1].blendingEnabled);
    EXPECT_EQ(d.sampleCount, 1u);
    EXPECT_EQ(d.vertexFunction->name(), "vs");
    EXPECT_EQ(d.fragmentFunction->name(), "ps");
}

TEST_F(MetalRenderPipeline, SampleCountFollowsTheDeviceTable)
{
    // Entry 3 of the device table is set to 2, so a key asking for 4 samples keeps 4 in the blob
    // but gets a descriptor of 2.
    Metal().sampleCountTable[3] = 2;
    CMetalRenderPipelineKey key = BasicKey();
    key.SetSampleCount(4);
    EXPECT_EQ(Blob::Read<uint32_t>(Cache().BuildBlob(key).data() + 825), 4u);
    EXPECT_EQ(Descriptor(Cache().GetPipeline(key)).sampleCount, 2u);
}

TEST_F(MetalRenderPipeline, FailedCompileGivesAPipelineWithoutState)
{
    CMetalRenderPipelineKey key;
    key.SetShader(ShaderType::Vertex, MakeShader(ShaderType::Vertex, "vertex float4 vs() { COMPILE_ERROR }", "vs"));
    key.SetColorFormat(0, Format::R8G8B8A8_UNORM);
    CMetalFutureRenderPipelineState* pipeline = Cache().GetPipeline(key);
    ASSERT_NE(pipeline, nullptr);
    // After the wait, the completed pipeline object exists but its Metal state is empty.
    pipeline->EnsureCompleted();
    EXPECT_FALSE(pipeline->GetMTLRenderPipelineState());
}

TEST_F(MetalRenderPipeline, ANewShaderAtAFreedAddressGetsItsOwnPipeline)
{
    CMetalRenderPipelineKey key = BasicKey();
    CMetalShader* pixel = key.GetShader(ShaderType::Pixel);
    CMetalFutureRenderPipelineState* old = Cache().GetPipeline(key);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(Descriptor(old).fragmentFunction->name(), "ps");

    // Free the pixel shader and make another in its place, at the same address.
    auto owned = std::find_if(shaders.begin(), shaders.end(), [&](auto& s) { return s.get() == pixel; });
    // The shader is destroyed in place without freeing its memory. The placement new below then
    // reuses the same address, and the unique_ptr in shaders still owns it for teardown.
    owned->get()->~CMetalShader();
    auto reflection = std::make_unique<CMetalReflection>(ShaderType::Pixel);
    reflection->SetEntryPoint("other");
    CMetalShader* again = new (pixel) CMetalShader(Metal(), std::move(reflection));
    again->AttachSource("fragment float4 other() {}");
    again->Compile();
    ASSERT_EQ(again, pixel);

    // The key still holds the same pointer, yet the cache must build a new pipeline with the
    // function other rather than return the old one.
    CMetalFutureRenderPipelineState* fresh = Cache().GetPipeline(key);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Descriptor(fresh).fragmentFunction->name(), "other");
}

TEST_F(MetalRenderPipeline, StoredBlobsAreUpgradedOnceAndCheckedBeforeUse)
{
    CMetalRenderPipelineKey key = BasicKey();
    std::vector<uint8_t> blob = Cache().BuildBlob(key);
    // With 0 at 1133, the first StatePrepare returns -18 and rewrites the field to -1. The second
    // call finds it as written and returns 0.
    Blob::Write<int64_t>(blob.data() + 1133, 0);
    Vodir3DWarmerObject object(&Cache(), NString("mtl.rp"), false);
    object.SetState(Blob::kTag, NData(blob.size(), blob.data()));
    object.SetShaderDependencies({key.GetShader(ShaderType::Vertex), key.GetShader(ShaderType::Pixel)});
    EXPECT_EQ(Cache().StatePrepare(object), -18);
    EXPECT_EQ(Blob::Read<int64_t>(object.GetState(Blob::kTag).GetData(1133)), -1);
    EXPECT_EQ(Cache().StatePrepare(object), 0);

    // Re-created from the stored blob: the same descriptor.
    Cache().NativeCreate(object);
    ASSERT_NE(object.GetNative(), nullptr);
    auto* pipeline = static_cast<CMetalRenderPipelineTask*>(object.GetNative());
    EXPECT_EQ(pipeline->GetMTLRenderPipelineState().descriptor().colorAttachments[0].pixelFormat,
              MTLPixelFormatRGBA8Unorm);
    // The native pointer is cleared by hand after NativeDestroy, before the object goes out of
    // scope.
    Cache().NativeDestroy(object);
    object.SetNative(nullptr);

    struct Damage
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Each of these must make NativeCreate leave the native pointer null: a blob cut to 1279
    // bytes, a first byte of 2, or 1270 or 40 written at 1133.
    const Damage damages[] = {
        {"cut", [](std::vector<uint8_t>& b) { b.resize(1279); }},
        {"version", [](std::vector<uint8_t>& b) { b[0] = 2; }},
        {"header past the end", [](std::vector<uint8_t>& b) { Blob::Write<int64_t>(b.data() + 1133, 1270); }},
        {"header inside the fixed part", [](std::vector<uint8_t>& b) { Blob::Write<int64_t>(b.data() + 1133, 40); }},
    };
    for (const Damage& damage : damages)
    {
        std::vector<uint8_t> bad = Cache().BuildBlob(key);
        damage.apply(bad);
        Vodir3DWarmerObject badObject(&Cache(), NString("mtl.rp"), false);
        badObject.SetState(Blob::kTag, NData(bad.size(), bad.data()));
        badObject.SetShaderDependencies({key.GetShader(ShaderType::Vertex), key.GetShader(ShaderType::Pixel)});
        Cache().NativeCreate(badObject);
        EXPECT_EQ(badObject.GetNative(), nullptr) << damage.what;
    }
}

TEST(MetalPipelineBlob, ConstantTablesAreCheckedAgainstTheBlob)
{
    const std::vector<uint8_t> data = {1, 0, 0, 0, 0x80, 0x3F};
    struct Case
    {
        const char* what;
        std::vector<Blob::Constant> table;
        size_t cut;
        bool ok;
    };
    // An int at 4 would need bytes 4 to 7 of the 6-byte data, so it is refused. Type 7 is unknown.
    // Cutting one byte leaves the appended header incomplete, while the bool at 0 and the float at
    // 1 end by byte 5.
    const Case cases[] = {
        {"valid", {{0, Blob::kTypeBool, 0}, {1, Blob::kTypeFloat, 1}}, 0, true},
        {"no table", {}, 0, true},
        {"value past the data", {{0, Blob::kTypeInt, 4}}, 0, false},
        {"unknown type", {{0, 7, 0}}, 0, false},
        {"cut header", {{0, Blob::kTypeBool, 0}}, 1, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> blob(Blob::kRenderSize, 0);
        blob[0] = 1;
        // 77 is the hash that is read back below.
        Blob::AppendConstants(blob, Blob::kRenderConstantsOffset, data, c.table, 77, -1);
        // A cut of 0 keeps the blob whole.
        blob.resize(blob.size() - c.cut);
        Blob::Constants constants;
        EXPECT_EQ(Blob::ReadBlob(blob.data(), blob.size(), Blob::kRenderSize, Blob::kRenderConstantsOffset, constants),
                  c.ok)
            << c.what;
        if (c.ok)
        {
            EXPECT_EQ(constants.hash, 77u);
            EXPECT_EQ(constants.data.size(), data.size());
            EXPECT_EQ(constants.table.size(), c.table.size());
        }
    }
    // A count larger than the table leaves no room.
    std::vector<uint8_t> blob(Blob::kRenderSize, 0);
    blob[0] = 1;
    Blob::AppendConstants(blob, Blob::kRenderConstantsOffset, data, {{0, Blob::kTypeBool, 0}}, 1, -1);
    const int64_t header = Blob::Read<int64_t>(blob.data() + Blob::kRenderConstantsOffset);
    // header is the position stored at kRenderConstantsOffset; the entry count, 8 bytes into it,
    // is replaced.
    Blob::Write<uint32_t>(blob.data() + header + 8, 0x40000000);
    Blob::Constants constants;
    EXPECT_FALSE(Blob::ReadBlob(blob.data(), blob.size(), Blob::kRenderSize, Blob::kRenderConstantsOffset, constants));
}
} // namespace MetalRenderPipelineTests
