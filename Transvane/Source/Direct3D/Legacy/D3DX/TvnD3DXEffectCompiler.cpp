/*
 * Implements a compiler object that runs effect source through MojoShader's preprocessor once, in
 * the constructor, and keeps the result until destruction. MojoShader's allocations go to malloc
 * and free. Its include requests go to the caller's ID3DXInclude through two callbacks that
 * receive that interface as the user pointer. Error lists and output text are copied into new
 * zero-terminated ID3DXBuffer objects made by TextBuffer.
 */
#include "TvnD3DXEffectCompiler.h"

#include "TvnDirect3DXBuffer.h"

#include <mojoshader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A zero or negative request still asks malloc for one byte, so bytes = 0 and bytes = -5 both call
// malloc(1) instead of malloc(0).
void* HeapAllocate(int bytes, void*)
{
    return std::malloc(size_t(bytes > 0 ? bytes : 1));
}

void HeapFree(void* memory, void*)
{
    std::free(memory);
}

// System includes map to D3DXINC_SYSTEM and every other kind maps to D3DXINC_LOCAL. Any result
// other than D3D_OK returns 0 and leaves data and bytes unwritten. user is never null here,
// because the constructor installs this callback only when an include handler exists.
int IncludeOpen(MOJOSHADER_includeType type, const char* name, const char* parent, const char** data,
                unsigned int* bytes, MOJOSHADER_malloc, MOJOSHADER_free, void* user)
{
    auto* include = static_cast<ID3DXInclude*>(user);
    LPCVOID opened = nullptr;
    UINT size = 0;
    const D3DXINCLUDE_TYPE d3dType = type == MOJOSHADER_INCLUDETYPE_SYSTEM ? D3DXINC_SYSTEM : D3DXINC_LOCAL;
    if (include->Open(d3dType, name, parent, &opened, &size) != D3D_OK)
        return 0;
    *data = static_cast<const char*>(opened);
    *bytes = size;
    return 1;
}

// Hands the data back to the Close of the same handler whose Open produced it.
void IncludeClose(const char* data, MOJOSHADER_malloc, MOJOSHADER_free, void* user)
{
    static_cast<ID3DXInclude*>(user)->Close(data);
}

// A new buffer holding the text and a terminating zero.
ID3DXBuffer* TextBuffer(const char* text, size_t length)
{
    // The buffer is length + 1 bytes. For "ab" with length 2, its three bytes are 'a', 'b' and 0.
    // The function returns null when the buffer cannot be made.
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(Transvane_D3DXCreateBuffer_9(DWORD(length + 1), &buffer)) || buffer == nullptr)
        return nullptr;
    std::memcpy(buffer->GetBufferPointer(), text, length);
    static_cast<char*>(buffer->GetBufferPointer())[length] = 0;
    return buffer;
}

} // namespace

TvnD3DXEffectCompiler::TvnD3DXEffectCompiler(const char* source, UINT length, const D3DXMACRO* defines,
                                             ID3DXInclude* include, ID3DXBuffer** parseErrors)
    : TvnD3DXBaseEffect(source, length, defines)
{
    // Every entry of the list reaches the preprocessor, repeated names included.
    std::vector<MOJOSHADER_preprocessorDefine> macros;
    // The list ends at the first entry whose Name is null, and a null Definition becomes an empty
    // string. For example, {"A", null}, {"B", "1"}, {null, null} gives A as "" and B as "1".
    for (const D3DXMACRO* m = defines; m != nullptr && m->Name != nullptr; ++m)
        macros.push_back({m->Name, m->Definition != nullptr ? m->Definition : ""});
    // A null source becomes an empty string of length 0. With no macros, the count passed is 0.
    mPreprocessed = MOJOSHADER_preprocess(GetNameHint().c_str(), source != nullptr ? source : "",
                                          source != nullptr ? length : 0,
                                          macros.data(), unsigned(macros.size()),
                                          include != nullptr ? IncludeOpen : nullptr,
                                          include != nullptr ? IncludeClose : nullptr, HeapAllocate, HeapFree,
                                          include);
    // Nothing is written to parseErrors when the caller did not ask for errors, when preprocessing
    // returned null, or when there are no errors.
    if (parseErrors == nullptr || mPreprocessed == nullptr || mPreprocessed->error_count <= 0)
        return;
    std::string text;
    for (int i = 0; i < mPreprocessed->error_count; ++i)
    {
        const MOJOSHADER_error& error = mPreprocessed->errors[i];
        char position[32];
        // Each error becomes one line. File "a.fx", position 12 and text "bad" give "a.fx:12 -
        // bad". A null filename gives ":12 - bad".
        std::snprintf(position, sizeof(position), ":%d - ", error.error_position);
        text += error.filename != nullptr ? error.filename : "";
        text += position;
        text += error.error != nullptr ? error.error : "";
        text += "\n";
    }
    *parseErrors = TextBuffer(text.data(), text.size());
}

