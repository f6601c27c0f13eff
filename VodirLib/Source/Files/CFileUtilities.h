/*
 * Declares a class of static host-file helpers covering path strings, folders, text and data
 * files, links and folder synchronisation; every member is static, so the class is never
 * instanced. The path helpers take a CFilePathStyle that chooses the separator, and any value
 * other than the three constants is treated as POSIX. The two synchronisation functions take an
 * IFileCollisionResolver, which decides for each entry what is copied, replaced or deleted.
 */
#pragma once

#include "NBundle.h"
#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "NStringEncoding.h"
#include "NanoTypes.h"

// Path separator conventions: 0 POSIX ("/"), 1 Windows ("\"), 2 classic (":"); any other value acts as 0.
using CFilePathStyle = int;
// The type is a plain int, so callers may pass values beyond these three named styles.
inline constexpr CFilePathStyle kFilePathStylePOSIX = 0;
inline constexpr CFilePathStyle kFilePathStyleWindows = 1;
inline constexpr CFilePathStyle kFilePathStyleClassic = 2;

// This is only a declaration: the synchronisation functions take the resolver by pointer, so this
// header does not need its complete type.
class IFileCollisionResolver;

// Host file and folder helpers shared across the framework.
class CFileUtilities
{
  public:
    // Path strings.
    static const NString& PathSeparatorStringForPathStyle(CFilePathStyle style);
    static void StripTrailingSeparator(NString& path, CFilePathStyle style);
    static void AddTrailingSeparator(NString& path, CFilePathStyle style);
    static bool GetFileNameFromPath(const NString& path, NString& name, CFilePathStyle style);
    static bool GetExtensionFromPath(const NString& path, NString& extension, CFilePathStyle style);

    // Folders.
    static NStatus CreateFullPath(NFile& folder);
    static NStatus CreateNewDirectoryFromPath(const NFile& base, const NString& path, NFile& result,
                                              bool* existed, CFilePathStyle style);
    static NFile GetApplicationSupportFolder();
    static NFile GetApplicationResourcesFolder();
    static void SetDataRoot(const NFile& folder);
    static NFile GetDataRoot();
    static NFile GetSandboxedSharedFolder();
    static NFile GetApplicationFile();
    static NFile GetProgramBinary();
    static NFile FindExecutable(const NFile& unused);
    static NFile GetBundleResource(const NString& name, const NString& type, const NString& subFolder);
    // A null bundle means the main bundle.
    static NString GetBundleInfoPListKeyValue(const NBundle* bundle, const NString& key);

    // Files.
    static NString ReadText(const NFile& file, NStringEncoding encoding);
    static NStatus WriteText(const NFile& file, const NString& text, NStringEncoding encoding);
    static NStatus ReadDataAndSignature(const NFile& file, NData& data, NData& signature,
                                        unsigned int signatureSize);
    // Raises the soft open-files limit to `limit`, within the hard limit; never lowers either.
    static NStatus SetNumMaxOpenFiles(unsigned int limit);
    static NStatus CreateLink(const NString& target, const NFile& link, NFileLink kind);
    static NStatus ResolveLink(NFile& file);
    static NString ReadLink(const NFile& file);
    static NStatus FSAsyncCopy(const NFile& source, const NFile& destination);

    // Synchronisation; a null resolver means IFileCollisionResolver::GetDefaultResolver().
    static NStatus SynchroniseWith(const NFile& a, const NFile& b, IFileCollisionResolver* resolver);
    static NStatus RecursiveSynchroniseWith(const NFile& a, const NFile& b, IFileCollisionResolver* resolver);
};
