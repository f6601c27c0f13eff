// The Direct3D 10/11 warmer client: the fixed variant state of a key, its older versions and truncated blocks,
// recording compiled variants into a real store file, and making them again in the next run.
#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D11/TvnD3D11Shader.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"
#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"
#include "Direct3D/DXGI/TvnDXGI.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace D3D1xWarmerTests
{
namespace B = TvnDXBCBuilder;
using Key = TvnD3D1xShaderVariantKey;
using Warmer = TvnD3D1xWarmer;

// DecodeVariantState takes a pointer and a byte count, so tests can also pass truncated blocks or
// a null pointer directly.
Key Decode(const std::vector<uint8_t>& block)
{
    return Warmer::DecodeVariantState(block.data(), block.size());
}

// Every stored fact away from its default.
Key FullKey()
{
    Key key;
    key.SetTessPartitioningPrimitive({3, 1});
    key.SetPixelEmulatingAtoC(true);
    key.SetPixelInputInterpolation(3, D3D_INTERPOLATION_CONSTANT);
    key.SetPixelColorComparison(2, {0x95, 4});
    key.SetPixelColorComparison(5, {0x80, 2});
    key.SetPixelForcingNonArrayTexture(64, true);
    key.SetDepthResource(0, true);
    key.SetStencilResource(127, true);
    key.SetSRVBufferFormat(9, TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R32_FLOAT));
    key.SetUAVBufferFormat(63, TvnDXGI::GetVodir3DFormat(DXGI_FORMAT_R8G8B8A8_UNORM));
    key.SetVertexBGRAInput(5, true);
    // Slot 15 gets a value in every sampler field the block stores; MipLODBias and BorderColor
    // stay at their defaults here because they are not kept.
    D3D1x_SAMPLER_DESC sampler = kDefaultD3D1xSamplerDesc;
    sampler.Filter = 0x91;
    sampler.AddressU = 1;
    sampler.AddressV = 2;
    sampler.AddressW = 4;
    sampler.MaxAnisotropy = 8;
    sampler.ComparisonFunc = 5;
    sampler.MinLOD = 1.5f;
    sampler.MaxLOD = 8.0f;
    key.SetSamplerState(15, sampler);
    key.SetVertexIsCompute(true);
    key.SetVertexIndexFormat(Vodir3D::Index::UInt32);
    key.SetVertexUsingPoint(true);
    key.SetGeometryIsCompute(true);
    key.SetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    key.SetBGRxResource(70, true);
    key.SetUsesSamplerStateLODBias(true);
    return key;
}

