/*
 * Turns render pipeline keys into fixed-layout byte blobs, and turns blobs back into Metal render
 * pipelines built as background tasks. MakeObject wraps a key's blob from BuildBlob and its
 * shaders in a warmer object. CreatePipeline reads that blob, picks the shader futures, fills a
 * MTLRenderPipelineDescriptor, adjusts it for the device and hands it to a
 * CMetalRenderPipelineTask. The task registers with its shader futures, waits for them in Execute
 * and builds the state under its mutex. A future destroyed first notifies the task, which then
 * asks the cache to evict it.
 */
#include "Metal/CMetalRenderPipelineCache.h"

#include "Core/Vodir3DPixelFormat.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalPixelFormat.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalStates.h"
#include "Metal/CMetalTypes.h"
#include "Metal/CMetalVertexArray.h"
#include "MTLDevice.h"
#include "NData.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <cstring>
#include <utility>

using namespace MetalPipelineBlob;

namespace
{
// Fixed-part offsets of the render blob.
constexpr size_t kShaderIds = 1;
// The layout packs fields with no alignment: a version byte at 0, then five 16-byte shader IDs at
// 1..80, then 31 vertex entries of 24 bytes at 81..824, so the sample count lands at 81 + 31 * 24
// = 825.
constexpr size_t kVertexEntries = 81;
constexpr size_t kSampleCount = 825;
constexpr size_t kAlphaToCoverage = 829;
constexpr size_t kAlphaToOne = 830;
constexpr size_t kRasterization = 831;
// Eight color attachments of 33 bytes each (format, blend flag, six factors, write mask) start
// here, so attachment 2 begins at 832 + 66 = 898 and the depth format follows at 832 + 8 * 33 =
// 1096.
constexpr size_t kColorAttachments = 832;
constexpr size_t kColorAttachmentSize = 33;
constexpr size_t kDepthFormat = 1096;
constexpr size_t kStencilFormat = 1100;
constexpr size_t kInputTopology = 1104;
constexpr size_t kPartitionMode = 1108;
constexpr size_t kMaxFactor = 1112;
constexpr size_t kFactorScale = 1116;
// The factor-scale flag is a single byte at 1116, so every later field sits one byte past a
// multiple of four.
constexpr size_t kFactorFormat = 1117;
constexpr size_t kControlPointIndexType = 1121;
constexpr size_t kFactorStepFunction = 1125;
constexpr size_t kWinding = 1129;
constexpr MTLPixelFormat kDepth24Stencil8 = MTLPixelFormat(255);

// Any spec-constant type other than Bool or Float is recorded as an integer.
uint32_t MetalDataType(Vodir3D::SpecConstantType type)
{
    switch (type)
    {
    case Vodir3D::SpecConstantType::Bool:
        return kTypeBool;
    case Vodir3D::SpecConstantType::Float:
        return kTypeFloat;
    default:
        return kTypeInt;
    }
}

// Each table entry points into the shared data buffer at its own offset, so a constant's value is
// read from data + offset with the type and index stored in its entry.
MTLFunctionConstantValues ConstantValues(const Constants& constants)
{
    MTLFunctionConstantValues values;
    for (const Constant& constant : constants.table)
        values.setConstantValue(constants.data.data() + constant.offset, MTLDataType(constant.type),
                                constant.index);
    return values;
}
} // namespace

// CMetalRenderPipelineTask

CMetalRenderPipelineTask::CMetalRenderPipelineTask(CMetalDevice& device, CMetalRenderPipelineCache* cache,
                                                   const NDigest128& id, const MTLRenderPipelineDescriptor& descriptor,
                                                   CMetalFutureShader* vertex, CMetalFutureShader* fragment,
                                                   bool async)
    : CMetalFuturePipelineState(id), mDevice(device), mCache(cache), mDescriptor(descriptor), mVertexFuture(vertex),
      mFragmentFuture(fragment)
{
    // Each non-null shader future counts toward mLiveShaderFutures and records this task, so it
    // can call NotifyFutureShaderDestruction if it is destroyed first.
    for (CMetalFutureShader* future : {vertex, fragment})
        if (future != nullptr)
        {
            mLiveShaderFutures.fetch_add(1);
            future->AddDependantPipelineState(this);
        }
    CBackgroundTaskBase* prerequisites[2] = {vertex, fragment};
    // With async false no work queue is passed; both futures are given as prerequisites, whether
    // null or not.
    Initialise(async ? device.GetBackgroundWorkQueue() : nullptr, prerequisites, 2);
}

