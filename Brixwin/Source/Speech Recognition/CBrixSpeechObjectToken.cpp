/*
 * Implements SAPI's token, token enumerator and token category on top of the speech settings. Ids
 * are checked and resolved through CBrixSpeechSettings, and only a token's GetData reads the
 * registry, under HKEY_LOCAL_MACHINE. A category matches an attribute string to one token id,
 * builds a token through SetId and wraps it in an enumerator, whose Next hands out fresh copies.
 * Strings returned to a caller are CoTaskMemAlloc copies that the caller frees with CoTaskMemFree.
 */
#include "Speech Recognition/CBrixSpeechObjectToken.h"

#include "Speech Recognition/BrixSpeechInternal.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Speech Recognition/CBrixSpeechSettings.h"

#include <algorithm>
#include <string>

namespace
{
// A heap copy (UTF-16, terminated) the caller frees; null without memory.
LPWSTR CopyForCaller(const NString& text)
{
    // Allocates the length plus one WCHAR for the terminator, so "abc" takes 4 WCHARs, which is 8
    // bytes.
    const std::u16string wide = text.GetUTF16();
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (copy != nullptr)
    {
        std::copy(wide.begin(), wide.end(), copy);
        copy[wide.size()] = 0;
    }
    return copy;
}

NString TokenText(LPCWSTR text)
{
    return text != nullptr ? NString(std::u16string_view(text)) : NString();
}
} // namespace

IUnknown* CBrixSpeechObjectToken::Create(const GUID&)
{
    // The constructor already holds one reference, which passes to the caller; the cast picks the
    // ISpObjectToken base, so the IUnknown returned is that base's.
    return static_cast<ISpObjectToken*>(new CBrixSpeechObjectToken());
}

void CBrixSpeechObjectToken::Register()
{
    Brixwin::BrixwinCoRegisterClass(&Create, CLSID_SpObjectToken);
}

void CBrixSpeechObjectToken::CopyFrom(const CBrixSpeechObjectToken& other)
{
    mCategoryId = other.mCategoryId;
    mTokenId = other.mTokenId;
    // Copies identity only, never the reference count, so a copy lives apart from its source.
    mInitialised = other.mInitialised;
}

HRESULT CBrixSpeechObjectToken::SetId(LPCWSTR categoryId, LPCWSTR tokenId, BOOL)
{
    // An already-set token refuses before its arguments are even looked at, and the create flag is
    // ignored.
    if (mInitialised)
        return SPERR_ALREADY_INITIALIZED;
    if (tokenId == nullptr)
        return E_INVALIDARG;
    const NString token = TokenText(tokenId);
    NString category;
    // Without a category, the token id alone must name one; with a category, it must be supported,
    // and only its last component is kept.
    if (categoryId == nullptr)
    {
        if (!CBrixSpeechSettings::GetCategoryIdForTokenId(token, category))
            return SPERR_TOKEN_NOT_IN_CATEGORY;
    }
    else
    {
        const NString given = TokenText(categoryId);
        if (!CBrixSpeechSettings::IsCategoryIdSupported(given))
            return SPERR_TOKEN_NOT_IN_CATEGORY;
        category = CBrixSpeechSettings::LastComponent(given);
    }
    if (!CBrixSpeechSettings::IsTokenIdValid(category, token))
    {
        // An invalid token id clears the category but leaves mInitialised false, so the object can
        // take another SetId.
        mCategoryId = NString();
        return SPERR_TOKEN_NOT_IN_CATEGORY;
    }
    mCategoryId = category;
    mTokenId = token;
    mInitialised = true;
    return S_OK;
}

HRESULT CBrixSpeechObjectToken::GetId(LPWSTR* tokenId)
{
    if (!mInitialised)
        return SPERR_UNINITIALIZED;
    if (tokenId == nullptr)
        return E_POINTER;
    if (mTokenId.IsEmpty())
        return kSpeechFailure;
    *tokenId = CopyForCaller(mTokenId);
    return *tokenId != nullptr ? S_OK : kSpeechFailure;
}

