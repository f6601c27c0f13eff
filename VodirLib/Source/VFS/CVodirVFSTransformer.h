#pragma once

#include "NString.h"
#include "VFS/VodirVFSTree.h"
#include "VFS/VodirVFSTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// The shared state of transformers: casing rule, extension pairs both ways, storage type.
struct CKVFSTransformerValue
{
    VSubpathSearchMethod searchMethod = kSubpathSearchUnset;
    std::unordered_map<NString, NString> virtualToHost; // key: game-side extension, lower case, with its dot
    std::unordered_map<NString, NString> hostToVirtual; // key: host-side extension, lower case
    KVFSType type = kVFSTypeFile;
    std::atomic<uint32_t> referenceCount{0};

    CKVFSTransformerValue() = default;
    CKVFSTransformerValue(const CKVFSTransformerValue& other)
        : searchMethod(other.searchMethod), virtualToHost(other.virtualToHost),
          hostToVirtual(other.hostToVirtual), type(other.type)
    {
    }
    CKVFSTransformerValue& operator=(const CKVFSTransformerValue&) = delete;
};

// How the part of a game path below a mapped folder becomes the part of a host path below the destination,
// and back. A small value: copies share one value, and a change makes a private copy first. Two transformers
// are equal only when they share a value, so separately built transformers with equal contents differ.
class CVodirVFSTransformer
{
  public:
    CVodirVFSTransformer() = default;
    CVodirVFSTransformer(const CVodirVFSTransformer& other);
    CVodirVFSTransformer(CVodirVFSTransformer&& other) noexcept;
    CVodirVFSTransformer& operator=(const CVodirVFSTransformer& other);
    CVodirVFSTransformer& operator=(CVodirVFSTransformer&& other) noexcept;
    virtual ~CVodirVFSTransformer();

    VSubpathSearchMethod GetSearchMethod() const { return GetValue().searchMethod; }
    void SetSearchMethod(VSubpathSearchMethod method);
    KVFSType GetType() const { return GetValue().type; }
    void SetType(KVFSType type);
    bool IsPacked() const { return GetType() == kVFSTypePacked; }
    bool IsRemoteResource() const { return GetType() == kVFSTypeRemote; }

    // Adds game-side to host-side extension pairs (".tga" -> ".png") in both directions.
    void SetExtensions(const std::unordered_map<NString, NString>& pairs);

    // Appends the host form of a game sub-path at `position` of `buffer` (cutting what follows) and returns
    // the new end. The text before `position` is the base host folder the "ignore" rule lists.
    size_t ApplyTransformation(const VodirVFS_SFile_t* node, const char* subPath, size_t length,
                               std::string& buffer, size_t position) const;
    // Appends the game form of a host sub-path: extensions remapped, nothing else.
    size_t ApplyTransformation(const VodirVFS_VFile_t* node, const char* subPath, size_t length,
                               std::string& buffer, size_t position) const;

    NString MakeSystemSubpath(const VodirVFS_SFile_t* node, const NString& subPath) const;
    NString MakeVirtualSubpath(const NString& name) const;

    // -1, 0 or 1 by the address of the shared value.
    int Compare(const CVodirVFSTransformer& other) const;
    bool operator==(const CVodirVFSTransformer& other) const { return Compare(other) == 0; }
    bool operator<(const CVodirVFSTransformer& other) const { return Compare(other) < 0; }

    static const CKVFSTransformerValue& GetNullValue();
    // The identity of the shared value, for hashing.
    const CKVFSTransformerValue* GetIdentity() const { return &GetValue(); }

    static size_t AppendLowerCase(const char* text, size_t length, std::string& buffer, size_t position);
    static size_t AppendCaseInsensitive(const char* text, size_t length, std::string& buffer,
                                        size_t position);
    // Replaces the one extension key that ends the text before `end`; returns the new end.
    static size_t RemapExtension(const std::unordered_map<NString, NString>& map, std::string& buffer,
                                 size_t end);

  private:
    size_t AppendChangedCase(const char* text, size_t length, std::string& buffer, size_t position) const;
    const CKVFSTransformerValue& GetValue() const { return mValue != nullptr ? *mValue : GetNullValue(); }
    CKVFSTransformerValue& MakePrivate();
    void Release();

    CKVFSTransformerValue* mValue = nullptr; // null: the shared null value
};

template <> struct std::hash<CVodirVFSTransformer>
{
    size_t operator()(const CVodirVFSTransformer& transformer) const noexcept
    {
        return std::hash<const CKVFSTransformerValue*>()(transformer.GetIdentity());
    }
};
