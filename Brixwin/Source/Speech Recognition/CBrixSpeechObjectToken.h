/*
 * Declares the SAPI token classes that the speech layer serves: a token naming a category and a
 * token id, an enumerator over tokens, and a category that looks tokens up. The data-key
 * operations these classes do not serve come from one template base, which clears any output and
 * returns S_FALSE. Each constructor takes the first reference, so a new object starts owned by
 * whoever made it, and Create and EnumTokens pass that reference on. A token is set once through
 * SetId, after which GetId and GetData work; an enumerator is filled through PopulateTokenVector
 * and then read forward with Next.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <sapi.h>

#include "NString.h"

#include <vector>

// The data-key operations the speech token classes do not serve: S_FALSE and nothing done. An output is still
// cleared, so that a caller that only tests for success never reads what it did not set.
template <typename Interface> class CBrixSpeechDataKeyStubs : public Interface
{
  public:
    HRESULT STDMETHODCALLTYPE SetData(LPCWSTR, ULONG, const BYTE*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetStringValue(LPCWSTR, LPCWSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR, LPWSTR* value) override { return Null(value); }
    HRESULT STDMETHODCALLTYPE SetDWORD(LPCWSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetDWORD(LPCWSTR, DWORD* value) override { return Zero(value); }
    HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR, ISpDataKey** key) override { return Null(key); }
    HRESULT STDMETHODCALLTYPE CreateKey(LPCWSTR, ISpDataKey** key) override { return Null(key); }
    HRESULT STDMETHODCALLTYPE DeleteKey(LPCWSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE DeleteValue(LPCWSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EnumKeys(ULONG, LPWSTR* name) override { return Null(name); }
    HRESULT STDMETHODCALLTYPE EnumValues(ULONG, LPWSTR* name) override { return Null(name); }

  protected:
    // A null output pointer is left alone; otherwise the pointer it names is set to null.
    template <typename T> static HRESULT Null(T** out)
    {
        if (out != nullptr)
            *out = nullptr;
        return S_FALSE;
    }
    // Does the same for numeric outputs, such as a DWORD value or a ULONG size.
    template <typename T> static HRESULT Zero(T* out)
    {
        if (out != nullptr)
            *out = 0;
        return S_FALSE;
    }
};

// One speech token: a category and a token id of the speech settings.
class CBrixSpeechObjectToken : public CBrixSpeechDataKeyStubs<ISpObjectToken>, public CBrixIUnknownST
{
  public:
    // Starts at one reference, owned by the code that made the object; Create hands it to its
    // caller.
    CBrixSpeechObjectToken() { ExternalAddRef(); }

    static IUnknown* Create(const GUID& iid);
    static void Register();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetData(LPCWSTR name, ULONG* size, BYTE* data) override;
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, LPCWSTR tokenId, BOOL create) override;
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* tokenId) override;
    // Gives no category object, even when SetId has stored a category id.
    HRESULT STDMETHODCALLTYPE GetCategory(ISpObjectTokenCategory** category) override { return Null(category); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, DWORD, REFIID, void** object) override { return Null(object); }
    HRESULT STDMETHODCALLTYPE GetStorageFileName(REFCLSID, LPCWSTR, LPCWSTR, ULONG, LPWSTR* path) override
    {
        return Null(path);
    }
    HRESULT STDMETHODCALLTYPE RemoveStorageFileName(REFCLSID, LPCWSTR, BOOL) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Remove(const CLSID*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR, void*, ULONG, IUnknown*, BOOL* supported) override;
    HRESULT STDMETHODCALLTYPE DisplayUI(HWND, LPCWSTR, LPCWSTR, void*, ULONG, IUnknown*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE MatchesAttributes(LPCWSTR, BOOL* matches) override;

    // Copies the ids and the initialised flag but not the reference count; Next uses it to hand
    // out independent tokens.
    void CopyFrom(const CBrixSpeechObjectToken& other);

  private:
    // Holds only the last component of the category, as SetId reduces it; it is empty after SetId
    // rejects a token id.
    NString mCategoryId;
    NString mTokenId;
    // Set only by a successful SetId or by CopyFrom; while it is false, GetId and GetData fail.
    bool mInitialised = false;
};

class CBrixSpeechEnumObjectTokens : public IEnumSpObjectTokens, public CBrixIUnknownST
{
  public:
    CBrixSpeechEnumObjectTokens() { ExternalAddRef(); }
    ~CBrixSpeechEnumObjectTokens() override;

    // Takes over the references.
    void PopulateTokenVector(std::vector<CBrixSpeechObjectToken*> tokens);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Reset() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumSpObjectTokens** copy) override;
    HRESULT STDMETHODCALLTYPE Item(ULONG, ISpObjectToken** token) override;
    HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override;

  private:
    // Each pointer carries one reference, which the enumerator releases on a refill and in its
    // destructor.
    std::vector<CBrixSpeechObjectToken*> mTokens;
    bool mPopulated = false;
    // Index of the next token Next returns; it never passes mTokens.size(), since Next advances it
    // by at most what remains.
    size_t mPosition = 0;
};

class CBrixSpeechObjectTokenCategory : public CBrixSpeechDataKeyStubs<ISpObjectTokenCategory>, public CBrixIUnknownST
{
  public:
    CBrixSpeechObjectTokenCategory() { ExternalAddRef(); }

    static IUnknown* Create(const GUID& iid);
    static void Register();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    // The category keeps no data of its own, so the size is reported as 0.
    HRESULT STDMETHODCALLTYPE GetData(LPCWSTR, ULONG* size, BYTE*) override { return Zero(size); }
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, BOOL create) override;
    // Does not give back the stored id; C++ code reads it through GetCategoryId instead.
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* categoryId) override { return Null(categoryId); }
    HRESULT STDMETHODCALLTYPE GetDataKey(SPDATAKEYLOCATION, ISpDataKey** key) override { return Null(key); }
    HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR required, LPCWSTR optional, IEnumSpObjectTokens** tokens) override;
    HRESULT STDMETHODCALLTYPE SetDefaultTokenId(LPCWSTR) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetDefaultTokenId(LPWSTR* tokenId) override;

    const NString& GetCategoryId() const { return mCategoryId; }

  private:
    NString mCategoryId;
    bool mInitialised = false;
};
