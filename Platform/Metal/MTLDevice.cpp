/*
 * Implements the headless device. Process-wide settings sit behind one mutex: the test controls
 * write them, and system-device creation, default-library and compile calls read them. Each device
 * keeps a command log and validation messages under its own mutex, which the test controls drain.
 * AppendLog either streams a one-line text form of each record to the file named by
 * VODIR_METAL_COMMAND_LOG or keeps the record in memory. TakeRecord and GiveBack recycle record
 * allocations through a bounded pool. Each device method checks its handle first, so a null device
 * yields null objects, zero, false or empty results.
 */
#include "MTLGPU.h"
#include "MTLInternal.h"
#include "MTLLibrary.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

using namespace MetalStandIn;

namespace
{
// A function-local static, so it is built on first use whatever the static initialisation order.
// It also guards gSystemDevice, which both MTLCreateSystemDefaultDevice and the device destructor
// touch under it.
std::mutex& SettingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold SettingsMutex while reading or writing this; CurrentSettings is the locked way
// to read it.
Settings& MutableSettings()
{
    static Settings settings;
    return settings;
}

// The live system device, if any (not owned).
DeviceImpl* gSystemDevice = nullptr;

// A null `error` is allowed: the caller then learns of the failure only from the null result.
void Fail(MTLError* error, NSInteger code, const std::string& domain, const std::string& message)
{
    if (error)
        *error = MTLError{code, domain, message};
}

// MTLPixelFormatInvalid passes because it means the attachment is unused; any other format must be
// in the pixel-format table.
bool KnownOrInvalid(MTLPixelFormat format)
{
    return format == MTLPixelFormatInvalid || MTLGetPixelFormatInfo(format);
}
} // namespace

