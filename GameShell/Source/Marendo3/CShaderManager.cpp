/*
 * Loads compiled shader effects into D3DX buffers from a fixed set of folders held by one
 * process-wide instance. SetShaderUpdateFolders must run first: until it sets mFoldersSet,
 * HasShader and HandleMissingShader return false. HasShader looks in the data root and then the
 * install folder. HandleMissingShader also looks in the preferences folder, whose files are
 * accepted only when a detached Ed25519 signature verifies against the key read from the main
 * bundle. When the effect is nowhere and the network is up, it reports the effect to the update
 * service. File names are the effect name plus the stored extension.
 */
#include "Marendo3/CShaderManager.h"

#include "Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h"
#include "Game/CVodirGame.h"
#include "Game/CVodirGameProperties.h"
#include "Network/CClientHTTP.h"
#include "Network/CInternetUtilities.h"
#include "Network/CVodirURL.h"
#include "VFS/VFileHandle.h"

#include "NBundle.h"
#include "NFileHandle.h"

#include <cryptopp/xed25519.h>

#include <cstring>

namespace
{
// Sizes the buffer to the file and reads it whole; false on an open failure or a short read.
bool ReadHostFile(const NFile& file, TvnDirect3DXBuffer* buffer)
{
    // A non-zero status from Open means failure, and the buffer is left untouched.
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read) != 0)
        return false;
    const uint64_t size = handle.GetSize();
    // The buffer is resized before the read, so it already has the new size even when the read
    // then fails.
    if (!buffer->SetBufferSize(size_t(size)))
        return false;
    uint64_t numRead = 0;
    // An empty file skips Read and counts as success with an empty buffer; otherwise the whole
    // size is read from offset 0.
    const NStatus status = size == 0 ? 0 : handle.Read(size, buffer->GetBufferPointer(), numRead, 0, kNPositionFromStart);
    handle.Close();
    return status == 0 && numRead == size;
}

// Same steps as ReadHostFile but through the virtual file system, for files under the install
// folder.
bool ReadInstallFile(const VFile& file, TvnDirect3DXBuffer* buffer)
{
    VFileHandle handle;
    if (file.OpenHandle(handle, NFilePermission::Read, false, false) != 0)
        return false;
    const uint64_t size = handle.GetSize();
    if (!buffer->SetBufferSize(size_t(size)))
        return false;
    uint64_t numRead = 0;
    const NStatus status = size == 0 ? 0 : handle.Read(size, buffer->GetBufferPointer(), numRead, 0, kNPositionFromStart);
    return status == 0 && numRead == size;
}
} // namespace

// Created on the first call and shared for the rest of the process; the private constructor leaves
// this as the only way to get an instance.
CShaderManager& CShaderManager::Get()
{
    static CShaderManager manager;
    return manager;
}

// If the bundle has no key resource, mUpdateKey keeps its previous value, which is empty after
// construction or ResetForTesting, so every signed update then fails verification.
void CShaderManager::SetShaderUpdateFolders(const NString& extension, const NFile& preferencesFolder,
                                            const NFile& dataRootFolder, const VFile& installFolder)
{
    mExtension = extension;
    mPreferencesFolder = preferencesFolder;
    mDataRootFolder = dataRootFolder;
    mInstallFolder = installFolder;
    const NFile key = NBundle::GetMain().GetResources().GetChild(kUpdateKeyName);
    if (key.Exists())
        mUpdateKey = key.GetData();
    mFoldersSet = true;
}

void CShaderManager::SetNetworkCheck(std::function<bool()> check)
{
    // An empty function restores the default check through CInternetUtilities.
    mNetworkCheck = std::move(check);
}

// mHasUpdatedShaderCache and mReportAllowed are not touched here.
void CShaderManager::ResetForTesting()
{
    mExtension = NString();
    mPreferencesFolder = NFile();
    mDataRootFolder = NFile();
    mInstallFolder = VFile();
    mFoldersSet = false;
    mUpdateKey = NData();
    mNetworkCheck = nullptr;
}

NString CShaderManager::FileName(const char* name) const
{
    // A null name gives just the extension; for example "water" with extension ".bin" gives
    // "water.bin".
    return NString(name != nullptr ? name : "") + mExtension;
}

bool CShaderManager::VerifySignature(const NData& data, const NData& signature, const NData& publicKey)
{
    // Wrong lengths are rejected before Crypto++ sees the buffers: the key must be 32 bytes and
    // the signature 64.
    if (publicKey.GetSize() != CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH ||
        signature.GetSize() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH)
        return false;
    try
    {
        CryptoPP::ed25519Verifier verifier(publicKey.GetData());
        // An empty NData may have no usable data pointer, so a one-byte static supplies a valid
        // address; the length passed is still zero.
        static const uint8_t kEmpty = 0;
        const uint8_t* bytes = data.IsEmpty() ? &kEmpty : data.GetData();
        return verifier.VerifyMessage(bytes, data.GetSize(), signature.GetData(), signature.GetSize());
    }
    catch (const CryptoPP::Exception&)
    {
        // Any Crypto++ exception, such as one raised for a malformed key, counts as a failed
        // check.
        return false;
    }
}

