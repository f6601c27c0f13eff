// The stages Metal lacks, emulated with compute kernels: vertex shaders run as kernels, hull kernels with their
// control-point, fork and join phases, and geometry kernels with their pass-through vertex function.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Metal/CMetalReflection.h"

#include <set>

namespace
{
// Threads of a hull kernel group while the inputs of all of them fit the thread-group memory.
constexpr uint32_t kHullThreads = 192;
// Thread-group width used both for vertex kernels and for geometry kernels that run as compute.
constexpr uint32_t kGeometryThreads = 256;
} // namespace

// True only when indirect geometry is available and the configuration does not ask to preserve
// primitive order. When it is true, AddGeometryLocals builds output streams that append through
// outputVertexCounter instead of writing fixed per-primitive slices.
bool TvnDXBCShaderTranslatorMetal::UsesGeometryCounter() const
{
    return HasCap(kCapIndirectGeometry) && !mDevice.GetConfig().Get<K3DConfig::Mtl::GSPreservePrimitiveOrder>();
}

// Runs only for compute-like programs. It adds the thread-position arguments and early-exit prolog
// guards and sets the thread-group size. For hull kernels it also lays out thread-group memory for
// the input control points.
void TvnDXBCShaderTranslatorMetal::AddComputeKernelParts()
{
    if (!IsComputeLike())
        return;
    // The later prolog and hull-body lines refer to these four built-ins by these exact names.
    mArguments.push_back("uint3 globalThreadID [[ thread_position_in_grid ]]");
    mArguments.push_back("uint3 gridSize       [[ threads_per_grid ]]");
    mArguments.push_back("uint3 groupSize      [[ threads_per_threadgroup ]]");
    mArguments.push_back("uint3 groupThreadID  [[ thread_position_in_threadgroup ]]");

    // Indirect geometry kernels stop a thread once its first input vertex, x times the step,
    // reaches the indirect index count. Otherwise the guards below cover grids that may be rounded
    // up to whole thread groups when exact grids are missing.
    if (mProgramType == kGeometry && mKey->UsingIndirectGsAsCompute())
        AddPrologLine(stringf("\n\tif( globalThreadID.x * %u >= drawIndirectArgs.IndexCountPerInstance ) return;\n",
                              mGeometryVertexStep));
    else if (!HasMetalFeature(kMetalFeatureExactGrids))
    {
        // With a step of 3, thread 5 compares 15 against primitiveCount and returns if 15 is not
        // below it.
        if (mProgramType == kGeometry)
            AddPrologLine(stringf("\n\tif( globalThreadID.x * %u >= tvnUniforms.primitiveCount ) return;\n",
                                  mGeometryVertexStep));
        else
            AddPrologLine("\n\tif (globalThreadID.x >= tvnUniforms.vertexCount) return;\n");
    }
    // Hull kernels are left out here because they size their groups below from the memory that is
    // available.
    if ((mProgramType == kGeometry && mKey->IsGeometryCompute()) || mProgramType == kVertex)
        mJob.SetThreadGroupSize(CVodirVector3<unsigned int>(kGeometryThreads, 1, 1));
    if (mProgramType != kHull)
        return;

    // These constants feed the patch arithmetic that AddHullBody emits.
    AddPrologLine(stringf("const uint inputControlPointCount  = %d;", int(mInputControlPoints)));
    AddPrologLine(stringf("const uint outputControlPointCount = %d;\n", int(mOutputControlPoints)));
    // Thread 0 writes this value and the rest of the group reads it after a barrier. Its 4 bytes
    // are counted in mSharedMemoryBytes so the vicp budget below leaves room for it.
    AddPrologLine("threadgroup uint baseGlobalPatchID = 0;");
    mSharedMemoryBytes += 4;
    // Each thread keeps its input control point, 16 bytes per input register, in thread-group memory.
    const uint32_t inputs = uint32_t(mStageInputs.size());
    const uint32_t limit = mMetalFacts.threadGroupMemory;
    // Clamped at zero, so a shared-memory total already above the device limit cannot wrap around.
    const uint32_t available = limit > mSharedMemoryBytes ? limit - mSharedMemoryBytes : 0;
    uint32_t threads = kHullThreads;
    // Worked example: a 32768-byte limit minus 4 gives 32764 available. With 12 inputs, 12*16*192
    // = 36864 exceeds that, so threads = 32764/192 = 170. The product is taken in 64 bits.
    if (inputs != 0 && uint64_t(inputs) * 16 * kHullThreads > available)
        threads = available / (16 * inputs);
    // Zero means not even one control point fits. Translation is marked failed, and one thread is
    // used so the group size is never zero.
    if (threads == 0)
    {
        FailTranslation();
        threads = 1;
    }
    mJob.SetThreadGroupSize(CVodirVector3<unsigned int>(threads, 1, 1));
    unsigned index = 0;
    // Reserves threads*inputs*16 bytes. The slot it writes into index is then used in the vicp
    // argument's threadgroup attribute.
    if (!mMetalReflection->AssignThreadGroupBufferLocation(uint64_t(threads) * inputs * 16, index))
        FailTranslation();
    mArguments.push_back(stringf("threadgroup %s * vicp [[ threadgroup(%u) ]]", GetStageInputName(), index));
}