TEST(D3D1xWarmerState, KeysRoundTripWithoutWhatIsNotStored)
{
    const Key key = FullKey();
    // A version 6 block is 1024 bytes with the version in byte 0, and the matching hash shows
    // every fact set by FullKey survives decoding.
    const std::vector<uint8_t> block = Warmer::EncodeVariantState(key);
    ASSERT_EQ(block.size(), 1024u);
    EXPECT_EQ(block[0], 6);
    EXPECT_EQ(Decode(block).GetHash(), key.GetHash());
    // Fixed places of a few facts.
    EXPECT_EQ(block[1], 3);
    // From byte 4 there is one interpolation byte per pixel input register, so register 3 sits at
    // 4+3.
    EXPECT_EQ(block[4 + 3], 1);
    EXPECT_EQ(block[4 + 4], 2);
    EXPECT_EQ(block[500 + 5], 0x85);
    // Sampler records are 14 bytes each starting at 532, so slot 15 starts at 742; its first two
    // bytes hold ComparisonFunc 5 and Filter 0x91.
    EXPECT_EQ(block[532 + 14 * 15], 5);
    EXPECT_EQ(block[532 + 14 * 15 + 1], 0x91);
    EXPECT_EQ(block[757], 2);
    EXPECT_EQ(block[770], 0x40); // register 70 is bit 6 of the second word
    EXPECT_EQ(block[778], 1);
    // Version 6 data ends before byte 779, the same minimum size the truncation test uses; the
    // rest of the 1024 bytes is zero.
    EXPECT_TRUE(std::all_of(block.begin() + 779, block.end(), [](uint8_t b) { return b == 0; }));

    // 'igac', the LOD bias and border colour of samplers are not kept; a filter other than 0x80 comes back 0x95.
    Key lossy = key;
    lossy.SetUsingIndirectGsAsCompute(true);
    D3D1x_SAMPLER_DESC biased = key.GetSamplerState(15);
    biased.MipLODBias = 2.0f;
    biased.BorderColor[0] = 1.0f;
    lossy.SetSamplerState(15, biased);
    // Colour comparisons take one byte per slot from byte 36: {0xD5, 3} encodes as 0xC3, {0x80, 2}
    // as 0x82 and an unset slot as 0xC0, so filters 0xD5 and 0x95 share one encoding.
    lossy.SetPixelColorComparison(7, {0xD5, 3});
    const std::vector<uint8_t> lossyBlock = Warmer::EncodeVariantState(lossy);
    EXPECT_EQ(lossyBlock[36 + 7], 0xC3);
    EXPECT_EQ(lossyBlock[36 + 5], 0x82);
    EXPECT_EQ(lossyBlock[36 + 0], 0xC0);
    const Key back = Decode(lossyBlock);
    EXPECT_FALSE(back.UsingIndirectGsAsCompute());
    EXPECT_EQ(back.GetSamplerState(15).MipLODBias, 0.0f);
    EXPECT_EQ(back.GetSamplerState(15).BorderColor[0], 0.0f);
    EXPECT_EQ(back.GetSamplerState(15).MaxLOD, 8.0f);
    EXPECT_EQ(back.GetPixelColorComparison(7), (TvnD3DColorComparison{0x95, 3}));
    EXPECT_EQ(back.GetPixelColorComparison(5), (TvnD3DColorComparison{0x80, 2}));

    Key indirectOnly;
    indirectOnly.SetUsingIndirectGsAsCompute(true);
    // A key whose only fact is unstored encodes to a block that decodes as an empty key.
    EXPECT_TRUE(Decode(Warmer::EncodeVariantState(indirectOnly)).IsEmpty());
}

