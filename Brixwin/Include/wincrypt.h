/*
 * Declares the CryptoAPI surface: algorithm, parameter and flag constants, the blob and
 * certificate records with their Windows sizes pinned by static_assert, and the C-linkage entry
 * points. Providers, hashes and keys are all ULONG_PTR integers, so the compiler cannot tell an
 * HCRYPTPROV from an HCRYPTHASH, and passing the wrong kind still compiles. A digest needs a
 * provider first: CryptAcquireContext, then CryptCreateHash on that provider, CryptHashData any
 * number of times, CryptGetHashParam, and CryptDestroyHash and CryptReleaseContext at the end.
 */
#pragma once

// CryptoAPI: providers, message digests, random bytes and certificate contexts. Keys, encryption and
// signatures are not there: their functions fail.

#include "windef.h"
#include "winerror.h"

// 4 << 13 is 0x8000, the bit every CALG_ value below carries: CALG_MD5 0x8003 is ALG_CLASS_HASH |
// 3, so (id & ALG_CLASS_HASH) is nonzero for each of them.
#define ALG_CLASS_HASH (4 << 13)
#define CALG_MD2 0x00008001
#define CALG_MD4 0x00008002
#define CALG_MD5 0x00008003
#define CALG_SHA1 0x00008004
// CALG_SHA and CALG_SHA1 share 0x8004, so a switch cannot list both as case labels, and a value
// read back cannot say which name was used.
#define CALG_SHA 0x00008004
#define CALG_HMAC 0x00008009
#define CALG_SHA_256 0x0000800c
#define CALG_SHA_384 0x0000800d
#define CALG_SHA_512 0x0000800e

#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

#define PROV_RSA_FULL 1
#define PROV_RSA_AES 24
// CRYPT_VERIFYCONTEXT takes the top four bits and the others single low bits, so none overlap and
// any of them can be ORed into dwFlags.
#define CRYPT_VERIFYCONTEXT 0xF0000000
#define CRYPT_NEWKEYSET 0x00000008
#define CRYPT_DELETEKEYSET 0x00000010
#define CRYPT_MACHINE_KEYSET 0x00000020
#define CRYPT_SILENT 0x00000040

// The two encodings use different bits, so ORing both gives 0x00010001 for dwCertEncodingType.
#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

// 0x80090002 is above INT32_MAX, so the cast to the 32-bit HRESULT makes it negative, and hr < 0
// holds for each of these three codes.
#define NTE_BAD_HASH ((HRESULT)0x80090002)
#define NTE_BAD_ALGID ((HRESULT)0x80090008)
#define NTE_BAD_TYPE ((HRESULT)0x8009000A)

namespace Brixwin
{
using ALG_ID = UINT;
using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using HCERTSTORE = void*;

// cbData counts the bytes at pbData; on this host the 4-byte count is padded to 8 before the
// pointer, giving 16.
struct CRYPTOAPI_BLOB
{
    DWORD cbData;
    BYTE* pbData;
};
using CRYPT_INTEGER_BLOB = CRYPTOAPI_BLOB;
using CRYPT_OBJID_BLOB = CRYPTOAPI_BLOB;
using CERT_NAME_BLOB = CRYPTOAPI_BLOB;
using CRYPT_DATA_BLOB = CRYPTOAPI_BLOB;
static_assert(sizeof(CRYPTOAPI_BLOB) == 16);

struct CRYPT_ALGORITHM_IDENTIFIER
{
    LPSTR pszObjId;
    CRYPT_OBJID_BLOB Parameters;
};
static_assert(sizeof(CRYPT_ALGORITHM_IDENTIFIER) == 24);

// cUnusedBits after the pointer adds 4 bytes and 4 of tail padding: 4 + 4 + 8 + 4 + 4 = 24.
struct CRYPT_BIT_BLOB
{
    DWORD cbData;
    BYTE* pbData;
    DWORD cUnusedBits;
};
static_assert(sizeof(CRYPT_BIT_BLOB) == 24);

struct CERT_PUBLIC_KEY_INFO
{
    CRYPT_ALGORITHM_IDENTIFIER Algorithm;
    CRYPT_BIT_BLOB PublicKey;
};
static_assert(sizeof(CERT_PUBLIC_KEY_INFO) == 48);

// 8 for the OID pointer, 4 for fCritical, 4 padding, 16 for the blob: 32.
struct CERT_EXTENSION
{
    LPSTR pszObjId;
    BOOL fCritical;
    CRYPT_OBJID_BLOB Value;
};
using PCERT_EXTENSION = CERT_EXTENSION*;
static_assert(sizeof(CERT_EXTENSION) == 32);

// The two DWORDs each pad to 8, which with the nested records sums to 208: 8 + 16 + 24 + 16 + 8 +
// 8 + 16 + 48 + 24 + 24 + 8 + 8. rgExtension points to cExtension entries.
struct CERT_INFO
{
    DWORD dwVersion;
    CRYPT_INTEGER_BLOB SerialNumber;
    CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
    CERT_NAME_BLOB Issuer;
    FILETIME NotBefore;
    FILETIME NotAfter;
    CERT_NAME_BLOB Subject;
    CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
    CRYPT_BIT_BLOB IssuerUniqueId;
    CRYPT_BIT_BLOB SubjectUniqueId;
    DWORD cExtension;
    PCERT_EXTENSION rgExtension;
};
using PCERT_INFO = CERT_INFO*;
static_assert(sizeof(CERT_INFO) == 208);

// pbCertEncoded holds cbCertEncoded bytes of the encoded certificate and pCertInfo its parsed
// fields; both DWORDs pad to 8, so five 8-byte slots make 40.
struct CERT_CONTEXT
{
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    PCERT_INFO pCertInfo;
    HCERTSTORE hCertStore;
};
using PCERT_CONTEXT = CERT_CONTEXT*;
using PCCERT_CONTEXT = const CERT_CONTEXT*;
static_assert(sizeof(CERT_CONTEXT) == 40);
} // namespace Brixwin

using namespace Brixwin;

// C linkage keeps these names unmangled, so each A and W form needs its own name and none can be
// overloaded.
extern "C"
{
    // The same container name gives the same provider while one is alive.
    BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                                     DWORD dwFlags);
    BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider,
                                     DWORD dwProvType, DWORD dwFlags);
    BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
    // Bytes of the system's secure generator; FALSE when it cannot give them.
    BOOL WINAPI CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);

    BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash);
    BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
    // A null or short buffer gets the needed size in *pdwDataLen, ERROR_MORE_DATA and FALSE; reading
    // HP_HASHVAL finishes the digest and starts a new one.
    BOOL WINAPI CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);
    BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash);

    BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                             DWORD* pdwDataLen, DWORD dwBufLen);
    BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                             DWORD* pdwDataLen);
    BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey);
    BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey,
                               DWORD dwFlags, HCRYPTKEY* phKey);
    BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags, BYTE* pbData,
                               DWORD* pdwDataLen);
    BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey);
    BOOL WINAPI CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags,
                               BYTE* pbSignature, DWORD* pdwSigLen);
    BOOL WINAPI CryptVerifySignatureA(HCRYPTHASH hHash, const BYTE* pbSignature, DWORD dwSigLen, HCRYPTKEY hPubKey,
                                      LPCSTR szDescription, DWORD dwFlags);
}
