#pragma once

// The game's compiled shader effects: looked up in the data root, the install location and the shader
// update folder in the preferences; an effect missing everywhere is reported to the update service.

#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "VFS/VFile.h"

#include <functional>

class TvnDirect3DXBuffer;

class CShaderManager
{
  public:
    // Name of the bundle resource holding the Ed25519 public key that signs updated effects.
    static constexpr const char* kUpdateKeyName = "macshaders_ed25519.pub";
    // An updated effect's detached signature is the effect's file name with this suffix.
    static constexpr const char* kSignatureSuffix = ".sig";

    static CShaderManager& Get();

    // Stores the folders (the preferences folder is the shader update folder) and reads the update key.
    void SetShaderUpdateFolders(const NString& extension, const NFile& preferencesFolder, const NFile& dataRootFolder,
                                const VFile& installFolder);
    // The compiled effect from the data root or the install folder.
    bool HasShader(const char* name, TvnDirect3DXBuffer* buffer);
    // The full search, with a report to the update service when the effect is nowhere; true when filled.
    bool HandleMissingShader(const char* name, const char* sourceText, TvnDirect3DXBuffer** buffer);
    static NString GetShaderUpdateURL(const char* name);
    bool HasUpdatedShaderCache() const { return mHasUpdatedShaderCache; }

    // The key updated effects are checked with (32 bytes); set from the bundle by SetShaderUpdateFolders.
    void SetUpdateKey(const NData& key) { mUpdateKey = key; }
    // Whether the internet is reachable (default: the network utilities' answer).
    void SetNetworkCheck(std::function<bool()> check);
    // Forgets the folders, as at creation.
    void ResetForTesting();

    // True when `signature` is a valid Ed25519 signature of `data` by the 32-byte `publicKey`.
    static bool VerifySignature(const NData& data, const NData& signature, const NData& publicKey);

  private:
    CShaderManager() = default;
    NString FileName(const char* name) const;
    bool ReadSignedUpdate(const NFile& file, TvnDirect3DXBuffer* buffer) const;
    void ReportMissing(const char* name, const char* sourceText) const;

    NString mExtension;
    NFile mPreferencesFolder;
    NFile mDataRootFolder;
    VFile mInstallFolder;
    bool mHasUpdatedShaderCache = false;
    bool mReportAllowed = true;
    bool mFoldersSet = false;
    NData mUpdateKey;
    std::function<bool()> mNetworkCheck;
};