TvnD3DXEffectCompiler::~TvnD3DXEffectCompiler()
{
    MOJOSHADER_freePreprocessData(mPreprocessed);
}

// Only IID_ID3DXBaseEffect and IID_IUnknown succeed, and *out is nulled first for every other id.
// One ID3DXEffectCompiler pointer serves both ids, because that interface derives from
// ID3DXBaseEffect and IUnknown.
HRESULT STDMETHODCALLTYPE TvnD3DXEffectCompiler::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (riid != IID_ID3DXBaseEffect && riid != IID_IUnknown)
        return E_NOINTERFACE;
    *out = static_cast<ID3DXEffectCompiler*>(this);
    ExternalAddRef();
    return S_OK;
}

// The flags are ignored. Even when *effect receives the preprocessed text, the call returns
// E_FAIL. Empty or missing output gives a one-byte buffer holding only the zero.
HRESULT STDMETHODCALLTYPE TvnD3DXEffectCompiler::CompileEffect(DWORD, LPD3DXBUFFER* effect, LPD3DXBUFFER* errors)
{
    if (effect == nullptr || mPreprocessed == nullptr)
        return D3DERR_INVALIDCALL;
    const size_t length = mPreprocessed->output != nullptr && mPreprocessed->output_len > 0
                              ? size_t(mPreprocessed->output_len)
                              : 0;
    *effect = TextBuffer(mPreprocessed->output != nullptr ? mPreprocessed->output : "", length);
    if (errors != nullptr)
        *errors = nullptr;
    return E_FAIL;
}

// All inputs are ignored. Only errors is written (set to null); the shader and constant-table
// outputs stay untouched.
HRESULT STDMETHODCALLTYPE TvnD3DXEffectCompiler::CompileShader(D3DXHANDLE, LPCSTR, DWORD, LPD3DXBUFFER*,
                                                               LPD3DXBUFFER* errors, LPD3DXCONSTANTTABLE*)
{
    if (errors != nullptr)
        *errors = nullptr;
    return D3DERR_INVALIDCALL;
}

// The flags are ignored, and the call returns D3D_OK even when preprocessing failed. That failure
// shows only through parseErrors or later, as D3DERR_INVALIDCALL from CompileEffect when the
// stored result is null.
extern "C" HRESULT WINAPI D3DXCreateEffectCompiler(LPCSTR source, UINT length, const D3DXMACRO* defines,
                                                   ID3DXInclude* include, DWORD, ID3DXEffectCompiler** compiler,
                                                   LPD3DXBUFFER* parseErrors)
{
    if (compiler == nullptr)
        return D3DERR_INVALIDCALL;
    if (parseErrors != nullptr)
        *parseErrors = nullptr;
    auto* created = new TvnD3DXEffectCompiler(source, length, defines, include, parseErrors);
    created->AddRef();
    *compiler = created;
    return D3D_OK;
}
