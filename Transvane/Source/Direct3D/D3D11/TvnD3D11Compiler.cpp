// The shader-compiler entry points: compiled code passes through; source is answered with a pre-built shader
// from the bundle's "VodirShaders" folder, named by the call's arguments.
#include <d3dcompiler.h>
#include <windows.h>

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"
#include "Files/CVodirBundle.h"
#include "NDataDigest.h"
#include "NFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Pre-built shaders are looked up only in this folder of the bundle, never beside the source file.
const char* const vodirShaderDirectory = "VodirShaders";
// Text of the error blob for each failed call. A successful call also gets an error blob, holding
// only the terminator.
constexpr const char* kNoReplacement = "No binary shader replacement found! Shader compilation will fail.\n";

// "_Name=Definition" for each macro up to the one without a name; a quoted definition loses its quotes.
std::string DefinesText(const D3D_SHADER_MACRO* defines)
{
    std::string text;
    // The loop stops at a null array or at the first macro whose Name is null. For example,
    // {"A","1"}, {"B",null}, {null} gives "_A=1_B".
    for (; defines != nullptr && defines->Name != nullptr; ++defines)
    {
        text += '_';
        text += defines->Name;
        if (defines->Definition == nullptr)
            continue;
        std::string definition = defines->Definition;
        // A definition opening with a quote loses its first and last character; a lone quote has no pair and stays.
        if (definition.size() >= 2 && definition.front() == '"')
            definition = definition.substr(1, definition.size() - 2);
        text += '=';
        text += definition;
    }
    return text;
}

// The key names a file in one folder: no separators, no parent steps.
bool IsSafeKey(const std::string& key)
{
    // The search set is built with an explicit length of 3, so the NUL is one of the characters
    // searched for; a plain literal would end before it.
    return !key.empty() && key.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           key.find("..") == std::string::npos;
}

HRESULT MakeBlob(const void* data, size_t size, ID3DBlob** out)
{
    // The copy runs only after the blob was made. A zero size skips memcpy, so data may then be
    // null.
    const HRESULT result = D3DCreateBlob(size, out);
    if (SUCCEEDED(result) && size > 0)
        std::memcpy((*out)->GetBufferPointer(), data, size);
    return result;
}

// The whole of a non-empty file of the shader folder as a blob.
HRESULT LoadPrebuilt(const NFile& folder, const std::string& name, ID3DBlob** out)
{
    // A missing entry, a non-file, a read error or an empty file each give E_FAIL, and D3DCompile
    // then tries the next extension.
    const NFile file = folder.GetChild(NString(name));
    if (!file.IsFile())
        return E_FAIL;
    NStatus status = kNoErr;
    const NData data = file.GetData(&status);
    if (status != kNoErr || data.GetSize() == 0)
        return E_FAIL;
    return MakeBlob(data.GetData(), data.GetSize(), out);
}
} // namespace

extern "C" HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude*, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT, UINT, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs)
{
    HRESULT result = E_FAIL;
    if (pSrcData != nullptr && pTarget != nullptr && ppCode != nullptr)
    {
        // The first word is copied out rather than read through a cast, so source data of any
        // alignment can be read. Input shorter than four bytes is never treated as binary.
        uint32_t firstWord = 0;
        if (SrcDataSize >= sizeof(firstWord))
            std::memcpy(&firstWord, pSrcData, sizeof(firstWord));
        if (SrcDataSize >= sizeof(firstWord) && TvnShaderIsBinaryShader(firstWord))
        {
            // Binary input is copied whole into a new blob. The defines, entry point and source
            // name play no part.
            result = MakeBlob(pSrcData, SrcDataSize, ppCode);
        }
        else if (pEntrypoint != nullptr)
        {
            std::string key;
            if (pSourceName != nullptr)
                key = std::string(pSourceName) + "_";
            // For example, source "water.hlsl", entry "main" and target "ps_5_0" give
            // "water.hlsl_main_ps_5_0", and the CRC's decimal digits follow the target with no
            // separator.
            key += std::string(pEntrypoint) + "_" + pTarget;
            const std::string defines = DefinesText(pDefines);
            key += std::to_string(NDataDigest::GetCRC32(defines.data(), defines.size()));
            // A key that fails the check leaves result at E_FAIL, so no file is opened.
            if (IsSafeKey(key))
            {
                const NFile folder = CVodirBundle(NFile()).GetResource(vodirShaderDirectory, "");
                result = LoadPrebuilt(folder, key + ".Tvn10", ppCode);
                if (FAILED(result))
                    result = LoadPrebuilt(folder, key + ".dxbc", ppCode);
            }
        }
    }

    // On any failure, including a failed blob allocation, the caller gets a null code pointer
    // rather than an unset one.
    if (FAILED(result) && ppCode != nullptr)
        *ppCode = nullptr;
    if (ppErrorMsgs != nullptr)
    {
        const char* text = FAILED(result) ? kNoReplacement : "";
        // The length counts the terminator, so the blob holds a C string.
        if (FAILED(MakeBlob(text, std::strlen(text) + 1, ppErrorMsgs)))
            *ppErrorMsgs = nullptr;
    }
    return result;
}

extern "C" HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude*,
                                             LPCSTR pEntrypoint, LPCSTR pTarget, UINT, UINT, ID3DBlob** ppCode,
                                             ID3DBlob** ppErrorMsgs)
{
    // These early returns leave both out-pointers unwritten.
    if (pFileName == nullptr)
        return E_FAIL;
    const HANDLE file = CreateFileW(pFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;

    HRESULT result = E_FAIL;
    LARGE_INTEGER size{};
    // Empty files and files of 4 GiB or more are refused, since ReadFile takes a DWORD length.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG(1) << 32))
    {
        std::vector<uint8_t> buffer(size_t(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), DWORD(buffer.size()), &read, nullptr))
        {
            // Plain Win32 error codes are positive when cast to HRESULT, so they end up as E_FAIL.
            // Only values with the high bit set pass through as they are.
            const HRESULT error = HRESULT(GetLastError());
            result = error < 0 ? error : E_FAIL;
        }
        else if (read == buffer.size())
        {
            char name[260];
            // 65001 is the UTF-8 code page. A path whose UTF-8 form, with its terminator, needs
            // more than 260 bytes fails to convert, and the call returns E_FAIL.
            if (WideCharToMultiByte(65001, 0, pFileName, -1, name, sizeof(name), nullptr, nullptr) > 0)
            {
                // Only the text after the last backslash names the shader, so the key does not
                // depend on the directory. Forward slashes are not split on; they stay in the name
                // and IsSafeKey then refuses the key.
                const char* slash = std::strrchr(name, '\\');
                const char* sourceName = slash != nullptr ? slash + 1 : name;
                result = D3DCompile(buffer.data(), buffer.size(), sourceName, pDefines, nullptr, pEntrypoint,
                                    pTarget, 0, 0, ppCode, ppErrorMsgs);
            }
        }
    }
    // The handle is closed on every path after a successful open.
    CloseHandle(file);
    return result;
}