namespace MetalStandIn
{
// Read by GetLiveBufferCount and GetLiveTextureCount. gKeepCommandLog starts true and Reset sets
// it back to true; when it is false and no log file is set, AppendLog drops records.
std::atomic<int64_t> gLiveBuffers{0};
std::atomic<int64_t> gLiveTextures{0};
std::atomic<bool> gKeepCommandLog{true};

// Returns a copy, so the caller gets one consistent snapshot without holding the lock afterwards.
Settings CurrentSettings()
{
    std::lock_guard lock(SettingsMutex());
    return MutableSettings();
}

TextureImpl* CreateTexture(DeviceImpl& device, const MTLTextureDescriptor& d, BufferImpl* buffer, NSUInteger offset,
                           NSUInteger bytesPerRow);
LibraryImpl* CreateLibrary(DeviceImpl& device, std::vector<FunctionDeclaration> functions);

// Shares mMutex with the command log; TakeValidation drains these messages in the order they were
// added.
void DeviceImpl::Validation(std::string message)
{
    std::lock_guard lock(mMutex);
    mValidation.push_back(std::move(message));
}

namespace
{
// The program's command log: the file named by VODIR_METAL_COMMAND_LOG, one line per command; null when unset.
std::ofstream* CommandLogFile()
{
    // The lambda runs once, on the first call, which makes this initialisation thread-safe. An
    // unset or empty variable gives null, so every later AppendLog keeps records in memory
    // instead. `trunc` empties any earlier file.
    static std::ofstream* file = [] {
        const char* path = std::getenv("VODIR_METAL_COMMAND_LOG");
        return path != nullptr && *path != 0 ? new std::ofstream(path, std::ios::trunc) : nullptr;
    }();
    return file;
}

const char* KindName(MTLCommandKind kind)
{
    // The order must match MTLCommandKind's enumerators: for example, DispatchThreadgroups is
    // enumerator 7 and prints "dispatch".
    static const char* const kNames[] = {"pass", "draw", "draw-indexed", "draw-indirect", "draw-indexed-indirect",
                                         "draw-patches", "draw-indexed-patches", "dispatch", "dispatch-indirect",
                                         "dispatch-threads", "copy-buffer", "copy-buffer-to-texture",
                                         "copy-texture-to-buffer", "copy-texture", "fill-buffer", "mipmaps",
                                         "update-fence", "wait-fence"};
    const size_t index = size_t(kind);
    // A kind beyond the table prints "?" instead of reading past the array.
    return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "?";
}

std::string FunctionName(const MTLStrong<MTLFunction>& function)
{
    // A null handle, or one whose implementation is null, prints "-".
    const auto* impl = function ? function.get().get() : nullptr;
    return impl != nullptr ? impl->mName : std::string("-");
}

void WriteRecord(std::ostream& out, const MTLCommandRecord& r)
{
    // A draw line looks like `cb=3 draw encoder="Main" pipeline="Sprite" vs=spriteVS fs=spriteFS
    // vertices=6 indices=0 instances=1 vertex-buffers=2 textures=1 vc1=1,2 t0=256x128`.
    out << "cb=" << r.commandBufferIndex << ' ' << KindName(r.kind) << " encoder=\"" << r.encoderLabel << '"';
    if (r.kind == MTLCommandKind::RenderPass)
        out << " targets=" << r.targets.size();
    // `pipelineState` is a bare pointer to an Object-derived implementation or null. The
    // dynamic_cast matches render pipelines only, so dispatches and blits print no pipeline
    // fields.
    if (const auto* pipeline = dynamic_cast<const RenderPipelineStateImpl*>(static_cast<const Object*>(r.pipelineState)))
        out << " pipeline=\"" << pipeline->mDescriptor.label << "\" vs=" << FunctionName(pipeline->mDescriptor.vertexFunction)
            << " fs=" << FunctionName(pipeline->mDescriptor.fragmentFunction);
    // Relies on the enum order: Draw through DrawIndexedPatches are the six contiguous draw kinds,
    // so passes, dispatches and blits skip this block.
    if (r.kind >= MTLCommandKind::Draw && r.kind <= MTLCommandKind::DrawIndexedPatches)
    {
        out << " vertices=" << r.vertexCount << " indices=" << r.indexCount << " instances=" << r.instanceCount
            << " vertex-buffers=" << r.vertex.buffers.size() << " textures=" << r.fragment.textures.size();
        // Small blocks of vertex constants given inline (at most eight float4 registers), as floats.
        for (const auto& [index, binding] : r.vertex.buffers)
            if (binding.object == nullptr && !binding.bytes.empty() && binding.bytes.size() <= 128)
            {
                out << " vc" << index << '=';
                // Each whole 4-byte group prints as one float, and a tail shorter than 4 bytes is
                // dropped. For example, 8 bytes holding 1.0f and 2.0f at index 1 print " vc1=1,2".
                for (size_t at = 0; at + 4 <= binding.bytes.size(); at += 4)
                {
                    // memcpy rather than a pointer cast, because the byte vector gives no float
                    // alignment guarantee.
                    float value;
                    std::memcpy(&value, binding.bytes.data() + at, 4);
                    out << (at != 0 ? "," : "") << value;
                }
            }
    }
    // The fragment textures' sizes tell which content a draw shows.
    for (const auto& [index, binding] : r.fragment.textures)
        if (const auto* texture = dynamic_cast<const TextureImpl*>(static_cast<const Object*>(binding.object)))
            out << ' ' << 't' << index << '=' << texture->mWidth << 'x' << texture->mHeight;
    // No flush here; AppendLog flushes only at render passes.
    out << '\n';
}

// Records kept for the test controls at most; the oldest half goes when the log is full.
constexpr size_t kKeptRecords = size_t(1) << 20;
// Records pooled for reuse at most: a few frames' draws.
constexpr size_t kPooledRecords = 8192;
} // namespace

// Checks the log file and the keep flag before locking, so a dropped record costs no lock. When
// the record is kept, it is moved out of, and the caller's object is left moved-from. When it is
// written to the file, it is left unchanged.
void DeviceImpl::AppendLog(MTLCommandRecord& record)
{
    std::ofstream* file = CommandLogFile();
    if (file == nullptr && !gKeepCommandLog.load(std::memory_order_relaxed))
        return;
    // mMutex orders this device's appends against TakeLog and Validation.
    std::lock_guard lock(mMutex);
    if (file != nullptr)
    {
        // A program's run writes its commands out instead of keeping them.
        WriteRecord(*file, record);
        // Flushing at each pass start means the file holds everything up to the latest pass. Lines
        // after it may still sit in the stream buffer.
        if (record.kind == MTLCommandKind::RenderPass)
            file->flush();
        return;
    }
    // At 1048576 records the front half is erased, leaving 524288 plus the new record, which is
    // 524289.
    if (mLog.size() >= kKeptRecords)
        mLog.erase(mLog.begin(), mLog.begin() + std::ptrdiff_t(kKeptRecords / 2));
    mLog.push_back(std::move(record));
}

// True exactly when AppendLog would store a record in mLog rather than write it to the file or
// drop it.
bool DeviceImpl::KeepsRecords() const
{
    return CommandLogFile() == nullptr && gKeepCommandLog.load(std::memory_order_relaxed);
}

// The caller owns the returned pointer until it passes it to GiveBack. A pooled record comes back
// with the field values and vector capacity of its last use, so the caller must set every field it
// relies on.
MTLCommandRecord* DeviceImpl::TakeRecord()
{
    {
        std::lock_guard lock(mPoolMutex);
        if (!mPool.empty())
        {
            MTLCommandRecord* record = mPool.back().release();
            mPool.pop_back();
            return record;
        }
    }
    // The pool lock was released above, so a fresh allocation happens outside mPoolMutex.
    return new MTLCommandRecord;
}

// Takes ownership of every pointer in `records`. mPoolMutex is separate from mMutex, so recycling
// does not contend with logging.
void DeviceImpl::GiveBack(std::vector<MTLCommandRecord*>& records)
{
    if (records.empty())
        return;
    std::lock_guard lock(mPoolMutex);
    for (MTLCommandRecord* record : records)
        if (mPool.size() < kPooledRecords)
            mPool.emplace_back(record);
        else
            delete record;
    // Clearing the vector leaves the caller holding no pointers it could give back twice.
    records.clear();
}

std::vector<MTLCommandRecord> DeviceImpl::TakeLog()
{
    std::lock_guard lock(mMutex);
    // std::exchange hands back the whole log and leaves it empty, so the next call returns only
    // newer records.
    return std::exchange(mLog, {});
}

std::vector<std::string> DeviceImpl::TakeValidation()
{
    std::lock_guard lock(mMutex);
    return std::exchange(mValidation, {});
}

DeviceImpl::~DeviceImpl()
{
    // Clearing the pointer under the same mutex that MTLCreateSystemDefaultDevice holds keeps the
    // two from interleaving, so that function never reuses a device past this point.
    std::lock_guard lock(SettingsMutex());
    if (gSystemDevice == this)
        gSystemDevice = nullptr;
}
} // namespace MetalStandIn