// An effect of the update folder was downloaded: it is used only with a valid signature by the bundle's key.
bool CShaderManager::ReadSignedUpdate(const NFile& file, TvnDirect3DXBuffer* buffer) const
{
    NStatus status = 0;
    // The whole file is read into memory before verification, so the signature covers exactly the
    // bytes copied into the buffer below.
    const NData data = file.GetData(&status);
    if (status != 0)
        return false;
    // The signature sits in the same folder under the effect's file name plus kSignatureSuffix,
    // for example water.bin and water.bin.sig.
    const NFile signature = file.GetParent().GetChild(file.GetName() + kSignatureSuffix);
    // A missing signature file or a failed check rejects the effect before the buffer is resized.
    if (!signature.Exists() || !VerifySignature(data, signature.GetData(), mUpdateKey))
        return false;
    if (!buffer->SetBufferSize(data.GetSize()))
        return false;
    // The copy is skipped for zero bytes because an empty NData's pointer may not be usable.
    if (data.GetSize() != 0)
        std::memcpy(buffer->GetBufferPointer(), data.GetData(), data.GetSize());
    return true;
}

bool CShaderManager::HasShader(const char* name, TvnDirect3DXBuffer* buffer)
{
    // Only the unsigned folders are searched here. The data root wins over the install folder, and
    // a data-root file that exists but fails to read returns false without trying the install
    // folder.
    if (name == nullptr || buffer == nullptr || !mFoldersSet)
        return false;
    const NString fileName = FileName(name);
    const NFile dataRoot = mDataRootFolder.GetChild(fileName);
    if (mDataRootFolder.IsValid() && dataRoot.Exists())
        return ReadHostFile(dataRoot, buffer);
    if (mInstallFolder.IsValid())
    {
        const VFile install = mInstallFolder.GetChild(fileName);
        if (install.Exists())
            return ReadInstallFile(install, buffer);
    }
    return false;
}

// Search order is the data root, then the install folder, then the preferences folder. *buffer
// must be non-null. A null name is accepted when sourceText is given, and the file name is then
// only the extension.
bool CShaderManager::HandleMissingShader(const char* name, const char* sourceText, TvnDirect3DXBuffer** buffer)
{
    if (buffer == nullptr)
        return false;
    if ((name == nullptr && sourceText == nullptr) || !mFoldersSet || *buffer == nullptr)
        return false;
    const NString fileName = FileName(name);
    // The install lookup is done up front because its result both picks the branch below and
    // drives the final read.
    const VFile install = mInstallFolder.IsValid() ? mInstallFolder.GetChild(fileName) : VFile();
    const bool inInstall = install.IsValid() && install.Exists();
    NFile chosen;
    bool update = false;
    // Only one branch runs. The empty install branch leaves chosen invalid, so the install read
    // after the chain is the one that fills the buffer.
    if (mDataRootFolder.IsValid() && mDataRootFolder.GetChild(fileName).Exists())
        chosen = mDataRootFolder.GetChild(fileName);
    else if (inInstall)
    {
    }
    else if (mPreferencesFolder.IsValid() && mPreferencesFolder.GetChild(fileName).Exists())
    {
        chosen = mPreferencesFolder.GetChild(fileName);
        // Marks the file for signature checking instead of a plain read.
        update = true;
    }
    else
    {
        // The injected check, when set, replaces the system's network query entirely.
        const bool online = mNetworkCheck ? mNetworkCheck()
                                          : CInternetUtilities::IsNetworkAvailable(CInternetUtilities::kNetworkTypeInternet);
        // The report is sent synchronously, before this method returns false.
        if (online && mReportAllowed)
            ReportMissing(name, sourceText);
    }
    if (chosen.IsValid() && chosen.Exists())
        return update ? ReadSignedUpdate(chosen, *buffer) : ReadHostFile(chosen, *buffer);
    if (inInstall)
        return ReadInstallFile(install, *buffer);
    return false;
}

// Posts the effect name as a header and the source text as the body to the URL from
// GetShaderUpdateURL, waits for completion, and does nothing with the outcome.
void CShaderManager::ReportMissing(const char* name, const char* sourceText) const
{
    const NString url = GetShaderUpdateURL(name);
    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create(NString());
    if (!client)
        return;
    client->SetRedirectLimit(5);
    client->SetTimeoutSeconds(4, kHTTPTimeoutResolve, kHTTPTimeoutEnd);
    client->SetHeader("Content-Type", "text/plain;charset=utf-8");
    if (name != nullptr)
        client->SetHeader("ShaderName", name);
    if (sourceText != nullptr)
        client->SetMessageBodyBuffer(NData(std::strlen(sourceText), sourceText));
    MsgHTTPComplete complete;
    client->GetURLSync(url, nullptr, &complete, kHTTPMethodPOST, nullptr);
}

// Builds the URL from the game's update base URL with the path shaders/ and then the name. A
// non-empty registry value AutoUpdateHostNameShaders replaces only the host name. With no game
// object the result is empty.
NString CShaderManager::GetShaderUpdateURL(const char* name)
{
    CVodirGame* game = CVodirGame::Get();
    if (game == nullptr)
        return NString();
    CVodirURL url = game->GetUpdateURLBase(0);
    url.AppendPath("shaders/");
    if (name != nullptr)
        url.AppendPath(name);
    if (CVodirGameProperties* properties = CVodirGameProperties::Get())
    {
        const NString host = properties->GetRegistryString("AutoUpdateHostNameShaders");
        if (!host.IsEmpty())
            url.SetHostName(host);
    }
    return url.GetAsString();
}
