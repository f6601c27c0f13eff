/*
 * Declares, with C linkage, the shell folder and file-operation calls, which take folder ids in
 * two forms: CSIDL integers for the SHGetFolderPath family and a KNOWNFOLDERID GUID for
 * SHGetKnownFolderPath. A SHFILEOPSTRUCT record carries one FO_ operation plus FOF_ flags, and its
 * 56-byte size is asserted for both character forms. ITEMIDLIST, IShellFolder and the browse
 * records stay incomplete, so item-id lists and folder objects can only be passed as pointers. It
 * also completes the HDROP__ type that shellapi.h leaves incomplete.
 */
#pragma once

// Shell folder queries, shell directory and file operations, drag-and-drop and metafile stubs.

#include "windef.h"
#include "winerror.h"
#include "guiddef.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_COMMON_DOCUMENTS 0x002E
// Bit 15 lies clear of every folder id defined here, all of which are below 0x30. OR-ing it in, as
// in CSIDL_APPDATA | CSIDL_FLAG_CREATE = 0x801A, therefore leaves the id recoverable from the low
// bits.
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// These are sequential operation codes, not bits: wFunc holds exactly one of them, and OR-ing two
// would yield a different code (FO_MOVE | FO_COPY is 3, FO_DELETE).
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

// These are single bits that combine; for example, FOF_SILENT | FOF_NOCONFIRMATION is 0x14. They
// land in the WORD-sized fFlags, so any flag added must stay below 0x10000.
#define FOF_SILENT 0x0004
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_NOERRORUI 0x0400

namespace Brixwin
{
using FILEOP_FLAGS = WORD;

struct SHFILEOPSTRUCTW
{
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom;
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTW = SHFILEOPSTRUCTW*;
// 56 = hwnd (8) + wFunc (4) + padding (4) + pFrom and pTo (16) + fFlags (2) + padding (2) + the
// 4-byte BOOL + hNameMappings (8) + the title pointer (8).
static_assert(sizeof(SHFILEOPSTRUCTW) == 56);

struct SHFILEOPSTRUCTA
{
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom;
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTA = SHFILEOPSTRUCTA*;
// Only the string pointer type differs from the wide record, so the narrow one asserts the same 56
// bytes.
static_assert(sizeof(SHFILEOPSTRUCTA) == 56);

struct ITEMIDLIST; // never produced by the emulation
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
struct IShellFolder; // never produced by the emulation
struct IBindCtx;
struct SHFILEINFOW;
// The single int gives the struct a definition and a nonzero size. Any code that touches it sees
// only that member.
struct HDROP__
{
    int unused;
};
typedef HDROP__* HDROP;
DECLARE_HANDLE(HMETAFILE);
using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;
} // namespace Brixwin

using namespace Brixwin;

DEFINE_GUID(FOLDERID_RoamingAppData, 0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D);

extern "C" {
// Only FOLDERID_RoamingAppData is known: its folder in memory from CoTaskMemAlloc (free it with
// CoTaskMemFree). Anything else gives E_INVALIDARG and a null path.
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, PWSTR* ppszPath);
// No length travels with pszPath, so the size of the caller's buffer is an agreement the signature
// does not express.
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
HRESULT WINAPI SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);
BOOL WINAPI SHGetSpecialFolderPathA(HWND hwnd, LPSTR pszPath, int csidl, BOOL fCreate);
BOOL WINAPI GetUserProfileDirectoryW(HANDLE hToken, LPWSTR lpProfileDir, LPDWORD lpcchSize);
BOOL WINAPI GetUserProfileDirectoryA(HANDLE hToken, LPSTR lpProfileDir, LPDWORD lpcchSize);

int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR pszPath, const SECURITY_ATTRIBUTES* psa);
int WINAPI SHCreateDirectoryExA(HWND hwnd, LPCSTR pszPath, const SECURITY_ATTRIBUTES* psa);
int WINAPI SHCreateDirectory(HWND hwnd, LPCWSTR pszPath);
int WINAPI SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);
int WINAPI SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp);

// Stubs. The two producers clear their output pointer and answer E_NOTIMPL: nothing is produced.
HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
HRESULT WINAPI SHGetDesktopFolder(IShellFolder** ppshf);
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath);
HRESULT WINAPI SHParseDisplayName(LPCWSTR pszName, IBindCtx* pbc, PIDLIST_ABSOLUTE* ppidl, ULONG sfgaoIn,
                                  ULONG* psfgaoOut);
DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                                UINT uFlags);
// The count cch travels with the buffer here, unlike the folder-path calls above.
UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
UINT WINAPI DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
BOOL WINAPI DeleteMetaFile(HMETAFILE hmf);
BOOL WINAPI PlayMetaFile(HDC hdc, HMETAFILE hmf);
HMETAFILE WINAPI GetMetaFileW(LPCWSTR lpName);
HMETAFILE WINAPI GetMetaFileA(LPCSTR lpName);
}

// The folder browser shows nothing here; its record is only passed through.
struct BROWSEINFOA;
struct BROWSEINFOW;
extern "C" {
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(BROWSEINFOA* lpbi);
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(BROWSEINFOW* lpbi);
}
