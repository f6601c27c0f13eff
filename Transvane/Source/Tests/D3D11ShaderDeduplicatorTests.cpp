// Shared shader objects: one object per program and stage while "EnableShaderDeduplicator" is on.
#include "Direct3D/D3D1x/TvnD3D1xShaderDeduplicator.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

#include <cstring>

namespace D3D11ShaderDeduplicatorTests
{
namespace B = TvnDXBCBuilder;

// A pixel program writing `value` to o0.
std::vector<uint8_t> Program(uint32_t value)
{
    return B::ConstantProgram(0, 5, "SV_Target", 64, {}, value);
}

class D3D11ShaderDeduplicator : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    ID3D11PixelShader* Pixel(const std::vector<uint8_t>& program)
    {
        ID3D11PixelShader* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, &shader), S_OK);
        return shader;
    }
    static ULONG Count(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }
};

TEST_F(D3D11ShaderDeduplicator, OffByDefault)
{
    Open();
    EXPECT_EQ(Core().GetShaderDeduplicator(), nullptr);
    const auto program = Program(0x3F800000);
    ID3D11PixelShader* first = Pixel(program);
    ID3D11PixelShader* second = Pixel(program);
    EXPECT_NE(first, second);
    first->Release();
    second->Release();
}

TEST_F(D3D11ShaderDeduplicator, OneObjectPerProgramAndStage)
{
    SetBool("EnableShaderDeduplicator", true);
    Open();
    ASSERT_NE(Core().GetShaderDeduplicator(), nullptr);
    const auto program = Program(0x3F800000);
    ID3D11PixelShader* first = Pixel(program);
    ID3D11PixelShader* second = Pixel(program);
    EXPECT_EQ(first, second);
    // Two application references and the deduplicator's.
    EXPECT_EQ(Count(first), 3u);
    // Without an out-pointer the shared object gains no reference.
    EXPECT_EQ(device->CreatePixelShader(program.data(), program.size(), nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(Count(first), 3u);

    // Another program with the same checksum words shares the object; the length plays no part.
    auto twin = Program(0x40000000);
    std::memcpy(twin.data() + 4, program.data() + 4, 16);
    ID3D11PixelShader* third = Pixel(twin);
    EXPECT_EQ(third, first);

    // The stage is part of the key.
    ID3D11VertexShader* vertex = nullptr;
    if (device->CreateVertexShader(program.data(), program.size(), nullptr, &vertex) == S_OK)
    {
        EXPECT_NE(static_cast<void*>(vertex), static_cast<void*>(first));
        vertex->Release();
    }
    EXPECT_EQ(Core().GetShaderDeduplicator()->GetCount(), vertex != nullptr ? 2u : 1u);

    // Shaders only the deduplicator holds go with the application's last device reference (the fixture
    // checks that the device goes too).
    first->Release();
    second->Release();
    third->Release();
}

TEST(D3D11ShaderDeduplicatorKeys, ShortProgramsAreNeverShared)
{
    TvnD3D1xShaderDeduplicator deduplicator(true);
    const std::vector<uint8_t> shortProgram(20, 7);
    TvnD3D1xShader* found = nullptr;
    EXPECT_FALSE(deduplicator.GetShader(4, shortProgram.data(), shortProgram.size(), &found));
    EXPECT_FALSE(deduplicator.AddShader(4, shortProgram.data(), shortProgram.size(), nullptr, &found));
    EXPECT_FALSE(deduplicator.GetShader(4, nullptr, 64, &found));
    EXPECT_EQ(deduplicator.GetCount(), 0u);
}
} // namespace D3D11ShaderDeduplicatorTests