TEST(D3D1xWarmerState, OlderVersionsHoldFewerFacts)
{
    // Only the version byte is changed, not the layout, which shows which facts each older version
    // reads from the same positions.
    std::vector<uint8_t> block = Warmer::EncodeVariantState(FullKey());
    block[0] = 4;
    const Key v4 = Decode(block);
    EXPECT_TRUE(v4.IsVertexUsingPoint());
    EXPECT_TRUE(v4.IsVertexCompute());
    EXPECT_EQ(v4.GetSamplerState(15).Filter, 0x91u);
    EXPECT_FALSE(v4.IsGeometryCompute());
    EXPECT_EQ(v4.GetPrimitiveTopology(), D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    EXPECT_FALSE(v4.GetUsesSamplerStateLODBias());
    EXPECT_FALSE(v4.IsBGRxResource(70));

    // Version 1 still reads depth resources and BGRA inputs, but neither the sampler filter nor
    // vertex compute.
    block[0] = 1;
    const Key v1 = Decode(block);
    EXPECT_TRUE(v1.IsDepthResource(0));
    EXPECT_TRUE(v1.IsVertexBGRAInput(5));
    EXPECT_EQ(v1.GetSamplerState(15).Filter, 0u);
    EXPECT_FALSE(v1.IsVertexCompute());

    // Bytes that name no interpolation mode or topology are dropped, not turned into enum values.
    block = Warmer::EncodeVariantState(Key());
    // Byte 4 is the interpolation of input register 0 and byte 761 is the topology; 200 names
    // neither.
    block[4] = 200;
    block[761] = 200;
    EXPECT_TRUE(Decode(block).IsEmpty());
}

TEST(D3D1xWarmerState, BlocksShorterThanTheirVersionAreNotRead)
{
    // Alpha-to-coverage on: any block that is read gives a key that is not empty.
    const struct
    {
        uint8_t version;
        size_t size;
        bool read;
    } cases[] = {
        {1, 531, false}, {1, 532, true},  {2, 755, false}, {2, 756, true},   {3, 757, false},
        {3, 758, true},  {4, 758, false}, {4, 759, true},  {5, 761, false},  {5, 762, true},
        {6, 778, false}, {6, 779, true},  {9, 778, false}, {9, 1024, true},  {0, 1024, false},
    };
    for (const auto& c : cases)
    {
        // Exactly `size` bytes, so a read past the end is caught by the address checker.
        std::vector<uint8_t> block(c.size, 0);
        block[0] = c.version;
        // Byte 3 carries alpha-to-coverage, so every block that is read decodes to a non-empty
        // key.
        block[3] = 1;
        EXPECT_EQ(!Decode(block).IsEmpty(), c.read) << int(c.version) << " " << c.size;
    }
    EXPECT_TRUE(Warmer::DecodeVariantState(nullptr, 0).IsEmpty());
}

TEST(D3D1xWarmerState, ClassesAndNames)
{
    const char* expected[] = {"d3d.vs", "d3d.hs", "d3d.ds", "d3d.gs", "d3d.ps", "d3d.cs", "d3d.unknown"};
    // Types 0 to 5 name stage classes and 6 gives "d3d.unknown"; the ps, gs and vs indices 4, 3
    // and 0 reappear in StagesADeviceDoesNotHaveCreateNothing.
    for (uint32_t type = 0; type < 7; ++type)
        EXPECT_STREQ(Warmer::GetShaderClass(type), expected[type]);
}

// A pixel program writing 1.0 to o0; `seed` changes its checksum bytes so two programs differ.
std::vector<uint8_t> PixelProgram(uint8_t seed = 0)
{
    std::vector<uint8_t> program = B::ConstantProgram(0, 5, "SV_Target", 64);
    program[4] = seed;
    return program;
}

// Fixture with a private temporary folder per test for the warmer store, and helpers to open the
// warmer, read its activity, and read the store back through a separate database handle.
class D3D1xWarmerClient : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        std::string pattern = "/tmp/tvn-d3d1x-warmer-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the path of the folder it
        // created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The base teardown runs first so the device and its store writes are finished before the
        // folder is removed.
        Fixture::TearDown();
        std::filesystem::remove_all(folder);
    }
    std::string StorePath() const { return folder + "/K3DWarmer.db"; }
    Vodir3DWarmer& WarmerOf() { return *Vodir().GetWarmer(); }
    void OpenWarmer() { ASSERT_EQ(WarmerOf().Open(NFile(StorePath().c_str()), false), 0); }
    // The application's last reference: the device, its warmer and the store writes end with it.
    void Drop()
    {
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
    K3DWarmerActivity Activity()
    {
        K3DWarmerActivity activity;
        // A false return from GetActivity fails the test; the activity is returned either way.
        EXPECT_TRUE(WarmerOf().GetActivity(activity, 5.0));
        return activity;
    }
    TvnD3D11PixelShader* Pixel(const std::vector<uint8_t>& program)
    {
        ID3D11PixelShader* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, &shader), S_OK);
        return static_cast<TvnD3D11PixelShader*>(shader);
    }
    // The stored objects of a class: state tag to block, by id.
    std::map<NDigest128, std::map<uint32_t, std::vector<uint8_t>>> Stored(const char* className)
    {
        // Meant to be read after Drop, so the file already holds everything the device wrote.
        Vodir3DWarmerDB db;
        EXPECT_EQ(db.Open(NFile(StorePath().c_str()), false), 0);
        std::map<NDigest128, std::map<uint32_t, std::vector<uint8_t>>> out;
        for (const auto& [id, name] : db.GetObjects({className}, Vodir3DWarmer::GetActiveTags(NString())))
        {
            Vodir3DWarmerObject object(nullptr, id);
            EXPECT_EQ(db.LoadObject(object), 0);
            for (uint32_t tag : {Warmer::kBytecodeState, Warmer::kVariantState})
            {
                const NData state = object.GetState(tag);
                out[id][tag].assign(state.GetData(), state.GetData() + state.GetSize());
            }
        }
        db.Close();
        return out;
    }
    static Key AtoC()
    {
        Key key;
        key.SetPixelEmulatingAtoC(true);
        return key;
    }

    std::string folder;
};