CMetalRenderPipelineTask::~CMetalRenderPipelineTask()
{
    CompleteImmediately();
    CMetalFutureShader* futures[2];
    {
        StNMutex lock(mMutex);
        mDescriptor.reset();
        mState = nullptr;
        // Nulling the future pointers under the lock means a concurrent
        // NotifyFutureShaderDestruction no longer matches them and returns early, so each future's
        // count is dropped once, either here or there.
        futures[0] = std::exchange(mVertexFuture, nullptr);
        futures[1] = std::exchange(mFragmentFuture, nullptr);
    }
    for (CMetalFutureShader* future : futures)
        if (future != nullptr)
        {
            future->RemoveDependantPipelineState(this);
            mLiveShaderFutures.fetch_sub(1);
        }
}

void CMetalRenderPipelineTask::Execute()
{
    StNMutex lock(mMutex);
    // A consumed descriptor means Execute has already run or the task is being torn down, so
    // nothing more is done.
    if (!mDescriptor)
        return;
    if (mVertexFuture != nullptr)
    {
        // Each shader future is completed before its function is copied into the descriptor.
        mVertexFuture->CompleteImmediately();
        mDescriptor->vertexFunction = mVertexFuture->GetMTLFunction();
    }
    if (mFragmentFuture != nullptr)
    {
        mFragmentFuture->CompleteImmediately();
        mDescriptor->fragmentFunction = mFragmentFuture->GetMTLFunction();
    }
    // Without a vertex function no pipeline is made and mState stays null; a failed creation
    // leaves its reason in mError.
    if (mDescriptor->vertexFunction)
        mState = MTLStrong<MTLRenderPipelineState>::Adopt(
            mDevice.GetMTLDevice().newRenderPipelineStateWithDescriptor(*mDescriptor, &mError));
    // Dropping the descriptor marks the work as done, so a later Execute returns at once.
    mDescriptor.reset();
}

void CMetalRenderPipelineTask::NotifyFutureShaderDestruction(CMetalFutureShader* shader, bool hasId)
{
    {
        StNMutex lock(mMutex);
        bool found = false;
        // Both pointers are checked, so a shader held in both slots is cleared and counted down
        // twice.
        for (CMetalFutureShader** future : {&mVertexFuture, &mFragmentFuture})
            if (*future == shader)
            {
                *future = nullptr;
                found = true;
                mLiveShaderFutures.fetch_sub(1);
            }
        // A shader this task no longer references leaves the task in the cache.
        if (!found)
            return;
        // mShaderGone is set only when the destroyed shader had an id, while mLostShader is set in
        // every case.
        if (hasId)
            mShaderGone.store(true);
        mLostShader.store(true);
    }
    // Eviction happens after the lock is released; a task with no cache is only marked.
    if (mCache != nullptr)
        mCache->Evict(this);
}

// CMetalRenderPipelineCache

CMetalRenderPipelineCache::CMetalRenderPipelineCache(CMetalDevice& device)
    : CMetalPipelineCacheBase(device.GetWarmer(), kClassName), mDevice(device)
{
}

CMetalRenderPipelineCache::~CMetalRenderPipelineCache() = default;

CMetalFutureRenderPipelineState* CMetalRenderPipelineCache::GetPipeline(CMetalRenderPipelineKey& key)
{
    return FindPipeline(key);
}

std::unique_ptr<Vodir3DWarmerObject> CMetalRenderPipelineCache::MakeObject(const CMetalRenderPipelineKey& key)
{
    // The object carries the key's blob under kTag and, as dependencies, the key's non-null
    // shaders in stage order.
    auto object = std::make_unique<Vodir3DWarmerObject>(this, NString(kClassName), false);
    const std::vector<uint8_t> blob = BuildBlob(key);
    object->SetState(kTag, NData(blob.size(), blob.data()));
    std::vector<Vodir3DShader*> shaders;
    for (unsigned stage = 0; stage < CMetalRenderPipelineKey::kStages; ++stage)
        if (CMetalShader* shader = key.GetShaders()[stage])
            shaders.push_back(shader);
    object->SetShaderDependencies(shaders);
    return object;
}

