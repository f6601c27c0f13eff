// The Metal backend's emulated stages: vertex shaders as kernels, hull kernels and geometry kernels.
#include "TvnDXBCMetalFixture.h"

#include "Core/K3DConfig.h"

#include <gtest/gtest.h>

namespace TvnDXBCMetalStageTests
{
namespace B = TvnDXBCBuilder;
using TvnDXBCMetalFixture::Float;
using TvnDXBCMetalFixture::Ins;
using TvnDXBCMetalFixture::kGeometry;
using TvnDXBCMetalFixture::kHull;
using TvnDXBCMetalFixture::kVertex;
using TvnDXBCMetalFixture::Translation;

// A one-token instruction: the count n in the control bits and a length of 1.
B::Tokens Count(uint32_t opcode, uint32_t n) { return {opcode | n << 11 | 1u << 24}; }

// A hull shader of `inputs` elements passed through, three control points in and out, and one fork phase.
std::vector<B::Tokens> HullProgram(Translation& run, uint32_t inputs, uint32_t forkInstances)
{
    // Each input register i gets a matching output at the same register, so the hull body can copy
    // one to the other.
    for (uint32_t i = 0; i < inputs; ++i)
    {
        run.inputs.push_back(Float("A", i));
        run.outputs.push_back(Float("A", i));
    }
    // Count declarations, a fork phase declaration carrying forkInstances, and a return; only the
    // input count and the fork instance count vary between tests.
    return {Ins(113, {}), Count(147, 3), Count(148, 3), Count(149, 2), Count(150, 1), Count(151, 3),
            Ins(115, {}), Ins(153, {{forkInstances}}), Ins(62, {})};
}

TEST(MetalStages, HullKernelPassesControlPointsThrough)
{
    Translation run;
    run.Translate(kHull, HullProgram(run, 2, 1));
    EXPECT_TRUE(run.Has("\nstruct HInput\n{\n\tfloat4 v0 [[ attribute(0) ]];\n\tfloat4 v1 [[ attribute(1) ]];\n};\n"))
        << run.Text();
    EXPECT_TRUE(run.Has("\nstruct HOutput\n{\n\tfloat4 o0;\n\tfloat4 o1;\n};\n")) << run.Text();
    EXPECT_TRUE(run.Has("output[globalOutputControlPointID].o0 = input.v0;\n")) << run.Text();
    EXPECT_TRUE(run.Has("output[globalOutputControlPointID].o1 = input.v1;\n")) << run.Text();
    EXPECT_TRUE(run.Has("for (uint vForkInstanceID = 0u; vForkInstanceID < 1u; vForkInstanceID ++)\n\t{")) << run.Text();
    EXPECT_TRUE(run.Has("\tconst uint inputControlPointCount  = 3;\n")) << run.Text();
    EXPECT_TRUE(run.Has("\tuint3 groupThreadID  [[ thread_position_in_threadgroup ]]")) << run.Text();
    // The inputs are staged in threadgroup memory as vicp, and threads past the vertex count
    // return early.
    EXPECT_TRUE(run.Has("threadgroup HInput * vicp [[ threadgroup(0) ]]")) << run.Text();
    EXPECT_TRUE(run.Has("if (globalThreadID.x >= tvnUniforms.vertexCount) return;")) << run.Text();
    EXPECT_TRUE(run.Has("\n#define vPrim globalPatchID\n")) << run.Text();
    EXPECT_FALSE(run.Has("Untranslated")) << run.Text();
    EXPECT_FALSE(run.Failed());
}

TEST(MetalStages, HullThreadsFitTheirInputsInThreadGroupMemory)
{
    struct Case
    {
        uint32_t inputs;
        unsigned threads;
    } cases[] = {{2, 192}, {10, 102}};
    for (const Case& c : cases)
    {
        Translation run;
        // With 16384 bytes of group memory, two inputs get 192 threads and ten inputs only 102, so
        // more input per control point leaves room for fewer threads.
        run.facts.threadGroupMemory = 16384;
        run.Translate(kHull, HullProgram(run, c.inputs, 4));
        EXPECT_EQ(run.Reflection().threadGroupSize.x, c.threads) << c.inputs;
        // The fork count of 4 stays the loop bound whatever the thread count.
        EXPECT_TRUE(run.Has("vForkInstanceID < 4u;")) << run.Text();
    }
}

TEST(MetalStages, ForkInstanceCountsBelowTwoRunOnce)
{
    Translation run;
    // A fork instance count of 0 still gives a bound of 1u, so the phase runs once.
    run.Translate(kHull, HullProgram(run, 1, 0));
    EXPECT_TRUE(run.Has("vForkInstanceID < 1u;")) << run.Text();
}

std::vector<B::Tokens> GeometryProgram(Translation& run, uint32_t topology, uint32_t maxVertices)
{
    // A position output at register 0 with system value 1, and a second output at register 1; the
    // pass-through test expects both to be copied.
    run.outputs = {Float("SV_Position", 0, 1), Float("T", 1)};
    // Only the topology and the maximum vertex count vary, and the stream text the tests match
    // depends on both.
    return {Count(93, 3), Count(92, topology), Ins(94, {{maxVertices}}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
            Ins(101, {B::Dest(B::kOutput, 1)}), Ins(19, {}), Ins(9, {}), Ins(62, {})};
}

TEST(MetalStages, GeometryOutputKeepsPrimitiveOrderUnlessItCanAppendThroughTheCounter)
{
    struct Case
    {
        uint32_t topology;
        bool cap, preserve;
        const char* stream;
        bool fixup;
    } cases[] = {
        {5, false, false, "\tconst uint maxOutputVertexCount = 3 * (4 - 2);\n\tTriangleStream<GOutput> outputStream("
                          "&(outputVertices[globalThreadID.x * maxOutputVertexCount + globalThreadID.y * "
                          "maxOutputVertexCount]));\n", true},
        {5, true, false, "\tTriangleStream<GOutput> outputStream(outputVertices, outputVertexCounter);\n", false},
        {5, true, true, "\tconst uint maxOutputVertexCount = 3 * (4 - 2);\n", true},
        {1, true, false, "\tPointStream<GOutput> outputStream(outputVertices, outputVertexCounter);\n", false},
        {1, false, false, "\tconst uint maxOutputVertexCount = 4;\n\tPointStream<GOutput> outputStream(", true},
    };
    // The counter append is used only when cap 25 is set and primitive order is not preserved, and
    // then no degenerate fixup runs. Otherwise each thread writes a fixed slice of
    // maxOutputVertexCount vertices: 3 * (4 - 2) = 6 for the triangle cases and 4 for the point
    // case with a maximum of 4. The stream then fixes up degenerates before returning.
    for (const Case& c : cases)
    {
        Vodir3DConfig config;
        config.SetOption<K3DConfig::Mtl::GSPreservePrimitiveOrder>(c.preserve);
        Translation run(config);
        // The second argument sets or clears the cap for the case.
        run.device.SetCap(25, c.cap);
        run.Translate(kGeometry, GeometryProgram(run, c.topology, 4));
        EXPECT_TRUE(run.Has(c.stream)) << c.stream << "\n" << run.Text();
        EXPECT_EQ(run.Has("device atomic_uint * outputVertexCounter"), c.cap && !c.preserve);
        EXPECT_EQ(run.Has("\toutputStream.FixupDegenerates(maxOutputVertexCount);\n\treturn;\n"), c.fixup);
        EXPECT_TRUE(run.Has("\tdevice const GInput * const input = &(inputVertices[inputVertexID]);\n"));
        EXPECT_TRUE(run.Has("if( globalThreadID.x * 3 >= tvnUniforms.primitiveCount ) return;"));
        EXPECT_FALSE(run.Has("Untranslated")) << run.Text();
        EXPECT_FALSE(run.Failed());
    }
}

TEST(MetalStages, GeometryPassThroughCopiesEveryOutput)
{
    Translation run;
    run.Translate(kGeometry, GeometryProgram(run, 5, 4));
    // The pass-through vertex function is named after the entry point, whose suffix is the four
    // checksum words in hex, and it copies each output unchanged.
    EXPECT_TRUE(run.Has("\nvertex GOutput postgs_geometry_main_00000001_000000ab_00000000_ffffffff\n(\n"
                        "\tVInput input [[ stage_in ]]\n)\n{\n\tGOutput output;\n\toutput.o0\t = input.o0;\n"
                        "\toutput.o1\t = input.o1;\n\treturn output;\n}"))
        << run.Text();
    EXPECT_EQ(run.Reflection().GetEntryPoint(), "postgs_geometry_main_00000001_000000ab_00000000_ffffffff");

    Translation layered;
    // The third element is written out in Float's field order: system value 4, type 1, register 2
    // and both masks 1.
    layered.outputs = {Float("SV_Position", 0, 1), Float("T", 1), {"SV_RenderTargetArrayIndex", 0, 4, 1, 2, 1, 1}};
    layered.Translate(kGeometry, {Count(93, 3), Count(92, 5), Ins(94, {{4}}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
                                  Ins(101, {B::Dest(B::kOutput, 1)}), Ins(103, {B::Dest(B::kOutput, 2, 1), {4}}),
                                  Ins(19, {}), Ins(62, {})});
    // With a render target array index among the outputs, y is moved into that layer's band. For
    // textureDepth 4, y = -1 and index 1: layerSpace is 0, translateToLayer is 0.5 and the written
    // y is 0.5. The other components are copied.
    EXPECT_TRUE(layered.Has("\tVInput input [[ stage_in ]],\n\tconstant TvnUniforms & tvnUniforms [[ buffer(15) ]]\n"
                            ")\n{\n\tGOutput output;\n\toutput.o0.x\t= input.o0.x;\n"
                            "\tfloat layerSpace = ( ( input.o0.y + 1.0 ) / tvnUniforms.textureDepth );\n"
                            "\tfloat translateToLayer = layerSpace + ( 2.0 / tvnUniforms.textureDepth * input.o2 );\n"
                            "\toutput.o0.y\t= 1.0 - translateToLayer;\n\toutput.o0.zw= input.o0.zw;\n"
                            "\toutput.o1\t= input.o1;\n"))
        << layered.Text();
}

TEST(MetalStages, VertexShaderRunAsKernel)
{
    for (bool exactGrids : {false, true})
    {
        Translation run;
        run.key.SetVertexIsCompute(true);
        // Feature bit 41 switches the row stride of the vertex index from tvnUniforms.vertexCount
        // to gridSize.x and drops the bounds check; the group size stays 256 either way.
        run.facts.features = exactGrids ? uint64_t(1) << 41 : 0;
        run.inputs = {Float("POSITION", 0)};
        run.outputs = {Float("SV_Position", 0, 1)};
        // One input and one output, both at register 0, and a move between them, which becomes a
        // write into the output array at outputVertexID.
        run.Translate(kVertex, {Ins(95, {B::Dest(B::kInput, 0)}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
                                Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 0)}), Ins(62, {})});
        EXPECT_TRUE(run.Has("kernel void vertex_main_")) << run.Text();
        EXPECT_TRUE(run.Has(exactGrids ? "\tconst uint outputVertexID = globalThreadID.x + (globalThreadID.y * gridSize.x);\n"
                                       : "\tconst uint outputVertexID = globalThreadID.x + (globalThreadID.y * "
                                         "tvnUniforms.vertexCount);\n"))
            << run.Text();
        EXPECT_EQ(run.Has("if (globalThreadID.x >= tvnUniforms.vertexCount) return;"), !exactGrids) << run.Text();
        EXPECT_TRUE(run.Has("\toutput[outputVertexID].o0 = input.v0;\n\treturn;\n")) << run.Text();
        EXPECT_EQ(run.Reflection().threadGroupSize.x, 256u);
        EXPECT_FALSE(run.Failed());
    }
}
TEST(MetalStages, DomainShaderReadsPatchConstantsThroughItsWrapper)
{
    Translation run;
    run.outputs = {Float("SV_Position", 0, 1)};
    // The declared count 3 reaches the patch attribute placed before the vertex function.
    run.Translate(TvnDXBCMetalFixture::kDomain,
                  {Count(149, 2), Count(147, 3), Ins(95, {B::Dest(27, 0)}), Ins(103, {B::Dest(B::kOutput, 0), {1}}),
                   Ins(54, {B::Dest(B::kOutput, 0), B::Src(27, 0)}), Ins(62, {})});
    EXPECT_TRUE(run.Has("[[ patch(triangle, 3) ]]\nvertex DOutput ")) << run.Text();
    EXPECT_FALSE(run.Has("Untranslated")) << run.Text();
}

TEST(MetalStages, ComputeProgramWithViewsAndAtomicsTranslatesWhole)
{
    Translation run;
    // Declares views, a resource, group memory, four temporaries and a 64 by 1 by 1 thread group.
    // It then loads, stores, and runs atomics on a view and on group memory around a barrier. The
    // whole program must translate, and the group memory atomic must go through an atomic_uint
    // cast.
    run.Translate(TvnDXBCMetalFixture::kCompute,
                  {Ins(157, {B::Reg(B::kUAV, 0)}), Ins(158, {B::Reg(B::kUAV, 1), {16}}),
                   Ins(156, {B::Reg(B::kUAV, 2), {0x4444}}, 1), Ins(161, {B::Reg(B::kResource, 0)}),
                   Ins(159, {B::Reg(TvnDXBCMetalFixture::kThreadGroupMemory, 0), {64}}), {104 | 2u << 24, 4},
                   {155 | 4u << 24, 64, 1, 1}, Ins(165, {TvnDXBCMetalFixture::R(0), TvnDXBCMetalFixture::X(1),
                                                        B::Src(B::kResource, 0)}),
                   Ins(166, {B::Dest(B::kUAV, 0, 1), TvnDXBCMetalFixture::X(1), TvnDXBCMetalFixture::X(0)}),
                   Ins(168, {B::Dest(B::kUAV, 1, 1), TvnDXBCMetalFixture::X(1), TvnDXBCMetalFixture::X(2),
                             TvnDXBCMetalFixture::X(0)}),
                   Ins(164, {B::Dest(B::kUAV, 2), TvnDXBCMetalFixture::S(1), TvnDXBCMetalFixture::S(0)}),
                   Ins(166, {B::Dest(TvnDXBCMetalFixture::kThreadGroupMemory, 0, 1), TvnDXBCMetalFixture::X(1),
                             TvnDXBCMetalFixture::X(0)}),
                   Ins(190, {}, 0x3),
                   Ins(181, {TvnDXBCMetalFixture::R(3, 1), B::Dest(TvnDXBCMetalFixture::kThreadGroupMemory, 0, 1),
                             TvnDXBCMetalFixture::X(1), TvnDXBCMetalFixture::X(0)}),
                   Ins(180, {TvnDXBCMetalFixture::R(3, 1), B::Dest(B::kUAV, 0, 1), TvnDXBCMetalFixture::X(1),
                             TvnDXBCMetalFixture::X(0)}),
                   Ins(62, {})});
    EXPECT_FALSE(run.Has("Untranslated")) << run.Text();
    EXPECT_TRUE(run.Has("atomic_fetch_and_explicit(reinterpret_cast<threadgroup atomic_uint *>(&(g0[")) << run.Text();
    EXPECT_FALSE(run.Failed()) << run.Text();
}
} // namespace TvnDXBCMetalStageTests
