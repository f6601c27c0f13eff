#pragma once

// MTLLibrary and MTLFunction. `newLibraryWithSource:options:error:` "compiles" Metal source by finding the functions
// declared `vertex`, `fragment` or `kernel`; a source holding the compile-error marker of the test controls fails
// with MTLLibraryErrorCompileFailure (no library), one holding the warning marker succeeds with an error of code
// MTLLibraryErrorCompileWarning. `newLibraryWithFile:error:` reads a precompiled library, which here is a manifest:
// one kernel name per line ('#' starts a comment). `newFunctionWithName:constantValues:error:` is
// `newFunctionWithName(name, values, &error)`.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

#include <string>
#include <vector>

struct MTLCompileOptions
{
    bool fastMathEnabled = true;
};

// Function-constant values (a value type): `setConstantValue:type:atIndex:` and `setConstantValue:type:withName:`.
class MTLFunctionConstantValues
{
  public:
    struct Entry
    {
        NSUInteger index = 0;
        std::string name; // empty when set by index
        MTLDataType type = MTLDataTypeNone;
        std::vector<uint8_t> bytes;
    };

    void setConstantValue(const void* value, MTLDataType type, NSUInteger index);
    void setConstantValue(const void* value, MTLDataType type, const std::string& name);
    void reset() { mEntries.clear(); }
    const std::vector<Entry>& entries() const { return mEntries; }

    // Bytes of one value of `type` (0 for a type the stand-in does not size).
    static size_t SizeOfDataType(MTLDataType type);

  private:
    std::vector<Entry> mEntries;
};

class MTLFunction : public MTLHandle<MTLFunction, MetalStandIn::FunctionImpl>
{
  public:
    using MTLHandle::MTLHandle;

    std::string name() const;
    MTLFunctionType functionType() const;
    MTLDevice device() const;
    // The constant values the function was specialised with (test inspection).
    MTLFunctionConstantValues constantValues() const;
};

class MTLLibrary : public MTLHandle<MTLLibrary, MetalStandIn::LibraryImpl>
{
  public:
    using MTLHandle::MTLHandle;

    std::vector<std::string> functionNames() const;
    MTLDevice device() const;
    MTLFunction newFunctionWithName(const std::string& name) const;
    MTLFunction newFunctionWithName(const std::string& name, const MTLFunctionConstantValues& values,
                                    MTLError* error) const;
};

namespace MetalStandIn
{
struct FunctionDeclaration
{
    std::string name;
    MTLFunctionType type;
};

// The functions a Metal source declares, in source order; comments and string literals are skipped.
std::vector<FunctionDeclaration> ScanShaderSource(const std::string& source);

// The kernel names of a precompiled-library manifest; false (with `error`) for a malformed one.
bool ParseLibraryManifest(const std::string& text, std::vector<FunctionDeclaration>& functions, std::string& error);
} // namespace MetalStandIn