// For geometry, appends the VInput struct and, for indirect kernels, the indirect-argument struct
// to text. For vertex kernels run as compute, it adds prolog lines that derive the output and
// input vertex IDs. Other stages add nothing.
void TvnDXBCShaderTranslatorMetal::AddStageDeclarations(std::string& text)
{
    if (mProgramType == kGeometry)
    {
        if (!mGeometryVertexInputs.empty())
        {
            // The struct has one member per entry of mGeometryVertexInputs, in map key order, and
            // is aligned to 16 bytes.
            text += "\nstruct alignas(16)VInput\n{\n";
            for (const auto& [key, declaration] : mGeometryVertexInputs)
                text += "\t" + declaration + ";\n";
            text += "};\n\n";
        }
        if (mKey->UsingIndirectGsAsCompute())
            text += "\nstruct DrawIndexedInstancedIndirectArgs\n{\n\tuint BaseVertexLocation;\t// region.origin.x\n"
                    "\tuint StartInstanceLocation;\t// region.origin.y\n\tuint StartIndexLocation; \t// "
                    "region.origin.z\n\tuint IndexCountPerInstance;\t// region.size.x\n\tuint InstanceCount;\t\t\t// "
                    "region.size.y\n};\n\n";
        return;
    }
    if (mProgramType != kVertex || !mKey->IsVertexCompute())
        return;
    // The 2D grid is flattened with y as the instance. The row width is the indirect index count,
    // the grid width or vertexCount. Example: x=5, y=2 and width 100 give 205.
    if (mKey->UsingIndirectGsAsCompute())
        AddPrologLine("const uint outputVertexID = globalThreadID.x + (globalThreadID.y * "
                      "drawIndirectArgs.IndexCountPerInstance);");
    else if (HasMetalFeature(kMetalFeatureExactGrids))
        AddPrologLine("const uint outputVertexID = globalThreadID.x + (globalThreadID.y * gridSize.x);");
    else
        AddPrologLine("const uint outputVertexID = globalThreadID.x + (globalThreadID.y * tvnUniforms.vertexCount);");
    // With an index format set, the vertex ID is looked up in indexBuffer at the flattened
    // position. Without one, it is that position itself.
    if (mUsesVertexId)
        AddPrologLine(uint32_t(mKey->GetVertexIndexFormat()) != 0 ? "const uint vertexID = indexBuffer[outputVertexID];"
                                                                  : "const uint vertexID = outputVertexID;");
}

