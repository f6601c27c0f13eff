// The Metal backend's memory handlers: typed, raw and structured views, shared memory, atomics and counters.
#include "TvnDXBCMetalFixture.h"

#include "Core/K3DConfig.h"

#include <gtest/gtest.h>

namespace TvnDXBCMetalBufferTests
{
namespace B = TvnDXBCBuilder;
using TvnDXBCMetalFixture::Ins;
using TvnDXBCMetalFixture::kCompute;
using TvnDXBCMetalFixture::kThreadGroupMemory;
using TvnDXBCMetalFixture::R;
using TvnDXBCMetalFixture::S;
using TvnDXBCMetalFixture::Temps;
using TvnDXBCMetalFixture::Translation;
using TvnDXBCMetalFixture::X;

// Declares raw view reg, with no element size.
B::Tokens RawView(uint32_t reg) { return Ins(157, {B::Reg(B::kUAV, reg)}); }
// Declares a structured view; stride is in bytes, so 16 gives four words per element in the
// indices below.
B::Tokens StructuredView(uint32_t reg, uint32_t stride) { return Ins(158, {B::Reg(B::kUAV, reg), {stride}}); }
// The dimension comes last in the instruction; types defaults to 0x4444.
B::Tokens TypedView(uint32_t reg, uint32_t dimension, uint32_t types = 0x4444)
{
    return Ins(156, {B::Reg(B::kUAV, reg), {types}}, dimension);
}
// U is a UAV destination with a write mask; Us is a UAV source with a swizzle, where 0xE4 is the
// default.
B::Tokens U(uint32_t reg, uint32_t mask = 0xF) { return B::Dest(B::kUAV, reg, mask); }
B::Tokens Us(uint32_t reg, uint32_t swizzle = 0xE4) { return B::Src(B::kUAV, reg, swizzle); }

TEST(MetalBuffers, RawAccessOfAViewTestsWholeWords)
{
    Translation run;
    // Stores two words (mask 3) and loads four from raw view 1.
    run.Translate(kCompute, {RawView(1), Temps(2), Ins(166, {U(1, 3), X(0), S(1)}), Ins(165, {R(0), X(1), Us(1)})});
    // The two-word store checks that the first word plus 2 does not exceed the size in words. With
    // u1_size 16 (4 words) and address 8 (word 2), 2 + 2 <= 4 passes and words 2 and 3 are
    // written.
    EXPECT_TRUE(run.Has("\tif (as_type<uint>(r0.x) / 4u + 2 <= u1_size / 4u)\n\t{\n"
                        "\t\tu1[as_type<uint>(r0.x) / 4u + 0u] = as_type<uint>(r1.x);\n"
                        "\t\tu1[as_type<uint>(r0.x) / 4u + 1u] = as_type<uint>(r1.y);\n\t}\n"))
        << run.Main();
    // The load tests its highest word against the size in words, so a small buffer cannot wrap the test.
    EXPECT_TRUE(run.Has("\tif ((as_type<uint>(r1.x) / 4u + 3u) < (u1_size / 4u))\n\t{\n"
                        "\t\tr0 = as_type<float4>(uint4(u1[as_type<uint>(r1.x) / 4u + 0u], u1[as_type<uint>(r1.x) / 4u "
                        "+ 1u], u1[as_type<uint>(r1.x) / 4u + 2u], u1[as_type<uint>(r1.x) / 4u + 3u]));\n\t}\n"
                        "\telse\n\t{\n\t\tr0 = as_type<float4>(uint4(0, 0, 0, 0));\n\t}\n"))
        << run.Main();
    // u1_size is the local that both bounds tests read.
    EXPECT_TRUE(run.Has("\tuint u1_size;\n"));
    EXPECT_FALSE(run.Failed());
}

TEST(MetalBuffers, HintsTurnTheBoundsTestsOff)
{
    Vodir3DConfig config;
    // The three options remove every if and every size variable in the program, raw, structured,
    // typed and atomic alike.
    config.SetOption<K3DConfig::Mtl::DisableBufferReadBoundsCheck>(true);
    config.SetOption<K3DConfig::Mtl::DisableBufferWriteBoundsCheck>(true);
    config.SetOption<K3DConfig::Mtl::DisableTextureWriteBoundsCheck>(true);
    Translation run(config);
    run.Translate(kCompute, {RawView(1), StructuredView(2, 16), TypedView(3, 1), TypedView(4, 3), Temps(4),
                             Ins(166, {U(1, 1), X(0), X(1)}), Ins(165, {R(0, 1), X(1), Us(1)}),
                             Ins(167, {R(0, 1), X(1), X(2), Us(2)}), Ins(168, {U(2, 1), X(1), X(2), X(3)}),
                             Ins(163, {R(0, 1), S(1), Us(3)}), Ins(164, {U(3), S(1), S(2)}),
                             Ins(164, {U(4), S(1), S(2)}), Ins(180, {R(0, 1), U(1, 1), X(1), X(2)})});
    EXPECT_EQ(run.Main().find("if ("), std::string::npos) << run.Main();
    EXPECT_FALSE(run.Has("_size")) << run.Text();
    // With the bound off, a typed buffer read indexes the buffer directly.
    EXPECT_TRUE(run.Has("\tr0.x = as_type<float>(u3[as_type<uint>(r1.x)]);\n")) << run.Main();
    // A texture write goes straight to write, with no width or height test.
    EXPECT_TRUE(run.Has("\tu4.write(as_type<uint4>(r2), as_type<uint2>(r1.xy));\n")) << run.Main();
}

TEST(MetalBuffers, TypedViewReadsAreTestedLikeTheirStores)
{
    Translation run;
    run.Translate(kCompute, {TypedView(3, 1), TypedView(4, 3), Temps(3), Ins(163, {R(0, 1), S(1), Us(3)}),
                             Ins(164, {U(3), S(1), S(2)}), Ins(164, {U(4), S(1), S(2)})});
    // A typed buffer read is tested against the size in elements, like the store after it, and
    // yields 0 when out of range. The texture view of dimension 3 is tested against its width and
    // height instead.
    EXPECT_TRUE(run.Has("\tif (as_type<uint>(r1.x) < u3_size / sizeof(u3[0]))\n\t{\n"
                        "\t\tr0.x = as_type<float>(u3[as_type<uint>(r1.x)]);\n\t}\n\telse\n\t{\n"
                        "\t\tr0.x = as_type<float>(uint(0));\n\t}\n"
                        "\tif (as_type<uint>(r1.x) < u3_size / sizeof(u3[0]))\n\t{\n"
                        "\t\tu3[as_type<uint>(r1.x)] = as_type<uint>(r2.x);\n\t}\n"
                        "\tif (as_type<uint>(r1.x) < u4.get_width() & as_type<uint>(r1.y) < u4.get_height())\n"))
        << run.Main();
}

TEST(MetalBuffers, AtomicsAndCounters)
{
    Translation run;
    // The program makes two compare-exchanges (one with a destination), an increment and a
    // decrement of view 2's counter, and a structured add.
    run.Translate(kCompute, {RawView(1), StructuredView(2, 16), Temps(4),
                             Ins(185, {R(0, 1), U(1, 1), X(1), X(2), X(3)}), Ins(172, {U(1, 1), X(1), X(2), X(3)}),
                             Ins(178, {R(0, 1), U(2)}), Ins(179, {R(0, 1), U(2)}),
                             Ins(180, {R(0, 1), U(2, 1), S(1, 0x04), X(2)})});
    const char* fragments[] = {
        // The destination of the exchange gets the previous value, not the success flag.
        "\tif (as_type<uint>(r1.x) < u1_size)\n\t{\n\t\tint expected = as_type<int>(r2.x);\n"
        "\t\tatomic_compare_exchange_weak_explicit(reinterpret_cast<device atomic_int *>(&(u1[as_type<uint>(r1.x) / "
        "4u])), &expected, as_type<int>(r3.x), memory_order_relaxed, memory_order_relaxed);\n"
        "\t\tr0.x = as_type<float>(expected);\n\t}\n",
        "\t\tuint expected = as_type<uint>(r2.x);\n\t\tatomic_compare_exchange_weak_explicit(reinterpret_cast<device "
        "atomic_uint *>(&(u1[as_type<uint>(r1.x) / 4u])), &expected, as_type<uint>(r3.x), memory_order_relaxed, "
        "memory_order_relaxed);\n\t}\n",
        "\tr0.x = as_type<float>(atomic_fetch_add_explicit(atomic_counter_u2, 1, memory_order_relaxed));\n",
        "\tr0.x = as_type<float>((atomic_fetch_sub_explicit(atomic_counter_u2, 1, memory_order_relaxed) - 1));\n",
        "\tif (as_type<uint>(r1.x) < u2_size / 16u)\n\t{\n\t\tr0.x = as_type<float>(atomic_fetch_add_explicit("
        "reinterpret_cast<device atomic_int *>(&(u2[as_type<uint>(r1.x) * 4u  + as_type<uint>(r1.y) / 4u])), "
        "as_type<int>(r2.x), memory_order_relaxed));\n\t}\n",
    };
    for (const char* fragment : fragments)
        EXPECT_TRUE(run.Has(fragment)) << fragment << "\n" << run.Main();
    EXPECT_FALSE(run.Failed());
}

TEST(MetalBuffers, CompareStoreWithoutBoundsTestHasItsOwnBraces)
{
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Mtl::DisableBufferWriteBoundsCheck>(true);
    Translation run(config);
    // The braces stay even without the bounds test, so the local expected variable remains scoped.
    run.Translate(kCompute, {RawView(1), Temps(4), Ins(172, {U(1, 1), X(1), X(2), X(3)})});
    EXPECT_TRUE(run.Has("\t{\n\t\tuint expected = as_type<uint>(r2.x);\n\t\tatomic_compare_exchange_weak_explicit("))
        << run.Main();
}

TEST(MetalBuffers, AtomicOnATextureViewOrAnUndeclaredViewFails)
{
    // A typed texture view and a missing view both fail, though the text still contains the atomic
    // call.
    for (const B::Tokens& declaration : {TypedView(1, 3), Temps(1)})
    {
        Translation run;
        run.Translate(kCompute, {declaration, Temps(4), Ins(173, {U(1, 1), X(1), X(2)})});
        EXPECT_TRUE(run.Failed());
        EXPECT_TRUE(run.Has("atomic_fetch_add_explicit(")) << run.Main();
    }
}

TEST(MetalBuffers, StructuredAccessAndElementCount)
{
    Translation run;
    // Two-word and one-word structured loads are followed by element counts into one and two
    // components.
    run.Translate(kCompute, {StructuredView(2, 16), Ins(162, {B::Reg(B::kResource, 0), {8}}), Temps(4),
                             Ins(167, {R(0, 3), X(1), X(2), Us(2)}), Ins(167, {R(0, 1), X(1), X(2), S(0)}),
                             Ins(121, {R(0, 1), U(2)}), Ins(121, {R(3, 3), U(2)})});
    EXPECT_TRUE(run.Has("\t\tr0.xy = as_type<float2>(uint2(\n\t\t\tu2[as_type<uint>(r1.x) * 4u + as_type<uint>(r2.x) "
                        "/ 4u + 0u], \n\t\t\tu2[as_type<uint>(r1.x) * 4u + as_type<uint>(r2.x) / 4u + 1u]));\n"))
        << run.Main();
    // The element count is the size in bytes divided by the 16-byte stride.
    EXPECT_TRUE(run.Has("\tr0.x = as_type<float>(u2_size / 16);\n")) << run.Main();
    // A count into two components fails and writes no assignment.
    EXPECT_FALSE(run.Has("r3.xy =")) << run.Main();
    EXPECT_TRUE(run.Failed());
}

TEST(MetalBuffers, StructuredSharedMemoryIsFlatOnlyWithBug42)
{
    // Group memory 0 is declared with 16 and 8, then a one-word store writes into it.
    const std::vector<B::Tokens> program = {Ins(160, {B::Reg(kThreadGroupMemory, 0), {16}, {8}}), Temps(3),
                                            Ins(168, {B::Dest(kThreadGroupMemory, 0, 1), X(1), X(2), X(0)})};
    Translation nested;
    nested.Translate(kCompute, program);
    // By default the memory is a two-level array indexed by element and then by word.
    EXPECT_TRUE(nested.Has("\tg0[as_type<uint>(r1.x)][as_type<uint>(r2.x) / 4u + 0u] = as_type<uint>(r0.x);\n"))
        << nested.Main();
    Translation flat;
    // Driver bug 42 flattens it, so the element index is multiplied by 4, the 16-byte stride in
    // words.
    flat.device.SetDriverBug(42);
    flat.Translate(kCompute, program);
    EXPECT_TRUE(flat.Has("\tg0[as_type<uint>(r1.x) * 4 + as_type<uint>(r2.x) / 4u + 0u] = as_type<uint>(r0.x);\n"))
        << flat.Main();
}
TEST(MetalBuffers, SharedMemoryTestsItsBoundsOnlyWithHint8)
{
    // Raw group memory declared with 64; the tested form compares word indices against 16, a
    // quarter of that.
    const std::vector<B::Tokens> program = {
        Ins(159, {B::Reg(kThreadGroupMemory, 0), {64}}), Temps(3),
        Ins(165, {R(0, 3), X(1), B::Src(kThreadGroupMemory, 0)}),
        Ins(166, {B::Dest(kThreadGroupMemory, 0, 1), X(1), X(2)}),
        Ins(180, {R(2, 1), B::Dest(kThreadGroupMemory, 0, 1), X(1), X(0)})};
    Translation plain;
    plain.Translate(kCompute, program);
    EXPECT_TRUE(plain.Has("\tr0.xy = as_type<float2>(uint2(g0[as_type<uint>(r1.x) / 4u + 0u], g0[as_type<uint>(r1.x) / "
                          "4u + 1u]));\n\tg0[as_type<uint>(r1.x) / 4u + 0u] = as_type<uint>(r2.x);\n"))
        << plain.Main();
    // Without hint 8 no access to group memory is tested.
    EXPECT_EQ(plain.Main().find("if ("), std::string::npos) << plain.Main();

    // The hook adds hint bit 8 to every translation while it is set, so it is cleared right after,
    // before other tests run.
    TvnD3DShaderTranslation::SetHintHook([](const std::string&, const TvnD3DShaderReflection&, unsigned int& hints)
                                         { hints |= 1u << 8; });
    Translation tested;
    tested.Translate(kCompute, program);
    TvnD3DShaderTranslation::SetHintHook(nullptr);
    const char* fragments[] = {
        "((as_type<uint>(r1.x) / 4u + 1u) < 16) ? g0[as_type<uint>(r1.x) / 4u + 1u] : 0",
        "\tif ((as_type<uint>(r1.x) / 4u + 0u) < 16)\n\t{\n\t\tg0[as_type<uint>(r1.x) / 4u + 0u] = as_type<uint>(r2.x);\n"
        "\t}\n",
        // Outside the memory the immediate atomic gives 0.
        "\t}\n\telse\n\t{\n\t\tr2.x = as_type<float>(0);\n\t}\n",
    };
    for (const char* fragment : fragments)
        EXPECT_TRUE(tested.Has(fragment)) << fragment << "\n" << tested.Main();
}
} // namespace TvnDXBCMetalBufferTests