MTLDevice MTLCreateSystemDefaultDevice()
{
    std::lock_guard lock(SettingsMutex());
    Settings& settings = MutableSettings();
    // Zero remaining requests refuses every call. A negative count never reaches zero through the
    // decrement below, so it means no limit. For example, a count of 2 lets two calls succeed and
    // makes the third return null.
    if (settings.systemDeviceRequestsLeft == 0)
        return {};
    // Reuses the live device when it can still be retained. Otherwise a new one is made, but only
    // while systemDeviceAvailable is set.
    if (!(gSystemDevice && gSystemDevice->TryRetain()))
    {
        if (!settings.systemDeviceAvailable)
            return {};
        gSystemDevice = new DeviceImpl(settings.device);
    }
    // The count drops both when the device is reused and when it is newly made.
    if (settings.systemDeviceRequestsLeft > 0)
        settings.systemDeviceRequestsLeft--;
    return MTLDevice(gSystemDevice);
}

uint32_t MTLSystemOSVersion()
{
    return CurrentSettings().osVersion;
}

std::string MTLDevice::name() const
{
    return mImpl ? mImpl->mSettings.name : std::string();
}

bool MTLDevice::supportsFeatureSet(MTLFeatureSet featureSet) const
{
    // Feature set n is supported when bit n of featureSets is set; for example, 0b101 supports
    // sets 0 and 2. Sets of 32 or more are reported as unsupported.
    return mImpl && featureSet < 32 && (mImpl->mSettings.featureSets >> featureSet & 1);
}