std::vector<uint8_t> CMetalRenderPipelineCache::BuildBlob(const CMetalRenderPipelineKey& key) const
{
    // The blob starts zero-filled, so stage slots without a shader keep zero bytes in their ID.
    std::vector<uint8_t> blob(kRenderSize, 0);
    uint8_t* p = blob.data();
    p[0] = kVersion;
    for (unsigned stage = 0; stage < CMetalRenderPipelineKey::kStages; ++stage)
        if (const CMetalShader* shader = key.GetShaders()[stage])
            std::memcpy(p + kShaderIds + 16 * stage, shader->GetID().bytes, 16);

    // A key without a vertex array writes the default vertex layout, so such keys still give a
    // complete blob.
    const MetalVertexArrayState& vertex = key.GetVertexArray() != nullptr
                                              ? key.GetVertexArray()->GetVertexArrayState()
                                              : CMetalVertexArray::GetDefaultVertexArrayState();
    // Each of the 31 entries stores layout stride, step function and step rate, then attribute
    // format, offset and buffer index, as six 32-bit words; entry 3 starts at 81 + 3 * 24 = 153
    // and its format word sits at 165.
    for (unsigned i = 0; i < 31; ++i)
    {
        const MetalVertexLayoutEntry& e = vertex.entries[i];
        const uint64_t values[6] = {e.stride, e.stepFunction, e.stepRate, e.format, e.offset, e.bufferIndex};
        for (unsigned v = 0; v < 6; ++v)
            Write<uint32_t>(p + kVertexEntries + 24 * i + 4 * v, uint32_t(values[v]));
    }

    // Counts of 0 and 1 are both stored as 1.
    Write<uint32_t>(p + kSampleCount, key.GetSampleCount() > 1 ? key.GetSampleCount() : 1);
    const Vodir3DBlendDesc& blend =
        key.GetBlendState() != nullptr ? key.GetBlendState()->GetDesc() : CMetalBlendState::GetDefaultBlendStateDesc();
    p[kAlphaToCoverage] = blend.alphaToCoverageEnable ? 1 : 0;
    // Alpha-to-one is always off and rasterization always on in the blob.
    p[kAlphaToOne] = 0;
    p[kRasterization] = 1;
    for (unsigned j = 0; j < 8; ++j)
    {
        const Vodir3DRenderTargetBlendDesc& target = blend.renderTargets[j];
        uint8_t* a = p + kColorAttachments + kColorAttachmentSize * j;
        const uint32_t format = CMetalPixelFormat::GetMTLFormat(key.GetColorFormat(j));
        // Blending is recorded only for attachments that have a format; otherwise the factors keep
        // the pass-through defaults One, Zero, Add for both color and alpha.
        const bool blending = target.blendEnable && format != 0;
        uint32_t factors[6] = {MTLBlendFactorOne, MTLBlendFactorZero, MTLBlendOperationAdd,
                               MTLBlendFactorOne, MTLBlendFactorZero, MTLBlendOperationAdd};
        if (blending)
        {
            factors[0] = CMetalTypes::MTLBlendFactor(target.sourceColor);
            factors[1] = CMetalTypes::MTLBlendFactor(target.destinationColor);
            factors[2] = CMetalTypes::MTLBlendOperation(target.colorOp);
            factors[3] = CMetalTypes::MTLBlendFactor(target.sourceAlpha);
            factors[4] = CMetalTypes::MTLBlendFactor(target.destinationAlpha);
            factors[5] = CMetalTypes::MTLBlendOperation(target.alphaOp);
        }
        Write<uint32_t>(a, format);
        a[4] = blending ? 1 : 0;
        for (unsigned f = 0; f < 6; ++f)
            Write<uint32_t>(a + 5 + 4 * f, factors[f]);
        // The write mask fills the last four bytes of the 33-byte attachment, at offset 29.
        Write<uint32_t>(a + 29, CMetalTypes::MTLColorWriteMask(target.writeMask));
    }

    const uint32_t depth = CMetalPixelFormat::GetMTLFormat(key.GetDepthStencilFormat());
    Write<uint32_t>(p + kDepthFormat, depth);
    // The stencil format repeats the depth format only when the key's depth-stencil format has
    // stencil; otherwise it stays 0.
    Write<uint32_t>(p + kStencilFormat, Vodir3DPixelFormat::IsStencilFormat(key.GetDepthStencilFormat()) ? depth : 0);
    // Input topology is always written as 0 and the maximum tessellation factor as 16;
    // CreatePipeline never reads the topology back.
    Write<uint32_t>(p + kInputTopology, 0);
    Write<uint32_t>(p + kPartitionMode, CMetalTypes::MTLTessPartitionMode(key.GetTessellationPartitionMode()));
    Write<uint32_t>(p + kMaxFactor, 16);
    p[kFactorScale] = 0;
    Write<uint32_t>(p + kFactorFormat, 0);
    Write<uint32_t>(p + kControlPointIndexType,
                    CMetalTypes::MTLTessControlPointIndexType(key.GetTessellationControlPointIndexType()));
    Write<uint32_t>(p + kFactorStepFunction,
                    CMetalTypes::MTLTessFactorStepFunction(key.GetTessellationFactorStepFunction()));
    Write<uint32_t>(p + kWinding, CMetalTypes::MTLTessWinding(key.GetTessellationWinding()));

    std::vector<Constant> table;
    size_t count = 0;
    uint32_t offset = 0;
    // Constants are laid out stage by stage in one buffer. Each entry's offset is the sum of
    // SizeOfType over the entries before it, so a bool followed by a float puts the float at
    // SizeOfType(kTypeBool). Shaders that report no constant data add no entries.
    for (unsigned stage = 0; stage < CMetalRenderPipelineKey::kStages; ++stage)
    {
        const CMetalShader* shader = key.GetShaders()[stage];
        if (shader == nullptr)
            continue;
        count += shader->GetReflection().specConstants.size();
        if (shader->GetSpecConstantDataSize() == 0)
            continue;
        for (const auto& constant : shader->GetReflection().specConstants)
        {
            const uint32_t type = MetalDataType(constant.type);
            table.push_back({constant.id, type, offset});
            offset += uint32_t(SizeOfType(type));
        }
    }
    (void)count;
    // The table and data go after the fixed part, at kRenderConstantsOffset, together with the
    // key's constants hash.
    AppendConstants(blob, kRenderConstantsOffset, key.GetSpecConstantData(), table, key.GetSpecConstantsHash(), -1);
    return blob;
}

