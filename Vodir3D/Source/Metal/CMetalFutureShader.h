#pragma once

#include "MTLLibrary.h"
#include "NMutex.h"
#include "NString.h"
#include "Threads/CBackgroundTaskBase.h"

#include <optional>
#include <set>
#include <string>

class CMetalDevice;
class CMetalFutureShader;
class CMetalShader;

// A pipeline being built from a shader's future; told when the shader goes away.
class IMetalShaderDependant
{
  public:
    virtual ~IMetalShaderDependant() = default;
    virtual void NotifyFutureShaderDestruction(CMetalFutureShader* shader, bool hasId) = 0;
};

// The background task that builds a shader's Metal library and function: a base future compiles the source (or
// opens the precompiled or default library); a specialised one reuses its base's library and specialises the
// function with constant values. Without `async` nothing runs until a thread completes or waits for it.
class CMetalFutureShader : public CBackgroundTaskBase
{
  public:
    // Library sources of a shader.
    enum LibrarySource : uint32_t
    {
        kLibraryFromSource = 0,
        kLibraryFromFile = 1,
        kLibraryDefault = 2,
    };

    CMetalFutureShader(CMetalDevice& device, CMetalShader& shader, std::string&& source, std::string entryPoint,
                       NString name, std::string checksum, bool async, bool fastMath);
    CMetalFutureShader(CMetalFutureShader& base, const MTLFunctionConstantValues& values, bool async);
    ~CMetalFutureShader() override;

    void AddDependantPipelineState(IMetalShaderDependant* state);
    void RemoveDependantPipelineState(IMetalShaderDependant* state);
    void NotifyDependenciesOfDestruction(bool hasId);

    // Valid once the task is complete.
    MTLLibrary GetMTLLibrary() const { return mLibrary; }
    MTLFunction GetMTLFunction() const { return mFunction; }
    const std::string& GetEntryPoint() const { return mEntryPoint; }
    CMetalShader& GetShader() const { return mShader; }

  protected:
    void Execute() override;

  private:
    MTLStrong<MTLLibrary> CompileMTLLibrary();
    void CompileMTLFunction();

    NMutex mMutex{3000};
    CMetalDevice& mDevice;
    MTLStrong<MTLLibrary> mLibrary;
    MTLStrong<MTLFunction> mFunction;
    CMetalShader& mShader;
    std::string mSource;
    std::string mEntryPoint;
    NString mName;
    std::string mChecksum;
    bool mFastMath;
    bool mAsync;
    std::set<IMetalShaderDependant*> mDependants;
    CMetalFutureShader* mBase = nullptr;
    std::optional<MTLFunctionConstantValues> mConstantValues;
};