bool MTLDevice::supportsTextureSampleCount(NSUInteger sampleCount) const
{
    // Any live device supports one sample. Other counts are read from the bit of the same number
    // in sampleCounts: bit 4 set means 4 samples are supported.
    return mImpl && (sampleCount == 1 || (sampleCount < 32 && (mImpl->mSettings.sampleCounts >> sampleCount & 1)));
}

bool MTLDevice::areRasterOrderGroupsSupported() const
{
    return mImpl && mImpl->mSettings.rasterOrderGroups;
}

NSUInteger MTLDevice::minimumLinearTextureAlignmentForPixelFormat(MTLPixelFormat format) const
{
    // The alignment does not depend on the format, but a format missing from the table gets 0.
    return mImpl && MTLGetPixelFormatInfo(format) ? mImpl->mSettings.linearTextureAlignment : 0;
}

uint64_t MTLDevice::recommendedMaxWorkingSetSize() const
{
    return mImpl ? mImpl->mSettings.recommendedMaxWorkingSetSize : 0;
}

bool MTLDevice::areProgrammableSamplePositionsSupported() const
{
    return mImpl && mImpl->mSettings.programmableSamplePositions;
}

NSUInteger MTLDevice::readWriteTextureSupport() const
{
    return mImpl ? mImpl->mSettings.readWriteTextureSupport : 0;
}

NSUInteger MTLDevice::maxBufferLength() const
{
    return mImpl ? mImpl->mSettings.maxBufferLength : 0;
}

NSUInteger MTLDevice::maxThreadgroupMemoryLength() const
{
    return mImpl ? mImpl->mSettings.maxThreadgroupMemoryLength : 0;
}

MTLSize MTLDevice::maxThreadsPerThreadgroup() const
{
    return mImpl ? mImpl->mSettings.maxThreadsPerThreadgroup : MTLSize();
}

NSUInteger MTLDevice::argumentBuffersSupport() const
{
    return mImpl ? mImpl->mSettings.argumentBuffersSupport : 0;
}

NSUInteger MTLDevice::maxArgumentBufferSamplerCount() const
{
    return mImpl ? mImpl->mSettings.maxArgumentBufferSamplerCount : 0;
}

MTLCommandQueue MTLDevice::newCommandQueue() const
{
    // Without an explicit maximum, a queue allows 64 buffers that are not yet complete.
    return newCommandQueueWithMaxCommandBufferCount(64);
}

MTLCommandQueue MTLDevice::newCommandQueueWithMaxCommandBufferCount(NSUInteger count) const
{
    if (!mImpl)
        return {};
    // Zero is rejected, leaving a validation message and returning a null queue.
    if (count == 0)
    {
        mImpl->Validation("newCommandQueueWithMaxCommandBufferCount: count 0");
        return {};
    }
    auto* queue = new CommandQueueImpl;
    queue->mDevice = mImpl;
    queue->mMaxBuffers = count;
    return MTLCommandQueue(queue);
}

MTLBuffer MTLDevice::newBufferWithLength(NSUInteger length, NSUInteger options) const
{
    return newBufferWithBytes(nullptr, length, options);
}

