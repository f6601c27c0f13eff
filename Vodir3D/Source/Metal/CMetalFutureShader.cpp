/*
 * Builds a shader's Metal library and function as a background task. A base future gets its
 * library from the shader's chosen source: the device's default library, the bundled library file,
 * or a compile of its own source. A specialised future lists its base as a prerequisite, reuses
 * the base's library and specialises the function with constant values. Once the function is made
 * or has failed, the result goes to the profiler and the compilation listener, and the source text
 * is freed. Pipelines built from the future register as dependants under a mutex and are told when
 * it is destroyed.
 */
#include "Metal/CMetalFutureShader.h"
#include "Device/Vodir3DProfiler.h"

#include "Core/Vodir3DHints.h"
#include "Files/VodirResource.h"
#include "Metal/CMetalDevice.h"
#include "Metal/CMetalShader.h"
#include "MTLDevice.h"

namespace
{
// Names the translators store may carry a 36-character suffix the library does not.
constexpr size_t kEntrySuffixLength = 36;
// CompileMTLLibrary logs any error except one with this code; the library it returns is kept
// either way.
constexpr NSInteger kCompileWarning = 4;
} // namespace

// The source is moved in and kept only until Execute has passed it to the listener.
CMetalFutureShader::CMetalFutureShader(CMetalDevice& device, CMetalShader& shader, std::string&& source,
                                       std::string entryPoint, NString name, std::string checksum, bool async,
                                       bool fastMath)
    : mDevice(device), mShader(shader), mSource(std::move(source)), mEntryPoint(std::move(entryPoint)),
      mName(std::move(name)), mChecksum(std::move(checksum)), mFastMath(fastMath), mAsync(async)
{
    // Runs on the device's background queue when async, otherwise with no queue; a base future has
    // no prerequisites.
    Initialise(async ? device.GetBackgroundWorkQueue() : nullptr, nullptr, 0);
    if (async)
        CompleteImmediately();
}

// A specialised future copies the base's entry point, name, checksum and fast-math setting but has
// no source of its own; Execute takes its library from the base.
CMetalFutureShader::CMetalFutureShader(CMetalFutureShader& base, const MTLFunctionConstantValues& values, bool async)
    : mDevice(base.mDevice), mShader(base.mShader), mEntryPoint(base.mEntryPoint), mName(base.mName),
      mChecksum(base.mChecksum), mFastMath(base.mFastMath), mAsync(async), mBase(&base), mConstantValues(values)
{
    // The base is a prerequisite, so the base's Execute has set mLibrary before this future's
    // Execute reads it through mBase.
    CBackgroundTaskBase* prerequisites[1] = {&base};
    Initialise(async ? mDevice.GetBackgroundWorkQueue() : nullptr, prerequisites, 1);
    if (!async)
        CompleteImmediately();
}

CMetalFutureShader::~CMetalFutureShader()
{
    // A queued task must not run on a half-destroyed object.
    if (mAsync)
        CompleteImmediately();
}

void CMetalFutureShader::AddDependantPipelineState(IMetalShaderDependant* state)
{
    // Pipelines on other threads add and remove themselves, so the set is only touched under
    // mMutex.
    StNMutex lock(mMutex);
    mDependants.insert(state);
}

void CMetalFutureShader::RemoveDependantPipelineState(IMetalShaderDependant* state)
{
    StNMutex lock(mMutex);
    mDependants.erase(state);
}

// hasId is passed to each dependant unchanged.
void CMetalFutureShader::NotifyDependenciesOfDestruction(bool hasId)
{
    StNMutex lock(mMutex);
    // A dependant may remove itself while told.
    const std::set<IMetalShaderDependant*> dependants = mDependants;
    for (IMetalShaderDependant* dependant : dependants)
        dependant->NotifyFutureShaderDestruction(this, hasId);
}

MTLStrong<MTLLibrary> CMetalFutureShader::CompileMTLLibrary()
{
    MTLCompileOptions options;
    // Fast math is on only when the shader asks for it and the hint does not turn it off.
    options.fastMathEnabled = mFastMath && !Vodir3DHints::GetMetalDisableFastMathForShaderCompilation();
    MTLError error;
    auto library = MTLStrong<MTLLibrary>::Adopt(mDevice.GetMTLDevice().newLibraryWithSource(mSource, options, &error));
    // Logs only: the library, null or not, is returned, and a null one makes CompileMTLFunction
    // leave the function null.
    if (error && error.code != kCompileWarning)
    {
        const std::string message = "METAL: Problem compiling shader. " + error.localizedDescription;
        Vodir3DShader::LogFailedCompile(mSource.c_str(), mName.GetUTF8(), message.c_str());
    }
    return library;
}

void CMetalFutureShader::CompileMTLFunction()
{
    // Without a library mFunction stays null, which Execute reports as a failed compile.
    if (mLibrary)
    {
        // A base future has no constants and specialises with an empty set.
        const MTLFunctionConstantValues values = mConstantValues ? *mConstantValues : MTLFunctionConstantValues();
        mFunction = MTLStrong<MTLFunction>::Adopt(mLibrary->newFunctionWithName(mEntryPoint, values, nullptr));
        // Retries without the suffix, e.g. a 41-character entry point is looked up again by its
        // first 5 characters; names of 36 characters or fewer get no retry.
        if (!mFunction && mEntryPoint.size() > kEntrySuffixLength)
            mFunction = MTLStrong<MTLFunction>::Adopt(mLibrary->newFunctionWithName(
                mEntryPoint.substr(0, mEntryPoint.size() - kEntrySuffixLength), values, nullptr));
    }
    // The constants are only needed to make the function, so they are dropped whether or not one
    // was made.
    mConstantValues.reset();
}

void CMetalFutureShader::Execute()
{
    switch (mShader.GetLibrarySource())
    {
    case kLibraryDefault:
        mLibrary = MTLStrong<MTLLibrary>::Adopt(mDevice.GetMTLDevice().newDefaultLibrary());
        break;
    case kLibraryFromFile:
        mLibrary = MTLStrong<MTLLibrary>::Adopt(
            mDevice.GetMTLDevice().newLibraryWithFile(VodirResource("vodir.metallib").GetPathUTF8(), nullptr));
        break;
    default:
        // A specialised future shares its base's library instead of compiling the source again; a
        // base future compiles mSource.
        mLibrary = mBase ? mBase->mLibrary : CompileMTLLibrary();
        break;
    }
    CompileMTLFunction();
    // Every function counts, specialised and library ones too; an entry point found nowhere is a failure.
    const bool made = bool(mFunction);
    if (Vodir3DProfiler* profiler = mDevice.GetProfiler())
        profiler->LogShaderCompilation(made);
    if (Vodir3DShaderCompilationListener* listener = mDevice.GetShaderCompilationListener())
        listener->ShaderCompiled(mShader, made, mName, mChecksum, mSource);
    // The source is freed only after the listener has been given it; clear alone keeps the
    // allocation, hence shrink_to_fit.
    mSource.clear();
    mSource.shrink_to_fit();
}
