/*
 * Turns compute pipeline keys into fixed-size byte blobs stored on warmer objects, and turns those
 * blobs back into Metal compute pipeline descriptors whose state a background task builds.
 * MakeObject calls BuildBlob to record the kernel ID, the 31 stage-input layout entries, the index
 * settings, the thread-group total and the function-constant values. CreatePipeline reads the same
 * offsets back, finds the kernel among the object's shader dependencies and asks it for a future
 * specialised by those constants. Each CMetalComputePipelineTask passes that future as its only
 * prerequisite and creates the pipeline state in Execute. If the future is destroyed first, the
 * task drops it and asks the cache to evict the task.
 */
#include "Metal/CMetalComputePipelineCache.h"

#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalPipelineBlob.h"
#include "Metal/CMetalShader.h"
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
// Blob layout in bytes: the version at 0, the 16-byte shader ID at 1..16 and the flag at 17. Then
// come 31 stage entries of six 32-bit words each (18 + 31 × 24 = 762), so the index type sits at
// 762, the index buffer index at 766 and the thread total at 770.
constexpr size_t kShaderId = 1;
constexpr size_t kMultipleOfWidth = 17;
constexpr size_t kStageEntries = 18;
constexpr size_t kIndexType = 762;
constexpr size_t kIndexBufferIndex = 766;
constexpr size_t kMaxThreads = 770;

// Only Bool and Float get their own blob type codes; every other spec-constant type is stored as
// an int.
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
} // namespace

// CMetalComputePipelineTask

CMetalComputePipelineTask::CMetalComputePipelineTask(CMetalDevice& device, CMetalComputePipelineCache* cache,
                                                     const NDigest128& id,
                                                     const MTLComputePipelineDescriptor& descriptor,
                                                     CMetalFutureShader* kernel, bool async)
    : CMetalFuturePipelineState(id), mDevice(device), mCache(cache), mDescriptor(descriptor), mKernelFuture(kernel)
{
    // A non-null kernel is counted as a live shader future and registered with this task, so its
    // destruction reaches NotifyFutureShaderDestruction.
    if (kernel != nullptr)
    {
        mLiveShaderFutures.fetch_add(1);
        kernel->AddDependantPipelineState(this);
    }
    // The kernel, possibly null, is the only prerequisite; with async off no work queue is passed.
    CBackgroundTaskBase* prerequisites[1] = {kernel};
    Initialise(async ? device.GetBackgroundWorkQueue() : nullptr, prerequisites, 1);
}

CMetalComputePipelineTask::~CMetalComputePipelineTask()
{
    // Asks for the task to complete before the fields below are cleared.
    CompleteImmediately();
    CMetalFutureShader* kernel;
    {
        StNMutex lock(mMutex);
        mDescriptor.reset();
        mState = nullptr;
        // Taking the kernel under the lock makes a concurrent NotifyFutureShaderDestruction find
        // no match, so the live-future count drops only once.
        kernel = std::exchange(mKernelFuture, nullptr);
    }
    if (kernel != nullptr)
    {
        kernel->RemoveDependantPipelineState(this);
        mLiveShaderFutures.fetch_sub(1);
    }
}

void CMetalComputePipelineTask::Execute()
{
    StNMutex lock(mMutex);
    // An empty descriptor means Execute already ran or destruction began, so a second run does
    // nothing.
    if (!mDescriptor)
        return;
    if (mKernelFuture != nullptr)
    {
        mKernelFuture->CompleteImmediately();
        // If the kernel produced no function, the descriptor keeps whatever computeFunction it
        // had; with none, no state is made and mState stays null.
        if (mKernelFuture->GetMTLFunction())
            mDescriptor->computeFunction = mKernelFuture->GetMTLFunction();
    }
    if (mDescriptor->computeFunction)
        mState = MTLStrong<MTLComputePipelineState>::Adopt(
            mDevice.GetMTLDevice().newComputePipelineStateWithDescriptor(*mDescriptor, 0, nullptr, &mError));
    mDescriptor.reset();
}