// Each thread handles one input primitive. It locates the primitive's first input vertex and then
// declares the output stream that matches mGSOutputTopology.
void TvnDXBCShaderTranslatorMetal::AddGeometryLocals()
{
    const uint32_t s = mGeometryVertexStep;
    // The extra vertices an instance needs past the last step, clamped at zero. Example: 3
    // vertices per primitive and step 1 give rest 2, so an instance spans gridSize.x + 2 vertices.
    // Step 3 gives rest 0.
    const uint32_t rest = mGeometryVerticesPerPrimitive > s ? mGeometryVerticesPerPrimitive - s : 0;
    const bool indirect = mKey->UsingIndirectGsAsCompute();
    if (indirect)
        AddPrologLine(stringf("const uint inputVertexID = globalThreadID.x * %u + globalThreadID.y * "
                              "drawIndirectArgs.IndexCountPerInstance;",
                              s));
    else if (HasMetalFeature(kMetalFeatureExactGrids))
    {
        // verticesPerInstance is the stride between instances, which are indexed by
        // globalThreadID.y.
        AddPrologLine(stringf("const uint verticesPerInstance = gridSize.x * %u + %u;", s, rest));
        AddPrologLine(stringf(uint32_t(mKey->GetVertexIndexFormat()) != 0
                                  ? "const uint inputVertexID = indexBuffer[globalThreadID.x * %u + globalThreadID.y * "
                                    "verticesPerInstance];"
                                  : "const uint inputVertexID = globalThreadID.x * %u + globalThreadID.y * "
                                    "verticesPerInstance;",
                              s));
    }
    else
    {
        AddPrologLine(stringf("const uint verticesPerInstance = tvnUniforms.primitiveCount * %u + %u;", s, rest));
        AddPrologLine(stringf("const uint inputVertexID = globalThreadID.x * %u + globalThreadID.y * verticesPerInstance;",
                              s));
    }
    // input points at the primitive's first vertex, so the body reads its vertices as input[k].
    AddPrologLine(stringf("device const %s * const input = &(inputVertices[inputVertexID]);", GetStageInputName()));

    const bool counter = UsesGeometryCounter();
    // Case 1 declares a PointStream, case 3 a LineStream and case 5 a TriangleStream. Any other
    // value declares no stream.
    switch (mGSOutputTopology)
    {
    case 1:
        if (counter)
            AddPrologLine("PointStream<GOutput> outputStream(outputVertices, outputVertexCounter);");
        else
        {
            // Without the counter, each thread writes into its own fixed slice of
            // maxOutputVertexCount vertices.
            AddPrologLine(stringf("const uint maxOutputVertexCount = %u;", mGSMaxOutputVertexCount));
            AddPrologLine("PointStream<GOutput> outputStream(&(outputVertices[globalThreadID.x * maxOutputVertexCount + "
                          "globalThreadID.y * maxOutputVertexCount]));");
        }
        break;
    case 3:
        // A line strip has only the appending form, which needs the vertex counter.
        if (!counter)
            FailTranslation();
        AddPrologLine("LineStream<GOutput> outputStream(outputVertices, outputVertexCounter);");
        break;
    case 5:
        if (counter)
            AddPrologLine("TriangleStream<GOutput> outputStream(outputVertices, outputVertexCounter);");
        else
        {
            // Each primitive owns a slice of separate triangles; fewer than two vertices leave no slice.
            if (mGSMaxOutputVertexCount < 2)
                FailTranslation();
            // Example: a maximum of 4 gives 3*(4-2) = 6 vertices, that is two separate triangles.
            // std::max keeps the emitted value from underflowing after a failure.
            AddPrologLine(stringf("const uint maxOutputVertexCount = 3 * (%u - 2);", std::max(mGSMaxOutputVertexCount, 2u)));
            // The indirect form uses the indirect index count as the per-instance stride.
            AddPrologLine(indirect ? "TriangleStream<GOutput> outputStream(&(outputVertices[globalThreadID.x * "
                                     "maxOutputVertexCount + globalThreadID.y * drawIndirectArgs.IndexCountPerInstance]));"
                                   : "TriangleStream<GOutput> outputStream(&(outputVertices[globalThreadID.x * "
                                     "maxOutputVertexCount + globalThreadID.y * maxOutputVertexCount]));");
        }
        break;
    default: break;
    }
}

// ---- Hull kernels ----

