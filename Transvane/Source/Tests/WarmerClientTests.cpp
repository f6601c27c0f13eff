// The Direct3D 9 warmer client: variant records, their reader, and replay from a warmer database file.
#include "TvnD3D9DeviceFixture.h"
#include "TvnShaderAssembler.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmer.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DWarmerRecord.h"
#include "Warmer/Vodir3DWarmer.h"

#include <cstdlib>
#include <filesystem>

namespace warmer_client_tests
{
using namespace TvnShaderAssembler;

// vs_2_0: dcl_position v0; mov oPos, v0.
const std::vector<DWORD> kVertexTokens = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0), SmOp(1, 2),
                                          SmDst(kSmRastOut, 0), SmSrc(kSmInput, 0), kSmEnd};

// Copies the tokens byte for byte in native order, 4 bytes per token, which is the form the record
// reader takes code in.
std::vector<uint8_t> Bytes(const std::vector<DWORD>& tokens)
{
    std::vector<uint8_t> bytes(tokens.size() * 4);
    std::memcpy(bytes.data(), tokens.data(), bytes.size());
    return bytes;
}

TEST(WarmerRecord, KeysRoundTripAndBadRecordsAreRefused)
{
    TvnShaderVariantKey key;
    key.mSamplerTypes = 0x123;
    key.SetBGRxSample(3, true);
    key.SetUsesSamplerStateLODBias(true);
    key.SetClip(2, true);
    key.SetAlphaTestComparison(D3DCMP_GREATER);
    // The encoded bytes go back in as the record's variant data.
    const auto encoded = TvnDirect3DWarmerRecord::EncodeKey(key);
    const std::vector<uint8_t> code = Bytes(kVertexTokens);
    TvnDirect3DWarmerRecord record;
    // A well-formed vertex record round-trips: the key fields, the hash and the token list all
    // match.
    ASSERT_TRUE(TvnDirect3DWarmerRecord::Read("d3d9.vs", code.data(), code.size(), encoded.data(), encoded.size(),
                                              record));
    EXPECT_EQ(record.key.mSamplerTypes, key.mSamplerTypes);
    EXPECT_EQ(record.key.mFlags, key.mFlags);
    EXPECT_EQ(record.key.CalculateHash(), key.CalculateHash());
    EXPECT_EQ(record.tokens, std::vector<unsigned int>(kVertexTokens.begin(), kVertexTokens.end()));

    // Drops the last token, which is the end token.
    const std::vector<uint8_t> noEnd(code.begin(), code.end() - 4);
    const std::vector<uint8_t> badEnd = Bytes({SmVS(2, 0), 0xFFFFFFFFu});
    std::vector<uint8_t> trailing = code;
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    // Only the last case is accepted. A 16-byte variant size is needed, the class must be known
    // and match the code's shader kind, and the token walk must reach the end token, but bytes
    // after the end token are tolerated.
    const struct
    {
        const char* name;
        const char* className;
        const std::vector<uint8_t>& code;
        size_t variantSize;
        bool accepted;
    } cases[] = {
        {"8-byte key", "d3d9.vs", code, 8, false},
        {"unknown class", "d3d9.gs", code, 16, false},
        {"pixel class of vertex code", "d3d9.ps", code, 16, false},
        {"no end token inside", "d3d9.vs", noEnd, 16, false},
        {"walk stops at a token that is not the end token", "d3d9.vs", badEnd, 16, false},
        {"words after the end token", "d3d9.vs", trailing, 16, true},
    };
    for (const auto& c : cases)
    {
        TvnDirect3DWarmerRecord out;
        EXPECT_EQ(TvnDirect3DWarmerRecord::Read(c.className, c.code.data(), c.code.size(), encoded.data(),
                                                c.variantSize, out),
                  c.accepted)
            << c.name;
    }
}