// Only a blob of exactly kRenderSize whose 64-bit word at kRenderConstantsOffset is 0 is
// rewritten: that word becomes -1 and the call returns -18. Any other blob is left as it is and 0
// is returned.
NStatus CMetalRenderPipelineCache::StatePrepare(Vodir3DWarmerObject& object)
{
    const NData blob = object.GetState(kTag);
    if (blob.GetSize() != kRenderSize || Read<int64_t>(blob.GetData(kRenderConstantsOffset)) != 0)
        return 0;
    std::vector<uint8_t> bytes(blob.GetData(), blob.GetData() + blob.GetSize());
    Write<int64_t>(bytes.data() + kRenderConstantsOffset, -1);
    object.SetState(kTag, NData(bytes.size(), bytes.data()));
    return -18;
}

CMetalRenderPipelineTask* CMetalRenderPipelineCache::CreatePipeline(Vodir3DWarmerObject& object)
{
    MTLAutoreleasePool pool;
    const NData data = object.GetState(kTag);
    Constants constants;
    // A blob that ReadBlob rejects yields no pipeline.
    if (!ReadBlob(data.GetData(), data.GetSize(), kRenderSize, kRenderConstantsOffset, constants))
        return nullptr;
    const uint8_t* p = data.GetData();

    auto shader = [&](Vodir3D::ShaderType stage) {
        return dynamic_cast<CMetalShader*>(object.GetShaderDependency(int32_t(stage)));
    };
    const MTLFunctionConstantValues values = ConstantValues(constants);
    const MTLFunctionConstantValues* specialised = constants.present ? &values : nullptr;
    CMetalFutureShader* vertexFuture = nullptr;
    // A geometry or domain shader takes the vertex slot ahead of the vertex shader and is asked
    // for its function with hash 0 and no values. Only a plain vertex shader and the pixel shader
    // get the specialisation values, and only when the blob carries constants.
    if (CMetalShader* geometry = shader(Vodir3D::ShaderType::Geometry))
        vertexFuture = geometry->GetFutureShader(0, nullptr);
    else if (CMetalShader* domain = shader(Vodir3D::ShaderType::Domain))
        vertexFuture = domain->GetFutureShader(0, nullptr);
    else if (CMetalShader* vertex = shader(Vodir3D::ShaderType::Vertex))
        vertexFuture = vertex->GetFutureShader(constants.hash, specialised);
    CMetalShader* pixel = shader(Vodir3D::ShaderType::Pixel);
    CMetalFutureShader* fragmentFuture = pixel ? pixel->GetFutureShader(constants.hash, specialised) : nullptr;

    MTLRenderPipelineDescriptor d;
    // Layout i and attribute i are both read from the same 24-byte entry i, matching the order
    // BuildBlob writes.
    for (unsigned i = 0; i < 31; ++i)
    {
        const uint8_t* e = p + kVertexEntries + 24 * i;
        d.vertexDescriptor.layouts[i].stride = Read<uint32_t>(e);
        d.vertexDescriptor.layouts[i].stepFunction = MTLVertexStepFunction(Read<uint32_t>(e + 4));
        d.vertexDescriptor.layouts[i].stepRate = Read<uint32_t>(e + 8);
        d.vertexDescriptor.attributes[i].format = MTLVertexFormat(Read<uint32_t>(e + 12));
        d.vertexDescriptor.attributes[i].offset = Read<uint32_t>(e + 16);
        d.vertexDescriptor.attributes[i].bufferIndex = Read<uint32_t>(e + 20);
    }
    d.sampleCount = Read<uint32_t>(p + kSampleCount);
    d.alphaToCoverageEnabled = p[kAlphaToCoverage] != 0;
    d.alphaToOneEnabled = p[kAlphaToOne] != 0;
    d.rasterizationEnabled = p[kRasterization] != 0;
    for (unsigned j = 0; j < 8; ++j)
    {
        const uint8_t* a = p + kColorAttachments + kColorAttachmentSize * j;
        auto& c = d.colorAttachments[j];
        c.pixelFormat = MTLPixelFormat(Read<uint32_t>(a));
        c.blendingEnabled = a[4] != 0;
        c.sourceRGBBlendFactor = MTLBlendFactor(Read<uint32_t>(a + 5));
        c.destinationRGBBlendFactor = MTLBlendFactor(Read<uint32_t>(a + 9));
        c.rgbBlendOperation = MTLBlendOperation(Read<uint32_t>(a + 13));
        c.sourceAlphaBlendFactor = MTLBlendFactor(Read<uint32_t>(a + 17));
        c.destinationAlphaBlendFactor = MTLBlendFactor(Read<uint32_t>(a + 21));
        c.alphaBlendOperation = MTLBlendOperation(Read<uint32_t>(a + 25));
        c.writeMask = Read<uint32_t>(a + 29);
    }
    d.depthAttachmentPixelFormat = MTLPixelFormat(Read<uint32_t>(p + kDepthFormat));
    d.stencilAttachmentPixelFormat = MTLPixelFormat(Read<uint32_t>(p + kStencilFormat));
    d.tessellationPartitionMode = MTLTessellationPartitionMode(Read<uint32_t>(p + kPartitionMode));
    d.maxTessellationFactor = Read<uint32_t>(p + kMaxFactor);
    d.tessellationFactorScaleEnabled = p[kFactorScale] != 0;
    d.tessellationFactorFormat = MTLTessellationFactorFormat(Read<uint32_t>(p + kFactorFormat));
    d.tessellationControlPointIndexType =
        MTLTessellationControlPointIndexType(Read<uint32_t>(p + kControlPointIndexType));
    d.tessellationFactorStepFunction = MTLTessellationFactorStepFunction(Read<uint32_t>(p + kFactorStepFunction));
    d.tessellationOutputWindingOrder = MTLWinding(Read<uint32_t>(p + kWinding));

    // Verification against the device.
    if (d.sampleCount > 1)
        d.sampleCount = d.sampleCount <= 32 ? mDevice.sampleCountTable[d.sampleCount - 1] : 1;
    // Counts from 2 to 32 go through the device's table at count - 1, so 4 becomes
    // sampleCountTable[3]; counts above 32 become 1, and a resulting or stored 0 also ends as 1.
    if (d.sampleCount == 0)
        d.sampleCount = 1;
    // A depth or stencil attachment in kDepth24Stencil8 on a device without that feature gives no
    // pipeline at all.
    if (!mDevice.HasMetalFeature(CMetalDevice::kFeatureDepth24Stencil8) &&
        (d.depthAttachmentPixelFormat == kDepth24Stencil8 || d.stencilAttachmentPixelFormat == kDepth24Stencil8))
        return nullptr;
    // Pixel shaders whose reflection sets pmaStallWorkaround pass the IGStencilPMAHint option to
    // the driver compiler.
    if (pixel != nullptr && pixel->GetMetalReflection().pmaStallWorkaround)
        d.driverCompilerOptions["IGStencilPMAHint"] = true;

    const bool async = mDevice.GetConfig().Get<K3DConfig::Mtl::AsyncPipelineStateCreation>();
    auto* pipeline =
        new CMetalRenderPipelineTask(mDevice, this, object.GetID(), d, vertexFuture, fragmentFuture, async);
    // The new task is driven through EnsureCompleted before it is returned.
    pipeline->EnsureCompleted();
    return pipeline;
}