void TvnDXBCShaderTranslatorMetal::AddAutomaticControlPointPhase()
{
    // Walks input and output signature entries with the same index until either query fails. Each
    // new input register gets a copy into its paired output register. handled skips an input
    // register seen before.
    std::set<uint32_t> handled;
    _TVNXD3D_SIGNATURE_PARAMETER_DESC input = {};
    _TVNXD3D_SIGNATURE_PARAMETER_DESC output = {};
    for (uint32_t k = 0;
         mReflection.GetInputParameterDesc(k, &input) == S_OK && mReflection.GetOutputParameterDesc(k, &output) == S_OK;
         ++k)
    {
        const uint32_t i = input.Register;
        const uint32_t o = output.Register;
        if (!handled.insert(i).second)
            continue;
        // A register outside the signature table fails translation and is skipped, so no
        // out-of-range attribute or output is declared.
        if (i >= kSignatureRegisters || o >= kSignatureRegisters)
        {
            FailTranslation();
            continue;
        }
        mStageInputs.emplace(stringf("v%u", i), stringf("float4 v%u [[ attribute(%u) ]]", i, i));
        mJob.SetAttribSlotUsed(i);
        mStageOutputs.emplace(stringf("o%u", o), stringf("float4 o%u", o));
        AddLineToPhase(stringf("output[globalOutputControlPointID].o%u = input.v%u;", o, i), kPhaseControlPoint, true);
    }
    // Appended once after every copy line.
    AddLineToPhase("\t}\n", kPhaseControlPoint, false);
}

// Emits into the main phase. When there are output control points, it emits the control-point
// phase, run with one thread per input control point. After that come the fork and join phases,
// each as a loop over its instance count.
void TvnDXBCShaderTranslatorMetal::AddHullBody()
{
    SetCurrentPhase(kPhaseMain);
    if (mOutputControlPoints != 0)
    {
        // Output threads are a subset of the group: groupSize/in*out must not exceed groupSize.
        // That holds only when out is no larger than in.
        if (mInputControlPoints < mOutputControlPoints)
            FailTranslation();
        AddLine("{");
        IncreaseIndent();
        AddLine(HasMetalFeature(kMetalFeatureExactGrids)
                    ? "const uint globalInputControlPointID = globalThreadID.x + (globalThreadID.y * gridSize.x);"
                    : "const uint globalInputControlPointID = globalThreadID.x + (globalThreadID.y * "
                      "tvnUniforms.vertexCount);");
        // Example: with 4 input control points, thread 10 belongs to patch 2.
        AddLine("const uint globalPatchID             = globalInputControlPointID / inputControlPointCount;\n");
        // Thread 0's patch becomes the group's base. The barrier below, after every thread stores
        // its input, makes both baseGlobalPatchID and vicp visible to the group.
        AddLine("if (groupThreadID.x == 0)");
        AddLine("\tbaseGlobalPatchID = globalPatchID;\n");
        AddLine("vicp[groupThreadID.x] = input;");
        AddLine("threadgroup_barrier(mem_flags::mem_threadgroup);\n");
        // Only whole patches get output threads. Example: group 170, in 4, out 3 gives 42*3 = 126
        // threads, so threads 126 and above skip the block.
        AddLine("if (groupThreadID.x < groupSize.x / inputControlPointCount * outputControlPointCount)");
        AddLine("{");
        // Example: base patch 84, 3 outputs and thread 5 give output control point 257.
        AddLine("const uint globalOutputControlPointID   = baseGlobalPatchID * outputControlPointCount + groupThreadID.x;");
        if (mControlPointPhaseInputOffset)
        {
            AddLine("");
            AddLine("const uint groupPatchID                 = groupThreadID.x / outputControlPointCount;");
            AddLine("const uint groupInputControlPointOffset = groupPatchID * inputControlPointCount;");
        }
        DecreaseIndent();
        mMain += mControlPoint;
        AddLine("}");
        if (!mForks.empty() || !mJoins.empty())
        {
            // Fork and join threads may read control points written by other threads, so device
            // memory is fenced first.
            if (mOutputControlPointsOffset)
                AddLine("threadgroup_barrier(mem_flags::mem_device);\n");
            AddLine("if (groupThreadID.x >= groupSize.x / inputControlPointCount * outputControlPointCount)");
            AddLine("\treturn;\n");
            // After these returns, one thread per whole patch remains, and it handles patch
            // baseGlobalPatchID + its thread index.
            AddLine("if (groupThreadID.x >= groupSize.x / inputControlPointCount)");
            AddLine("\treturn;\n");
            if (mForkJoinPhaseInputOffset)
                AddLine("const uint groupInputControlPointOffset   = groupThreadID.x * inputControlPointCount;");
            AddLine("const uint globalPatchID                  = baseGlobalPatchID + groupThreadID.x;");
            if (mOutputControlPointsOffset)
                AddLine("const uint globalOutputControlPointOffset = globalPatchID * outputControlPointCount;");
            AddLine("");
        }
    }
    // Emits a for loop over each phase's instance count, then appends the phase text. A missing
    // count, or one below 2, gives one iteration. No closing brace is emitted here.
    const auto phases = [this](const std::list<std::string>& texts, const std::list<uint32_t>& counts,
                               const char* variable)
    {
        auto count = counts.begin();
        for (const std::string& phase : texts)
        {
            const uint32_t instances = count != counts.end() && *count >= 2 ? *count : 1;
            if (count != counts.end())
                ++count;
            AddLine(stringf("for (uint %s = 0u; %s < %uu; %s ++)\n\t{", variable, variable, instances, variable));
            mMain += phase;
        }
    };
    phases(mForks, mForkInstanceCounts, "vForkInstanceID");
    // Joins run after every fork, so a thread-group barrier separates them when both exist.
    if (!mForks.empty() && !mJoins.empty())
        AddLine("threadgroup_barrier(mem_flags::mem_threadgroup);\n");
    phases(mJoins, mJoinInstanceCounts, "vJoinInstanceID");
}