MTLBuffer MTLDevice::newBufferWithBytes(const void* bytes, NSUInteger length, NSUInteger options) const
{
    if (!mImpl)
        return {};
    // The 1 GiB cap (1073741824 bytes) is fixed here and does not read settings.maxBufferLength. A
    // length of 0 gives the message "newBuffer: length 0 outside 1 to 1 GiB".
    constexpr NSUInteger kMaxBufferLength = 1ull << 30;
    if (length == 0 || length > kMaxBufferLength)
    {
        mImpl->Validation("newBuffer: length " + std::to_string(length) + " outside 1 to 1 GiB");
        return {};
    }
    // Private storage only refuses initial bytes; newBufferWithLength passes null and succeeds.
    if (bytes && (options & MTLResourceStorageModeMask) == MTLResourceStorageModePrivate)
    {
        mImpl->Validation("newBufferWithBytes: private storage cannot take initial bytes");
        return {};
    }
    auto* buffer = new BufferImpl;
    buffer->mDevice = mImpl;
    buffer->mLength = length;
    buffer->mOptions = options;
    // The trailing `()` zero-fills the storage, so newBufferWithLength buffers start zeroed. When
    // `bytes` is given, it must point to at least `length` readable bytes.
    buffer->mBytes.reset(new uint8_t[length]());
    if (bytes)
        std::memcpy(buffer->mBytes.get(), bytes, length);
    return MTLBuffer(buffer);
}

MTLTexture MTLDevice::newTextureWithDescriptor(const MTLTextureDescriptor& descriptor) const
{
    return mImpl ? MTLTexture(CreateTexture(*mImpl, descriptor, nullptr, 0, 0)) : MTLTexture();
}

MTLSamplerState MTLDevice::newSamplerStateWithDescriptor(const MTLSamplerDescriptor& descriptor) const
{
    if (!mImpl)
        return {};
    // Maximum anisotropy must lie in 1 to 16; 0 and 17 both fail with a validation message.
    if (descriptor.maxAnisotropy == 0 || descriptor.maxAnisotropy > 16)
    {
        mImpl->Validation("newSamplerStateWithDescriptor: maximum anisotropy outside 1 to 16");
        return {};
    }
    auto* sampler = new SamplerStateImpl;
    sampler->mDevice = mImpl;
    sampler->mDescriptor = descriptor;
    sampler->mLabel = descriptor.label;
    return MTLSamplerState(sampler);
}

MTLDepthStencilState MTLDevice::newDepthStencilStateWithDescriptor(const MTLDepthStencilDescriptor& descriptor) const
{
    if (!mImpl)
        return {};
    auto* state = new DepthStencilStateImpl;
    state->mDevice = mImpl;
    state->mDescriptor = descriptor;
    state->mLabel = descriptor.label;
    return MTLDepthStencilState(state);
}

MTLRenderPipelineState MTLDevice::newRenderPipelineStateWithDescriptor(const MTLRenderPipelineDescriptor& d,
                                                                       MTLError* error) const
{
    if (!mImpl)
        return {};
    // The first problem found wins. Fragment functions are optional. Sample count 0 is refused on
    // its own test because supportsTextureSampleCount(0) would pass if bit 0 of sampleCounts were
    // set.
    std::string problem;
    MTLFunction vertex = d.vertexFunction, fragment = d.fragmentFunction;
    if (!vertex)
        problem = "no vertex function";
    else if (vertex.functionType() != MTLFunctionTypeVertex)
        problem = "vertex function " + vertex.name() + " is not a vertex function";
    else if (fragment && fragment.functionType() != MTLFunctionTypeFragment)
        problem = "fragment function " + fragment.name() + " is not a fragment function";
    else if (d.sampleCount == 0 || !supportsTextureSampleCount(d.sampleCount))
        problem = "sample count " + std::to_string(d.sampleCount) + " not supported";
    else if (!KnownOrInvalid(d.depthAttachmentPixelFormat) || !KnownOrInvalid(d.stencilAttachmentPixelFormat))
        problem = "unknown depth or stencil pixel format";
    // Colour attachments are checked only while no earlier problem is recorded, so the message
    // names the first bad format.
    for (const MTLRenderPipelineColorAttachmentDescriptor& attachment : d.colorAttachments)
        if (problem.empty() && !KnownOrInvalid(attachment.pixelFormat))
            problem = "unknown colour pixel format " + std::to_string(attachment.pixelFormat);
    if (!problem.empty())
    {
        Fail(error, 1, "MTLRenderPipelineErrorDomain", "render pipeline: " + problem);
        return {};
    }
    // Success resets `error`, so an error left from an earlier call does not remain.
    if (error)
        *error = MTLError();
    auto* state = new RenderPipelineStateImpl;
    state->mDevice = mImpl;
    state->mDescriptor = d;
    state->mLabel = d.label;
    return MTLRenderPipelineState(state);
}