void CMetalComputePipelineTask::NotifyFutureShaderDestruction(CMetalFutureShader* shader, bool hasId)
{
    {
        StNMutex lock(mMutex);
        // Only the kernel this task holds is accepted; a null or different shader is ignored.
        if (shader == nullptr || shader != mKernelFuture)
            return;
        mKernelFuture = nullptr;
        mLiveShaderFutures.fetch_sub(1);
        // mShaderGone is set only for a shader with an ID, while mLostShader is set in both cases.
        if (hasId)
            mShaderGone.store(true);
        mLostShader.store(true);
    }
    // Eviction runs after the lock is released; without a cache the task just keeps its null
    // kernel.
    if (mCache != nullptr)
        mCache->Evict(this);
}

// CMetalComputePipelineCache

CMetalComputePipelineCache::CMetalComputePipelineCache(CMetalDevice& device)
    : CMetalPipelineCacheBase(device.GetWarmer(), kClassName), mDevice(device)
{
}

CMetalComputePipelineCache::~CMetalComputePipelineCache() = default;

CMetalFutureComputePipelineState* CMetalComputePipelineCache::GetPipeline(CMetalComputePipelineKey& key)
{
    return FindPipeline(key);
}

std::unique_ptr<Vodir3DWarmerObject> CMetalComputePipelineCache::MakeObject(const CMetalComputePipelineKey& key)
{
    // The object carries the key's blob under kTag, and, when the key has a shader, that shader as
    // a dependency, which CreatePipeline later looks up as the kernel.
    auto object = std::make_unique<Vodir3DWarmerObject>(this, NString(kClassName), false);
    const std::vector<uint8_t> blob = BuildBlob(key);
    object->SetState(kTag, NData(blob.size(), blob.data()));
    if (key.GetShader() != nullptr)
        object->SetShaderDependencies({key.GetShader()});
    return object;
}

std::vector<uint8_t> CMetalComputePipelineCache::BuildBlob(const CMetalComputePipelineKey& key) const
{
    std::vector<uint8_t> blob(kComputeSize, 0);
    uint8_t* p = blob.data();
    p[0] = kVersion;
    const CMetalShader* shader = key.GetShader();
    if (shader != nullptr)
        std::memcpy(p + kShaderId, shader->GetID().bytes, 16);
    // Written as 0, so a blob built here makes CreatePipeline clear
    // threadGroupSizeIsMultipleOfThreadExecutionWidth.
    p[kMultipleOfWidth] = 0;
    // Without a vertex array the default stage layout is recorded, so every blob has all 31
    // entries filled.
    const MetalStageInputOutputState& stage = key.GetVertexArray() != nullptr
                                                  ? key.GetVertexArray()->GetStageInputOutputState()
                                                  : CMetalVertexArray::GetDefaultStageInputOutputState();
    for (unsigned i = 0; i < 31; ++i)
    {
        const MetalVertexLayoutEntry& e = stage.entries[i];
        // Each field is narrowed to 32 bits; entry 2 starts at 18 + 48 = 66, and its offset field
        // is at 66 + 16 = 82.
        const uint64_t values[6] = {e.stride, e.stepFunction, e.stepRate, e.format, e.offset, e.bufferIndex};
        for (unsigned v = 0; v < 6; ++v)
            Write<uint32_t>(p + kStageEntries + 24 * i + 4 * v, uint32_t(values[v]));
    }
    Write<uint32_t>(p + kIndexType, uint32_t(stage.indexType));
    Write<uint32_t>(p + kIndexBufferIndex, uint32_t(stage.indexBufferIndex));
    unsigned size[3];
    key.GetThreadGroupSize(size);
    // The reflected group size multiplied out, e.g. 8 × 8 × 1 gives 64; without a shader it is 0.
    Write<uint32_t>(p + kMaxThreads, size[0] * size[1] * size[2]);

    std::vector<Constant> table;
    uint32_t offset = 0;
    // Constants get packed offsets in reflection order, the first at 0 and each next one after the
    // previous type's SizeOfType; with no shader or no spec-constant data the table stays empty.
    if (shader != nullptr && shader->GetSpecConstantDataSize() != 0)
        for (const auto& constant : shader->GetReflection().specConstants)
        {
            const uint32_t type = MetalDataType(constant.type);
            table.push_back({constant.id, type, offset});
            offset += uint32_t(SizeOfType(type));
        }
    AppendConstants(blob, kComputeConstantsOffset, key.GetSpecConstantData(), table, key.GetSpecConstantsHash(), 0);
    return blob;
}

