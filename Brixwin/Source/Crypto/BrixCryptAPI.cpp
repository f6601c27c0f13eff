// The CryptoAPI functions: providers, digests and random bytes. Keys, encryption and signatures fail.

#include "Crypto/CHCryptHash.h"
#include "Crypto/CHCryptProv.h"
#include "Text/BrixCodePage.h"

#include <wincrypt.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace
{
// Turns the integer handle back into the pointer form that CHObject::FromHandle takes.
template <class T>
T* FromCryptHandle(ULONG_PTR handle, HandleType type)
{
    return CHObject::FromHandle<T>(reinterpret_cast<const void*>(handle), type);
}

// Drops one reference of a live handle of that type.
BOOL ReleaseCryptHandle(ULONG_PTR handle, HandleType type)
{
    CHObject* object = FromCryptHandle<CHObject>(handle, type);
    // Fails without setting an error code.
    if (object == nullptr)
        return FALSE;
    object->Release();
    return TRUE;
}

// Writes a value of `needed` bytes when the buffer holds it; otherwise asks for the size.
bool FitsBuffer(BYTE* data, DWORD* length, DWORD needed)
{
    // A null length pointer fails without writing a size or an error code.
    if (length == nullptr)
        return false;
    // A size query or a buffer that is too small gets the needed size written back. Example: a
    // SHA-256 HP_HASHVAL request with *length 16 sets *length to 32 and gives ERROR_MORE_DATA.
    if (data == nullptr || *length < needed)
    {
        *length = needed;
        SetLastError(ERROR_MORE_DATA);
        return false;
    }
    *length = needed;
    return true;
}
} // namespace

extern "C"
{
    BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR, DWORD, DWORD)
    {
        // The provider type and flags are never looked at.
        if (phProv == nullptr)
            return FALSE;
        const NString name = szContainer != nullptr ? NString(szContainer) : NString();
        // A provider with the same container name is reused and retained. Two acquires for one
        // name give the same handle, and each CryptReleaseContext drops one reference.
        CHObject* provider = CHObject::FindAndRetainByName(kHandleTypeCryptProvider, name);
        if (provider == nullptr)
            provider = CHCryptProv::Create(name);
        *phProv = reinterpret_cast<HCRYPTPROV>(provider);
        return TRUE;
    }

    BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR, DWORD dwProvType, DWORD dwFlags)
    {
        std::u16string container;
        // The multibyte text is converted to UTF-16. container outlives the call below, so its
        // c_str stays valid for the whole call.
        if (szContainer != nullptr)
            container = NString(szContainer, std::strlen(szContainer), GetBrixMultiByteEncoding()).GetUTF16();
        return CryptAcquireContextW(phProv, szContainer != nullptr ? container.c_str() : nullptr, nullptr,
                                    dwProvType, dwFlags);
    }

    BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD)
    {
        return ReleaseCryptHandle(hProv, kHandleTypeCryptProvider);
    }

    BOOL WINAPI CryptGenRandom(HCRYPTPROV, DWORD dwLen, BYTE* pbBuffer)
    {
        // A request for zero bytes succeeds before the buffer is checked, so a null buffer is then
        // accepted.
        if (dwLen == 0)
            return TRUE;
        if (pbBuffer == nullptr)
            return FALSE;
        // The kernel may hand over fewer bytes than asked, or be interrupted: ask again for the rest.
        DWORD filled = 0;
        while (filled < dwLen)
        {
            const ssize_t got = getrandom(pbBuffer + filled, dwLen - filled, 0);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                return FALSE;
            }
            filled += DWORD(got);
        }
        return TRUE;
    }

    // The provider, key and flags are ignored. Only the algorithm id decides success.
    BOOL WINAPI CryptCreateHash(HCRYPTPROV, ALG_ID Algid, HCRYPTKEY, DWORD, HCRYPTHASH* phHash)
    {
        CHCryptHash* hash = CHCryptHash::Create(Algid);
        if (hash == nullptr)
        {
            SetLastError(DWORD(NTE_BAD_ALGID));
            return FALSE;
        }
        // The hash is made before the output pointer is checked, so it is released here. This
        // fails without setting an error code.
        if (phHash == nullptr)
        {
            hash->Release();
            return FALSE;
        }
        *phHash = reinterpret_cast<HCRYPTHASH>(hash);
        return TRUE;
    }

    BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD)
    {
        CHCryptHash* hash = FromCryptHandle<CHCryptHash>(hHash, kHandleTypeCryptHash);
        // Null data is accepted only with a length of zero.
        if (hash == nullptr || (pbData == nullptr && dwDataLen > 0))
            return FALSE;
        hash->AddData(pbData, dwDataLen);
        return TRUE;
    }

    BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD)
    {
        // A zero handle succeeds without touching the buffer or the length.
        if (hHash == 0)
            return TRUE;
        CHCryptHash* hash = FromCryptHandle<CHCryptHash>(hHash, kHandleTypeCryptHash);
        if (hash == nullptr)
            return FALSE;
        switch (dwParam)
        {
        case HP_ALGID:
        case HP_HASHSIZE: {
            // Both parameters are returned as one DWORD.
            if (!FitsBuffer(pbData, pdwDataLen, sizeof(DWORD)))
                return FALSE;
            const DWORD value = dwParam == HP_ALGID ? hash->GetAlgID() : hash->GetSize();
            std::memcpy(pbData, &value, sizeof(value));
            return TRUE;
        }
        case HP_HASHVAL:
            // A buffer too small leaves the digest unfinished, so the caller can ask again.
            if (!FitsBuffer(pbData, pdwDataLen, hash->GetSize()))
                return FALSE;
            hash->GetValue(pbData);
            return TRUE;
        default:
            // Any other parameter fails without setting an error code.
            return FALSE;
        }
    }

    BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash)
    {
        return ReleaseCryptHandle(hHash, kHandleTypeCryptHash);
    }

    // Each of the key, cipher and signature functions from here on fails at once with FALSE and
    // sets no error code.
    BOOL WINAPI CryptEncrypt(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*, DWORD)
    {
        return FALSE;
    }

    BOOL WINAPI CryptDecrypt(HCRYPTKEY, HCRYPTHASH, BOOL, DWORD, BYTE*, DWORD*)
    {
        return FALSE;
    }

    BOOL WINAPI CryptGenKey(HCRYPTPROV, ALG_ID, DWORD, HCRYPTKEY*)
    {
        return FALSE;
    }

    BOOL WINAPI CryptImportKey(HCRYPTPROV, const BYTE*, DWORD, HCRYPTKEY, DWORD, HCRYPTKEY*)
    {
        return FALSE;
    }

    BOOL WINAPI CryptExportKey(HCRYPTKEY, HCRYPTKEY, DWORD, DWORD, BYTE*, DWORD*)
    {
        return FALSE;
    }

    BOOL WINAPI CryptDestroyKey(HCRYPTKEY)
    {
        return FALSE;
    }

    BOOL WINAPI CryptSignHashA(HCRYPTHASH, DWORD, LPCSTR, DWORD, BYTE*, DWORD*)
    {
        return FALSE;
    }

    BOOL WINAPI CryptVerifySignatureA(HCRYPTHASH, const BYTE*, DWORD, HCRYPTKEY, LPCSTR, DWORD)
    {
        return FALSE;
    }
}