// The options and reflection arguments are ignored; only the kernel function is checked.
MTLComputePipelineState MTLDevice::newComputePipelineStateWithDescriptor(const MTLComputePipelineDescriptor& d,
                                                                         NSUInteger, void*, MTLError* error) const
{
    if (!mImpl)
        return {};
    MTLFunction kernel = d.computeFunction;
    if (!kernel || kernel.functionType() != MTLFunctionTypeKernel)
    {
        Fail(error, 1, "MTLComputePipelineErrorDomain", "compute pipeline: no kernel function");
        return {};
    }
    if (error)
        *error = MTLError();
    auto* state = new ComputePipelineStateImpl;
    state->mDevice = mImpl;
    state->mDescriptor = d;
    state->mLabel = d.label;
    return MTLComputePipelineState(state);
}

MTLFence MTLDevice::newFence() const
{
    if (!mImpl)
        return {};
    auto* fence = new FenceImpl;
    fence->mDevice = mImpl;
    return MTLFence(fence);
}

MTLLibrary MTLDevice::newDefaultLibrary() const
{
    if (!mImpl)
        return {};
    std::vector<FunctionDeclaration> functions = CurrentSettings().defaultLibrary;
    // An empty default-library setting gives a null library rather than an empty one.
    return functions.empty() ? MTLLibrary() : MTLLibrary(CreateLibrary(*mImpl, std::move(functions)));
}

MTLLibrary MTLDevice::newLibraryWithFile(const std::string& path, MTLError* error) const
{
    if (!mImpl)
        return {};
    // Library manifests are limited to 1 MiB (1048576 bytes).
    constexpr std::streamoff kMaxManifest = 1 << 20;
    std::ifstream file(path, std::ios::binary);
    std::string text;
    if (file)
    {
        file.seekg(0, std::ios::end);
        std::streamoff size = file.tellg();
        // A negative tellg result, which marks a failed seek, is reported with the same
        // unsupported error as an oversized file.
        if (size < 0 || size > kMaxManifest)
        {
            Fail(error, MTLLibraryErrorUnsupported, "MTLLibraryErrorDomain", "library file too large: " + path);
            return {};
        }
        text.resize(size_t(size));
        file.seekg(0);
        file.read(text.data(), size);
    }
    // This catches both a file that would not open and a short read, and reports each as not
    // found.
    if (!file)
    {
        Fail(error, MTLLibraryErrorFileNotFound, "MTLLibraryErrorDomain", "cannot read library file " + path);
        return {};
    }
    std::vector<FunctionDeclaration> functions;
    std::string problem;
    if (!ParseLibraryManifest(text, functions, problem))
    {
        Fail(error, MTLLibraryErrorUnsupported, "MTLLibraryErrorDomain", "bad library file " + path + ": " + problem);
        return {};
    }
    if (error)
        *error = MTLError();
    return MTLLibrary(CreateLibrary(*mImpl, std::move(functions)));
}