CMetalComputePipelineTask* CMetalComputePipelineCache::CreatePipeline(Vodir3DWarmerObject& object)
{
    MTLAutoreleasePool pool;
    const NData data = object.GetState(kTag);
    Constants constants;
    if (!ReadBlob(data.GetData(), data.GetSize(), kComputeSize, kComputeConstantsOffset, constants))
        return nullptr;
    const uint8_t* p = data.GetData();

    CMetalShader* kernel = nullptr;
    // The first dependency that is a CMetalShader, tried in the order compute, hull, geometry,
    // vertex, becomes the kernel; with none there is no pipeline.
    for (Vodir3D::ShaderType stage : {Vodir3D::ShaderType::Compute, Vodir3D::ShaderType::Hull,
                                      Vodir3D::ShaderType::Geometry, Vodir3D::ShaderType::Vertex})
        if ((kernel = dynamic_cast<CMetalShader*>(object.GetShaderDependency(int32_t(stage)))) != nullptr)
            break;
    if (kernel == nullptr)
        return nullptr;
    MTLFunctionConstantValues values;
    // Each value is read from the packed data at the offset BuildBlob gave it.
    for (const Constant& constant : constants.table)
        values.setConstantValue(constants.data.data() + constant.offset, MTLDataType(constant.type), constant.index);
    // The values are passed only when constants.present is set.
    CMetalFutureShader* future = kernel->GetFutureShader(constants.hash, constants.present ? &values : nullptr);

    MTLComputePipelineDescriptor d;
    d.threadGroupSizeIsMultipleOfThreadExecutionWidth = p[kMultipleOfWidth] != 0;
    // The thread limit is applied only on devices reporting that feature.
    if (mDevice.HasMetalFeature(CMetalDevice::kFeatureMaxTotalThreadsPerThreadgroup))
        d.maxTotalThreadsPerThreadgroup = Read<uint32_t>(p + kMaxThreads);
    MTLStageInputOutputDescriptor stage = MTLStageInputOutputDescriptor::stageInputOutputDescriptor();
    // Reads the entries back as BuildBlob wrote them: stride, step function and step rate go to
    // the layout; format, offset and buffer index go to the attribute of the same index.
    for (unsigned i = 0; i < 31; ++i)
    {
        const uint8_t* e = p + kStageEntries + 24 * i;
        stage.layouts[i].stride = Read<uint32_t>(e);
        stage.layouts[i].stepFunction = MTLStepFunction(Read<uint32_t>(e + 4));
        stage.layouts[i].stepRate = Read<uint32_t>(e + 8);
        stage.attributes[i].format = MTLVertexFormat(Read<uint32_t>(e + 12));
        stage.attributes[i].offset = Read<uint32_t>(e + 16);
        stage.attributes[i].bufferIndex = Read<uint32_t>(e + 20);
    }
    stage.indexType = MTLIndexType(Read<uint32_t>(p + kIndexType));
    stage.indexBufferIndex = Read<uint32_t>(p + kIndexBufferIndex);
    d.stageInputDescriptor = stage;

    // The config decides whether the task's work goes to the device's background queue.
    const bool async = mDevice.GetConfig().Get<K3DConfig::Mtl::AsyncPipelineStateCreation>();
    auto* pipeline = new CMetalComputePipelineTask(mDevice, this, object.GetID(), d, future, async);
    pipeline->EnsureCompleted();
    return pipeline;
}