class WarmerClient : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Replaces the front end set by the base fixture with the full Direct3D 9 device's, whose
        // devices carry the warmer client that MakeDevice checks for.
        TvnDirect3D9::SetDeviceFrontEnd(TvnDirect3DDevice9::FrontEnd());
        std::string pattern = "/tmp/tvn-warmer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // A separate folder for the warmer database, removed in TearDown.
        mFolder = pattern;
    }
    void TearDown() override
    {
        // The device is dropped before the base teardown and the folder removal, since closing the
        // warmer writes its store into that folder.
        Drop();
        Fixture::TearDown();
        std::filesystem::remove_all(mFolder);
    }
    void MakeDevice()
    {
        D3DPRESENT_PARAMETERS parameters = Parameters(32, 32);
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        // CoreOf maps the returned interface back to its device core.
        device = TvnDirect3DDevice9::CoreOf(out);
        ASSERT_NE(device->GetWarmerClient(), nullptr);
    }
    Vodir3DWarmer& Warmer() { return *device->GetVodir3DDevice()->GetWarmer(); }
    // Opens K3DWarmer.db inside the test's folder; the open must return 0.
    void OpenWarmer() { ASSERT_EQ(Warmer().Open(NFile((mFolder + "/K3DWarmer.db").c_str()), false), 0); }
    TvnDirect3DVertexShader9* CreateShader(IDirect3DVertexShader9*& out)
    {
        EXPECT_EQ(d3dDevice->CreateVertexShader(kVertexTokens.data(), &out), D3D_OK);
        return static_cast<TvnDirect3DVertexShader9*>(out);
    }
    static TvnShaderVariantKey ClipKey()
    {
        TvnShaderVariantKey key;
        key.SetClip(1, true);
        return key;
    }
    K3DWarmerActivity Activity()
    {
        K3DWarmerActivity activity;
        // GetActivity must succeed. If it fails, the failure is recorded and the
        // default-constructed activity is returned.
        EXPECT_TRUE(Warmer().GetActivity(activity, 5.0));
        return activity;
    }

    std::string mFolder;
};

TEST_F(WarmerClient, VariantsOfAClosedWarmerAreNotRecorded)
{
    MakeDevice();
    IDirect3DVertexShader9* shader = nullptr;
    TvnDirect3DVertexShader9* vertex = CreateShader(shader);
    Vodir3DShader* variant = vertex->GetVariant(ClipKey());
    ASSERT_NE(variant, nullptr);
    // With the warmer never opened, the variant keeps the zero digest as its ID and nothing is
    // captured.
    EXPECT_EQ(variant->GetID(), NDigest128());
    EXPECT_EQ(Activity().captured, 0u);
    shader->Release();
}

TEST_F(WarmerClient, RecordedVariantsAreMadeAgainInTheNextRun)
{
    // Written before the device is made.
    SetBool("EnableShaderDeduplicator", true);
    MakeDevice();
    OpenWarmer();
    IDirect3DVertexShader9* shader = nullptr;
    TvnDirect3DVertexShader9* vertex = CreateShader(shader);
    Vodir3DShader* variant = vertex->GetVariant(ClipKey());
    ASSERT_NE(variant, nullptr);
    EXPECT_NE(variant->GetID(), NDigest128());
    EXPECT_EQ(Activity().captured, 2u); // the default key at creation and the clip-plane key
    shader->Release();
    Drop(); // closes the warmer, which writes its store

    // The second run uses the same folder, so the store written above is read back.
    MakeDevice();
    OpenWarmer();
    // Flush with 20.0 must succeed before the counts are read.
    ASSERT_TRUE(Warmer().Flush(20.0));
    const K3DWarmerActivity activity = Activity();
    EXPECT_EQ(activity.loaded, 2u);
    EXPECT_EQ(activity.captured, 0u); // made again, not recorded again
    // Before any draw: the creation's own variant and the two made from the records (the default key as draws
    // look it up, and the clip-plane key).
    vertex = CreateShader(shader);
    EXPECT_EQ(vertex->GetVariantCount(), 3u);
    Vodir3DShader* replayed = vertex->GetVariant(ClipKey());
    ASSERT_NE(replayed, nullptr);
    EXPECT_NE(replayed->GetID(), NDigest128());
    EXPECT_EQ(vertex->GetVariantCount(), 3u); // found, not translated
    shader->Release();
}
} // namespace warmer_client_tests