TEST_F(D3D1xWarmerClient, CompiledVariantsAreRecordedOnce)
{
    Open();
    OpenWarmer();
    // One client serves the d3d classes, so asking for "d3d.cs" gives the same client the device
    // core holds.
    EXPECT_EQ(WarmerOf().GetClient(NString("d3d.cs")), Core().GetWarmerClient());
    const std::vector<uint8_t> program = PixelProgram();
    TvnD3D11PixelShader* shader = Pixel(program);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Activity().captured, 0u); // creation only translates

    // The first use of a key compiles and captures the variant and gives it a non-zero id.
    Vodir3DShader* plain = shader->FinalizeVariant(Key());
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->GetID(), NDigest128());
    EXPECT_EQ(Activity().captured, 1u);
    // The same key returns the cached variant with no second capture, while a different key
    // captures again.
    EXPECT_EQ(shader->FinalizeVariant(Key()), plain);
    Vodir3DShader* blended = shader->FinalizeVariant(AtoC());
    ASSERT_NE(blended, nullptr);
    EXPECT_EQ(Activity().captured, 2u);
    shader->Release();
    Drop();

    const auto stored = Stored("d3d.ps");
    ASSERT_EQ(stored.size(), 2u);
    std::vector<size_t> variantSizes;
    for (const auto& [id, states] : stored)
    {
        EXPECT_EQ(states.at(Warmer::kBytecodeState), program);
        variantSizes.push_back(states.at(Warmer::kVariantState).size());
        // The default key is stored as an empty block and the AtoC key as a full 1024-byte block,
        // which is decoded to check it.
        if (variantSizes.back() == 1024)
        {
            EXPECT_EQ(Decode(states.at(Warmer::kVariantState)).GetHash(), AtoC().GetHash());
        }
    }
    std::sort(variantSizes.begin(), variantSizes.end());
    EXPECT_EQ(variantSizes, (std::vector<size_t>{0, 1024}));
    EXPECT_TRUE(Stored("d3d.vs").empty());
}

TEST_F(D3D1xWarmerClient, ClosedWarmerRecordsNothing)
{
    Open();
    TvnD3D11PixelShader* shader = Pixel(PixelProgram());
    Vodir3DShader* variant = shader->FinalizeVariant(AtoC());
    ASSERT_NE(variant, nullptr);
    // With the warmer never opened, the variant is still made but keeps a zero id.
    EXPECT_EQ(variant->GetID(), NDigest128());
    shader->Release();
}

TEST_F(D3D1xWarmerClient, RecordedVariantsAreMadeAgainInTheNextRun)
{
    // The deduplicator lets the second run's program match the shader the warmer made from the
    // store.
    TvnTestEnvironment::Fixture::SetBool("EnableShaderDeduplicator", true);
    Open();
    OpenWarmer();
    TvnD3D11PixelShader* shader = Pixel(PixelProgram());
    ASSERT_NE(shader->FinalizeVariant(Key()), nullptr);
    ASSERT_NE(shader->FinalizeVariant(AtoC()), nullptr);
    shader->Release();
    Drop();

    // A second device in the same folder, so the warmer finds the two records written by the first
    // run.
    Open();
    OpenWarmer();
    // Activity is read only after Flush succeeds, so both records are counted as loaded and
    // re-created.
    ASSERT_TRUE(WarmerOf().Flush(20.0));
    const K3DWarmerActivity activity = Activity();
    EXPECT_EQ(activity.loaded, 2u);
    EXPECT_EQ(activity.captured, 0u); // made again, not recorded again
    EXPECT_EQ(Core().GetWarmerClient()->GetRecreatedShaderCount(), 2u);

    // The application's program is the object the warmer made, with both variants compiled and named by id.
    shader = Pixel(PixelProgram());
    // Both variants exist before any FinalizeVariant call, so AtoC is found compiled and nothing
    // is captured.
    EXPECT_EQ(shader->GetVariantCount(), 2u);
    Vodir3DShader* replayed = shader->FinalizeVariant(AtoC());
    ASSERT_NE(replayed, nullptr);
    EXPECT_TRUE(replayed->IsCompiled());
    EXPECT_NE(replayed->GetID(), NDigest128());
    EXPECT_EQ(Activity().captured, 0u);
    shader->Release();
    // The last release frees the shaders the warmer made, then the device (the fixture checks the count).
}