HRESULT CBrixSpeechObjectToken::GetData(LPCWSTR name, ULONG* size, BYTE* data)
{
    // All three pointers are required, so a call with null data that asks for the needed size gets
    // E_INVALIDARG.
    if (name == nullptr || size == nullptr || data == nullptr)
        return E_INVALIDARG;
    if (!mInitialised || mTokenId.IsEmpty())
        return kSpeechFailure;
    NString category = mCategoryId;
    // A token with no stored category looks it up from its id; if that lookup fails, the category
    // stays empty and IsAttributeSupported decides.
    if (category.IsEmpty())
        CBrixSpeechSettings::GetCategoryIdForTokenId(mTokenId, category);
    const NString valueName = TokenText(name);
    NString key;
    if (!CBrixSpeechSettings::IsAttributeSupported(category, valueName) ||
        !CBrixSpeechSettings::GetAttributeRegKeyRoot(category, mTokenId, key))
        return SPERR_NOT_FOUND;
    // *size goes in as the buffer capacity and comes back as the number of bytes read; it changes
    // only on success.
    DWORD bytes = *size;
    if (!GetRegistryData(HKEY_LOCAL_MACHINE, key.GetUTF8(), valueName.GetUTF8(), data, &bytes))
        return SPERR_NOT_FOUND;
    *size = bytes;
    return S_OK;
}

HRESULT CBrixSpeechObjectToken::IsUISupported(LPCWSTR, void*, ULONG, IUnknown*, BOOL* supported)
{
    if (supported != nullptr)
        *supported = FALSE;
    return S_FALSE;
}

HRESULT CBrixSpeechObjectToken::MatchesAttributes(LPCWSTR, BOOL* matches)
{
    if (matches != nullptr)
        *matches = FALSE;
    return S_FALSE;
}

CBrixSpeechEnumObjectTokens::~CBrixSpeechEnumObjectTokens()
{
    for (CBrixSpeechObjectToken* token : mTokens)
        token->Release();
}

void CBrixSpeechEnumObjectTokens::PopulateTokenVector(std::vector<CBrixSpeechObjectToken*> tokens)
{
    // Releases the references from an earlier fill before taking the new ones, and restarts
    // reading at the first token.
    for (CBrixSpeechObjectToken* token : mTokens)
        token->Release();
    mTokens = std::move(tokens);
    mPopulated = true;
    mPosition = 0;
}

HRESULT CBrixSpeechEnumObjectTokens::Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched)
{
    // The checks run in this order: unpopulated, then empty, then a count of zero, then a null
    // fetched when more than one token is asked for, then a null array.
    if (!mPopulated)
        return SPERR_UNINITIALIZED;
    if (mTokens.empty())
        return kSpeechFailure;
    if (count == 0)
        return E_INVALIDARG;
    if (count > 1 && fetched == nullptr)
        return E_POINTER;
    if (tokens == nullptr)
        return E_POINTER;
    // Bounded by what remains: with 3 tokens, mPosition 2 and count 2, k is 1, so the call reports
    // 1 fetched and returns S_FALSE, and a later call gets k 0 and S_FALSE again.
    const size_t k = std::min<size_t>(count, mTokens.size() - mPosition);
    for (size_t i = 0; i < k; ++i)
    {
        // Each token handed out is a new copy that holds its own reference from its constructor,
        // so the caller releases it apart from the enumerator's tokens.
        auto* copy = new CBrixSpeechObjectToken();
        copy->CopyFrom(*mTokens[mPosition + i]);
        tokens[i] = copy;
    }
    mPosition += k;
    if (fetched != nullptr)
        *fetched = ULONG(k);
    return k == count ? S_OK : S_FALSE;
}