// ---- Geometry pass-through ----

void TvnDXBCShaderTranslatorMetal::AddPostGSFunction(std::string& text)
{
    // The layered path applies when the render-target array index is used but the layer cannot be
    // set in the fragment stage. Position y is then remapped into a band per layer, which needs
    // tvnUniforms at buffer 15.
    const bool layered = mUsesRenderTargetArrayIndex && !HasCap(kCapLayerInFragment);
    text += "vertex GOutput postgs_" + mMetalReflection->GetEntryPoint() + "\n(\n";
    if (layered)
        text += "\tVInput input [[ stage_in ]],\n\tconstant TvnUniforms & tvnUniforms [[ buffer(15) ]]\n";
    else
        text += "\tVInput input [[ stage_in ]]\n";
    text += ")\n{\n\tGOutput output;\n";
    // Empty when there is no position register, so no key matches and no output takes the remap
    // branch.
    const std::string position = mPositionRegister == kNoRegister ? std::string() : stringf("o%u", mPositionRegister);
    for (const auto& [key, declaration] : mStageOutputs)
    {
        const char* k = key.c_str();
        if (!layered)
            text += stringf("\toutput.%s\t = input.%s;\n", k, k);
        else if (key == position && mArrayIndexRegister != kNoRegister)
        {
            const std::string layer = stringf("o%u", mArrayIndexRegister);
            text += stringf("\toutput.%s.x\t= input.%s.x;\n", k, k);
            // Example: textureDepth 4, y = 0 and layer 1 give layerSpace 0.25 and translateToLayer
            // 0.25 + 0.5 = 0.75, so the output y is 0.25.
            text += stringf("\tfloat layerSpace = ( ( input.%s.y + 1.0 ) / tvnUniforms.textureDepth );\n", k);
            text += stringf("\tfloat translateToLayer = layerSpace + ( 2.0 / tvnUniforms.textureDepth * input.%s );\n",
                            layer.c_str());
            text += stringf("\toutput.%s.y\t= 1.0 - translateToLayer;\n", k);
            text += stringf("\toutput.%s.zw= input.%s.zw;\n", k, k);
        }
        else
            text += stringf("\toutput.%s\t= input.%s;\n", k, k);
    }
    text += "\treturn output;\n}";
}