MTLLibrary MTLDevice::newLibraryWithSource(const std::string& source, const MTLCompileOptions&, MTLError* error) const
{
    if (!mImpl)
        return {};
    // One snapshot supplies both markers, so a concurrent SetCompileMarkers cannot mix old and new
    // markers.
    Settings settings = CurrentSettings();
    // An empty marker disables its check. The error marker anywhere in the source fails the
    // compile with a null library.
    if (!settings.errorMarker.empty() && source.find(settings.errorMarker) != std::string::npos)
    {
        Fail(error, MTLLibraryErrorCompileFailure, "MTLLibraryErrorDomain",
             "Compilation failed: error marker " + settings.errorMarker);
        return {};
    }
    // On a warning, the library is still returned while `error` carries
    // MTLLibraryErrorCompileWarning. Callers must therefore judge success by the returned library,
    // not by the error being set.
    if (!settings.warningMarker.empty() && source.find(settings.warningMarker) != std::string::npos)
        Fail(error, MTLLibraryErrorCompileWarning, "MTLLibraryErrorDomain",
             "Compilation succeeded with warning marker " + settings.warningMarker);
    else if (error)
        *error = MTLError();
    return MTLLibrary(CreateLibrary(*mImpl, ScanShaderSource(source)));
}

void MTLTestControls::Reset()
{
    std::lock_guard lock(SettingsMutex());
    // Restores every setting to its default. Devices already made and the live system device stay
    // as they are.
    MutableSettings() = Settings();
    gKeepCommandLog = true;
}

void MTLTestControls::SetCommandLogKept(bool kept)
{
    // An atomic store with no settings lock; the next AppendLog sees it.
    gKeepCommandLog = kept;
}

void MTLTestControls::SetDeviceSettings(const MTLDeviceSettings& settings)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().device = settings;
}

MTLDeviceSettings MTLTestControls::GetDeviceSettings()
{
    return CurrentSettings().device;
}

void MTLTestControls::SetSystemDeviceAvailable(bool available)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().systemDeviceAvailable = available;
}

void MTLTestControls::SetSystemDeviceRequestsLeft(int count)
{
    std::lock_guard lock(SettingsMutex());
    // 0 refuses system-device requests, a positive count allows that many more, and a negative
    // count allows any number.
    MutableSettings().systemDeviceRequestsLeft = count;
}

void MTLTestControls::SetOSVersion(uint32_t encodedVersion)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().osVersion = encodedVersion;
}

void MTLTestControls::SetCompileMarkers(const std::string& errorMarker, const std::string& warningMarker)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().errorMarker = errorMarker;
    MutableSettings().warningMarker = warningMarker;
}

void MTLTestControls::SetDefaultLibraryFunctions(const std::vector<FunctionDeclaration>& functions)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().defaultLibrary = functions;
}

void MTLTestControls::SetNextDrawableAvailable(bool available)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().nextDrawableAvailable = available;
}

void MTLTestControls::SetVisibilitySamplesPerDraw(uint64_t samples)
{
    std::lock_guard lock(SettingsMutex());
    MutableSettings().visibilitySamplesPerDraw = samples;
}

int64_t MTLTestControls::GetLiveBufferCount()
{
    return gLiveBuffers.load();
}

int64_t MTLTestControls::GetLiveTextureCount()
{
    return gLiveTextures.load();
}

void MTLTestControls::PauseGPU()
{
    // These forward to the single shared GPU worker. WaitUntilGPUIdle returns at once while the
    // worker is paused.
    GPU::Get().Pause();
}

void MTLTestControls::ResumeGPU()
{
    GPU::Get().Resume();
}

void MTLTestControls::WaitUntilGPUIdle()
{
    GPU::Get().WaitIdle();
}

std::vector<MTLCommandRecord> MTLTestControls::TakeCommandLog(MTLDevice device)
{
    // A null device gives an empty log.
    return device ? device.get()->TakeLog() : std::vector<MTLCommandRecord>();
}

std::vector<std::string> MTLTestControls::TakeValidationMessages(MTLDevice device)
{
    return device ? device.get()->TakeValidation() : std::vector<std::string>();
}
