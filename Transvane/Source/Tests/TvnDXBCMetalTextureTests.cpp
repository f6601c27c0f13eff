// The Metal backend's texture handlers: loads with their bounds blocks, sampling forms and queries.
#include "TvnDXBCMetalFixture.h"

#include "Core/K3DConfig.h"

#include <gtest/gtest.h>

namespace TvnDXBCMetalTextureTests
{
namespace B = TvnDXBCBuilder;
using TvnDXBCMetalFixture::Ins;
using TvnDXBCMetalFixture::kCompute;
using TvnDXBCMetalFixture::kPixel;
using TvnDXBCMetalFixture::R;
using TvnDXBCMetalFixture::S;
using TvnDXBCMetalFixture::Temps;
using TvnDXBCMetalFixture::Translation;
using TvnDXBCMetalFixture::X;

// Return-type tokens for the Texture declarations. kUint makes the first test's load produce uint
// data, which is why its out-of-range branch writes uint2(0, 0) rather than a float zero.
constexpr uint32_t kFloat = 0x5555, kUint = 0x4444;

// Builds the declaration of resource register reg. dimension goes to the fixture's Ins as its
// controls argument, and the single extra token carries returnTypes.
B::Tokens Texture(uint32_t reg, uint32_t dimension, uint32_t returnTypes = kFloat)
{
    return Ins(88, {B::Reg(B::kResource, reg), {returnTypes}}, dimension);
}
// Declares sampler register reg. Tests that sample from s0 must include it next to the texture
// declaration.
B::Tokens Sampler(uint32_t reg)
{
    return Ins(90, {B::Reg(B::kSampler, reg)});
}
// T and Smp build operands to use inside sample, load and gather instructions, while Texture and
// Sampler emit whole declaration instructions.
B::Tokens T(uint32_t reg)
{
    return B::Src(B::kResource, reg);
}
B::Tokens Smp(uint32_t reg)
{
    return B::Reg(B::kSampler, reg);
}
// Declares output register 0. In the first test it is paired with a uint SV_Target element, so o0
// gets a uint type.
B::Tokens UintOutput()
{
    return Ins(101, {B::Dest(B::kOutput, 0)});
}

TEST(MetalTextures, LoadUnderABoundsTestAssignsZerosOfTheDestinationType)
{
    Translation run;
    // The fields follow the B::Element order used by the translator tests' Float helper: system
    // value 64 and component type 1 instead of Float's default 3. This is what gives the expected
    // uint2 destination.
    run.outputs = {{"SV_Target", 0, 64, 1, 0, 0xF, 0xF}};
    // The Ins(45) load reads T(0) at S(0) into o0.xy. In the expected text, address r0.xy is
    // tested against res0_size shifted right by the mip level in r0.w. For example, a width of 64
    // at level 2 allows x below 64 >> 2 = 16.
    run.Translate(kPixel, {Texture(0, 3, kUint), UintOutput(), Temps(1),
                           Ins(45, {B::Dest(B::kOutput, 0, 3), S(0), T(0)}), Ins(62, {})});
    EXPECT_TRUE(run.Has("\tif (all(as_type<uint2>(r0.xy) < (uint2(res0_size.xy) >> as_type<uint>(r0.w))))\n\t{\n"
                        "\t\toutput.o0.xy = (TvnWidenSample(res0.read(as_type<uint2>(r0.xy), as_type<uint>(r0.w))))"
                        ".xy;\n\t}\n\telse\n\t{\n\t\toutput.o0.xy = uint2(0, 0);\n\t}\n"))
        << run.Text();
    // res0_size is declared as a ushort2 local, which the bounds test widens to uint2 before
    // comparing.
    EXPECT_TRUE(run.Has("\tushort2 res0_size;\n")) << run.Text();
    EXPECT_FALSE(run.Failed());
}

TEST(MetalTextures, CubeArraysGoThroughTheHelperOnceWithoutTheCapability)
{
    // Translates the same program without and with cap 12. Without the cap, both samples of the
    // cube array go through TvnCubemap. With the cap, res0.sample is called directly and neither
    // helper text appears.
    for (bool cap : {false, true})
    {
        Translation run;
        if (cap)
            run.device.SetCap(12);
        // There are two Ins(69) samples and one load on the same cube array, yet each helper must
        // be counted once. This shows the helper code is emitted only once for the whole program.
        // Only the first sample, whose coordinates come from r1, is matched by the texts below.
        run.Translate(kPixel, {Texture(0, 10), Sampler(0), Temps(2), Ins(69, {R(0), S(1), T(0), Smp(0)}),
                               Ins(69, {R(1), S(0), T(0), Smp(0)}), Ins(45, {R(0), S(1), T(0)})});
        EXPECT_EQ(run.Count("VODIR_FUNC float4  CubeCoordsTo2DArrayCoords(float4 cubeCoord)"), cap ? 0u : 1u);
        EXPECT_EQ(run.Count("template <typename T, uint L> struct TvnVectorHelper;"), cap ? 0u : 1u);
        EXPECT_EQ(run.Count("TvnCubemap(res0).sample(s0, r1.xyz, uint(r1.w))"), cap ? 0u : 1u) << run.Text();
        EXPECT_EQ(run.Count("= res0.sample(s0, r1.xyz, uint(r1.w))"), cap ? 1u : 0u) << run.Text();
    }
}

TEST(MetalTextures, KeyFactsShapeTheRead)
{
    Translation bgrx;
    // A BGRx resource drops the sampled alpha: the sample's three colour components are kept and
    // the fourth is set to 1.f.
    bgrx.key.SetBGRxResource(0, true);
    bgrx.Translate(kPixel, {Texture(0, 3), Sampler(0), Temps(2), Ins(69, {R(0), S(1), T(0), Smp(0)})});
    EXPECT_TRUE(bgrx.Has("r0 = float4( float3(res0.sample(s0, r1.xy)), 1.f);")) << bgrx.Main();

    Translation stencil;
    // A stencil resource swaps the first two components of the sample, giving .yxzw.
    stencil.key.SetStencilResource(0, true);
    stencil.Translate(kPixel, {Texture(0, 3), Sampler(0), Temps(2), Ins(69, {R(0), S(1), T(0), Smp(0)})});
    EXPECT_TRUE(stencil.Has("r0 = (res0.sample(s0, r1.xy)).yxzw;")) << stencil.Main();

    Translation bias;
    // With sampler-state LOD bias on, a plain sample takes its bias from
    // tvnUniforms.samplerStateLODBias. The expected index for s5 is 2, which matches its position
    // among the three declared samplers s0, s2 and s5.
    bias.key.SetUsesSamplerStateLODBias(true);
    bias.Translate(kPixel, {Texture(0, 3), Sampler(0), Sampler(2), Sampler(5), Temps(2),
                            Ins(69, {R(0), S(1), T(0), Smp(5)}), Ins(72, {R(0), S(1), T(0), Smp(5), X(1)})});
    EXPECT_TRUE(bias.Has("r0 = res0.sample(s5, r1.xy, bias(tvnUniforms.samplerStateLODBias[2]));")) << bias.Main();
    // The Ins(72) form, with X(1) as an extra operand, passes an explicit level, and no bias from
    // the uniforms is added to it.
    EXPECT_TRUE(bias.Has("r0 = res0.sample(s5, r1.xy, level(r1.x));")) << bias.Main();
}

TEST(MetalTextures, BufferLoadsReadThroughTheirFormat)
{
    // A single program, a dimension-1 resource with return type 0x3333 read by one load, is
    // translated under three different settings below.
    const std::vector<B::Tokens> program = {Texture(0, 1, 0x3333), Temps(2), Ins(45, {R(0), S(1), T(0)})};
    Translation sint;
    sint.Translate(kPixel, program);
    // The bounds test divides the buffer's byte size by 16u to get its element count. For example,
    // a 64-byte buffer admits indices 0 to 3; any other index takes the else branch and returns
    // zeros.
    EXPECT_TRUE(sint.Has("\tif ((as_type<uint>(r1.x)) < res0_size / 16u)\n\t{\n\t\tr0 = as_type<float4>(res0[as_type<uint>(r1.x)]);\n"))
        << sint.Main();
    EXPECT_TRUE(sint.Has("\t\tr0 = float4(0, 0, 0, 0);\n")) << sint.Main();

    Translation packed;
    // A buffer-format key routes the read through unpack_uint10a2_to_uint4. That helper needs
    // extract_bits, and both helpers must be emitted exactly once.
    packed.key.SetSRVBufferFormat(0, Vodir3D::Format(60));
    packed.Translate(kPixel, program);
    EXPECT_TRUE(packed.Has("unpack_uint10a2_to_uint4(res0[as_type<uint>(r1.x)])")) << packed.Main();
    EXPECT_EQ(packed.Count("VODIR_FUNC uint4 unpack_uint10a2_to_uint4(uint inInt)"), 1u);
    EXPECT_EQ(packed.Count("VODIR_FUNC uint extract_bits(uint src"), 1u);

    Vodir3DConfig config;
    // This config option removes both the bounds test and the res0_size variable, leaving the bare
    // indexed read.
    config.SetOption<K3DConfig::Mtl::DisableBufferReadBoundsCheck>(true);
    Translation unchecked(config);
    unchecked.Translate(kPixel, program);
    EXPECT_FALSE(unchecked.Has("res0_size")) << unchecked.Text();
    EXPECT_TRUE(unchecked.Has("\tr0 = as_type<float4>(res0[as_type<uint>(r1.x)]);\n")) << unchecked.Main();
}

TEST(MetalTextures, GathersPickTheSamplersComponentOrNoneOnDepth)
{
    Translation run;
    // The first gather's sampler operand is built by hand and carries a component selection that
    // becomes component::y; the plain Smp(0) form becomes component::x. Ins(127) adds the offset
    // from r0.xy, scaled by 1/width and 1/height, to the coordinates. Texture 1 is used by the
    // compare gather, and its plain gather has no component argument in the expected text.
    run.Translate(kPixel, {Texture(0, 3), Texture(1, 3), Sampler(0), Temps(2),
                           Ins(109, {R(0), S(1), T(0), {B::OperandToken(2, 2, 1, B::kSampler, 1, {0}), 0}}),
                           Ins(109, {R(0), S(1), T(0), Smp(0)}),
                           Ins(127, {R(0), S(1), S(0), T(0), Smp(0)}),
                           Ins(126, {R(0), S(1), T(1), Smp(0), X(1)}),
                           Ins(109, {R(0), S(1), T(1), B::Src(B::kSampler, 0, 0x55)})});
    const char* lines[] = {
        "r0 = res0.gather(s0, r1.xy, int2(0), component::y);",
        "r0 = res0.gather(s0, r1.xy, int2(0), component::x);",
        "r0 = res0.gather(s0, r1.xy + (float2(as_type<int2>(r0.xy)) * float2(1.0 / float(res0.get_width()), 1.0 / "
        "float(res0.get_height()))), int2(0), component::x);",
        "r0 = res1.gather_compare(s0, r1.xy, r1.x);",
        "r0 = res1.gather(s0, r1.xy, int2(0));",
    };
    for (const char* line : lines)
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Main();
}

TEST(MetalTextures, ComputeSamplesWithOffsetsUseTexelSizesOnBug44)
{
    Translation run;
    run.device.SetDriverBug(44);
    // A sample with an X(1) operand, which the expected text shows as level(r1.x).
    B::Tokens offsetSample = Ins(72, {R(0), S(1), T(0), Smp(0), X(1)});
    // Sets bit 31 of the opcode token and adds 1 to the length field at bit 24. This accounts for
    // the token inserted on the next line.
    offsetSample[0] += 0x80000000u + (1u << 24);
    // The inserted token holds 1 at bit 9 and 0xF at bit 13. Read as 4-bit signed values these are
    // +1 and -1, which matches the texel offsets 1.000000f and -1.000000f in the expected text.
    offsetSample.insert(offsetSample.begin() + 1, 1u | (1u << 9) | (0xFu << 13));
    // The offset sample appears twice in a compute program under driver bug 44. Both uses are
    // emitted, but the texel-size locals they share are declared only once.
    run.Translate(kCompute, {Texture(0, 3), Sampler(0), Temps(2), offsetSample, offsetSample});
    EXPECT_EQ(run.Count("r0 = res0.sample(s0, r1.xy + float2(res0_texelWidth * 1.000000f, res0_texelHeight * "
                        "-1.000000f), level(r1.x));"),
              2u)
        << run.Main();
    EXPECT_EQ(run.Count("float res0_texelWidth = 1.0f / res0.get_width();"), 1u) << run.Text();
}

TEST(MetalTextures, SizeQueries)
{
    Translation run;
    // Ins(61) with controls 1 gives reciprocals, including array size and mip count for the
    // dimension-8 texture. Controls 2 gives the uint sizes reinterpreted as float bits. With no
    // controls on UAV u2, it gives plain float sizes, with the remaining components filled as 0
    // and 1.
    run.Translate(kPixel, {Texture(0, 8), Texture(1, 4), Ins(156, {B::Reg(B::kUAV, 2), {kFloat}}, 3), Temps(2),
                           Ins(61, {R(0), X(1), T(0)}, 1), Ins(61, {R(0, 3), X(1), T(1)}, 2),
                           Ins(61, {R(0), X(1), B::Src(B::kUAV, 2)})});
    const char* lines[] = {
        "r0 = float4(1.0f/res0.get_width(as_type<uint>(r1.x)), 1.0f/res0.get_height(as_type<uint>(r1.x)), "
        "1.0f/res0.get_array_size(), 1.0f/res0.get_num_mip_levels());",
        "r0.xy = as_type<float2>(uint2(res1.get_width(), res1.get_height()));",
        "r0 = float4(u2.get_width(as_type<uint>(r1.x)), u2.get_height(as_type<uint>(r1.x)), 0, 1);",
    };
    for (const char* line : lines)
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Main();
}

TEST(MetalTextures, LevelQueryClampsToTheLastLevel)
{
    Translation run;
    run.Translate(kPixel, {Texture(0, 3), Sampler(0), Temps(2), Ins(108, {R(0), S(1), T(0), Smp(0)})});
    // The level query becomes a call to vodir_lod. Its body, checked next, clamps the LOD to 0
    // through num_mip_levels - 1. With one mip level, last = max(1 - 1, 0) = 0, so every LOD
    // clamps to 0; with zero levels, the max keeps last at 0 instead of -1.
    EXPECT_TRUE(run.Has("r0 = vodir_lod(r1.xy, res0);")) << run.Main();
    EXPECT_TRUE(run.Has("float last = float(max(int(tex.get_num_mip_levels()) - 1, 0));\n"
                        "\tfloat clampedLOD = clamp(lod, 0.0f, last);\n"));
}
} // namespace TvnDXBCMetalTextureTests