HRESULT CBrixSpeechEnumObjectTokens::Clone(IEnumSpObjectTokens** copy)
{
    if (copy != nullptr)
        *copy = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechEnumObjectTokens::Item(ULONG, ISpObjectToken** token)
{
    if (token != nullptr)
        *token = nullptr;
    return S_FALSE;
}

HRESULT CBrixSpeechEnumObjectTokens::GetCount(ULONG* count)
{
    // Reports 0 with S_FALSE whatever the enumerator holds.
    if (count != nullptr)
        *count = 0;
    return S_FALSE;
}

IUnknown* CBrixSpeechObjectTokenCategory::Create(const GUID&)
{
    return static_cast<ISpObjectTokenCategory*>(new CBrixSpeechObjectTokenCategory());
}

void CBrixSpeechObjectTokenCategory::Register()
{
    Brixwin::BrixwinCoRegisterClass(&Create, CLSID_SpObjectTokenCategory);
}

HRESULT CBrixSpeechObjectTokenCategory::SetId(LPCWSTR categoryId, BOOL)
{
    // Unlike the token's SetId, a null argument is checked before the initialised flag.
    if (categoryId == nullptr)
        return E_INVALIDARG;
    if (mInitialised)
        return SPERR_ALREADY_INITIALIZED;
    const NString given = TokenText(categoryId);
    if (!CBrixSpeechSettings::IsCategoryIdSupported(given))
    {
        mCategoryId = NString();
        return kSpeechFailure;
    }
    mCategoryId = CBrixSpeechSettings::LastComponent(given);
    mInitialised = true;
    return S_OK;
}

HRESULT CBrixSpeechObjectTokenCategory::EnumTokens(LPCWSTR required, LPCWSTR optional, IEnumSpObjectTokens** tokens)
{
    if (required == nullptr || optional == nullptr || tokens == nullptr)
        return E_POINTER;
    if (!mInitialised)
        return SPERR_UNINITIALIZED;
    NString requiredName, requiredValue, optionalName, optionalValue;
    std::vector<NString> ids;
    if (!CBrixSpeechSettings::IsCategoryIdSupported(mCategoryId) ||
        !CBrixSpeechSettings::ParseAttributeString(mCategoryId, TokenText(required), requiredName, requiredValue) ||
        !CBrixSpeechSettings::ParseAttributeString(mCategoryId, TokenText(optional), optionalName, optionalValue) ||
        !CBrixSpeechSettings::GetTokenIdsForCategory(mCategoryId, ids))
        return kSpeechFailure;
    // Only the required attribute picks the token, and only the first matching id is used; the
    // optional attribute must parse but plays no part in the choice.
    auto chosen = std::find_if(ids.begin(), ids.end(), [&](const NString& id)
                               { return CBrixSpeechSettings::DoesAttributeValueMatch(mCategoryId, id, requiredName, requiredValue); });
    if (chosen == ids.end())
        return kSpeechFailure;
    auto* token = new CBrixSpeechObjectToken();
    const std::u16string category = mCategoryId.GetUTF16();
    const std::u16string id = chosen->GetUTF16();
    // The token's one reference passes to the enumerator, and the enumerator's own starting
    // reference passes to the caller.
    token->SetId(category.c_str(), id.c_str(), FALSE);
    auto* enumerator = new CBrixSpeechEnumObjectTokens();
    enumerator->PopulateTokenVector({token});
    *tokens = enumerator;
    return S_OK;
}

HRESULT CBrixSpeechObjectTokenCategory::GetDefaultTokenId(LPWSTR* tokenId)
{
    if (!mInitialised)
        return SPERR_UNINITIALIZED;
    if (tokenId == nullptr)
        return E_POINTER;
    std::vector<NString> ids;
    // The default is simply the first id that the settings list for the category.
    if (mCategoryId.IsEmpty() || !CBrixSpeechSettings::GetTokenIdsForCategory(mCategoryId, ids) || ids.empty())
        return kSpeechFailure;
    *tokenId = CopyForCaller(ids.front());
    return *tokenId != nullptr ? S_OK : kSpeechFailure;
}