TEST_F(D3D1xWarmerClient, ShortBytecodeIsStoredPadded)
{
    Open();
    TvnD3D11PixelShader* shader = Pixel(PixelProgram());
    Vodir3DShader* variant = shader->FinalizeVariant(Key());
    ASSERT_NE(variant, nullptr);
    // The bytes 1 to 20 make the copied prefix distinguishable from the zero padding.
    std::vector<uint8_t> code(20);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = uint8_t(i + 1);
    auto* reflection = new TvnD3D11ShaderReflection(&Core(), code.data(), code.size());
    reflection->AddRef();
    // GetShaderState returns the stored bytecode and the variant state; the 20-byte code comes
    // back as 32 bytes, with the extra 12 zero.
    const auto [bytecode, state] = Warmer::GetShaderState(*reflection, *variant, AtoC());
    ASSERT_EQ(bytecode.GetSize(), 32u);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), bytecode.GetData()));
    EXPECT_TRUE(std::all_of(bytecode.GetData() + 20, bytecode.GetData() + 32, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(state.GetSize(), 1024u);
    // A default key gives no variant state, matching the empty block stored in
    // CompiledVariantsAreRecordedOnce.
    EXPECT_TRUE(Warmer::GetShaderState(*reflection, *variant, Key()).second.IsEmpty());
    // Balances the AddRef above, since the reflection object was created with new.
    reflection->Release();
    shader->Release();
}

// A Direct3D 10 device core: only the parts re-creation reads.
class D3D10Core : public TvnD3D1xDevice
{
  public:
    // AddRef and Release return 1 and count nothing, so this object lives exactly as long as its
    // stack scope in the test.
    D3D10Core() : TvnD3D1xDevice(0, D3D_DRIVER_TYPE_HARDWARE, nullptr, kVersionD3D10) {}
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void FinishDrawing() override {}
};

std::vector<uint32_t> gD3D10Types;
// Used as sCreateD3D10Shader: it records the stage type index it was called with and makes
// nothing, so CreateShaderVariant returns null.
TvnD3D1xShader* RecordD3D10Type(TvnD3D1xDevice&, uint32_t type, const void*, size_t)
{
    gD3D10Types.push_back(type);
    return nullptr;
}

TEST_F(D3D1xWarmerClient, StagesADeviceDoesNotHaveCreateNothing)
{
    const std::vector<uint8_t> program = PixelProgram();
    auto recorded = [&](const char* className) {
        auto object = std::make_unique<Vodir3DWarmerObject>(nullptr, NString(className), false);
        object->SetState(Warmer::kBytecodeState, NData(program.size(), program.data()));
        return object;
    };
    gD3D10Types.clear();
    // The hook is set only for this block and reset afterwards, so later tests do not call it.
    Warmer::sCreateD3D10Shader = &RecordD3D10Type;
    {
        D3D10Core core;
        // Hull, domain, compute and unknown classes are refused before the hook is reached; pixel,
        // geometry and vertex reach it as types 4, 3 and 0, in call order.
        for (const char* className : {"d3d.hs", "d3d.ds", "d3d.cs", "d3d.unknown", "d3d.ps", "d3d.gs", "d3d.vs"})
            EXPECT_EQ(Warmer::CreateShaderVariant(core, *recorded(className), nullptr), nullptr) << className;
    }
    Warmer::sCreateD3D10Shader = nullptr;
    EXPECT_EQ(gD3D10Types, (std::vector<uint32_t>{4, 3, 0}));

    // A Direct3D 11 device below level 11.0 has no hull shaders; a pixel shader is made and compiled.
    ID3D11Device* low = nullptr;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_0;
    ASSERT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &low, nullptr,
                           nullptr),
              S_OK);
    TvnD3D11Device& front = *Front(low);
    EXPECT_EQ(Warmer::CreateShaderVariant(front, *recorded("d3d.hs"), nullptr), nullptr);
    // A refused hull shader is not counted as re-created, while the pixel shader below raises the
    // count to 1.
    EXPECT_EQ(front.GetWarmerClient()->GetRecreatedShaderCount(), 0u);
    Vodir3DShader* made = Warmer::CreateShaderVariant(front, *recorded("d3d.ps"), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsCompiled());
    EXPECT_EQ(front.GetWarmerClient()->GetRecreatedShaderCount(), 1u);
    EXPECT_EQ(low->Release(), 0u);
}
} // namespace D3D1xWarmerTests
