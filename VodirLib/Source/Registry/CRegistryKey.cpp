/*
 * Implements registry keys as case-insensitive maps of owned sub-keys, typed values and per-value
 * redirections, plus an optional whole-key redirection. Lookups by name go through FindValue,
 * which tries the whole-key target, then the per-value target, then the key's own value. SetValue
 * walks the same redirections to the last key and stores the value there. Index accessors see only
 * the key's own maps, in name order. Each key deletes its sub-keys with itself; DeleteSubKey first
 * clears redirections into the removed subtree that are held by this key and its ancestors.
 */
#include "Registry/CRegistryKey.h"

#include <iterator>

CRegistryKey::CRegistryKey(CRegistryKey* parent, const NString& name) : mName(name), mParent(parent) {}

// Redirection targets are not owned and are not deleted; only sub-keys are.
CRegistryKey::~CRegistryKey()
{
    mKeyOverride = nullptr;
    mValueOverrides.clear();
    for (auto& entry : mSubKeys)
        delete entry.second;
}

CRegistryKey* CRegistryKey::GetSubKeyByIndex(unsigned long index) const
{
    if (index >= mSubKeys.size())
        return nullptr;
    // Walks the map from its start, so the cost grows with index; index order is case-insensitive
    // name order.
    return std::next(mSubKeys.begin(), long(index))->second;
}

CRegistryKey* CRegistryKey::GetSubKey(const NString& name) const
{
    const auto found = mSubKeys.find(name);
    return found == mSubKeys.end() ? nullptr : found->second;
}

CRegistryKey* CRegistryKey::CreateSubKey(const NString& name)
{
    // An existing sub-key whose name matches without regard to case is returned, and it keeps its
    // original spelling.
    if (CRegistryKey* existing = GetSubKey(name))
        return existing;
    auto* key = new CRegistryKey(this, name);
    mSubKeys.emplace(name, key);
    return key;
}

// Splits at the first separator and recurses, creating each level. For example, "A\B\C" with
// separator "\" creates A, then B under A, then C under B. A trailing separator is ignored, two
// separators in a row create a sub-key with an empty name, and an empty separator treats the whole
// path as one name.
CRegistryKey* CRegistryKey::CreateSubKey(const NString& path, const NString& separator)
{
    const std::string& text = path.GetStdString();
    const size_t at = separator.IsEmpty() ? std::string::npos : text.find(separator.GetStdString());
    if (at == std::string::npos)
        return CreateSubKey(path);
    CRegistryKey* first = CreateSubKey(NString(text.substr(0, at)));
    const std::string rest = text.substr(at + separator.GetUTF8Size());
    return rest.empty() ? first : first->CreateSubKey(NString(rest), separator);
}

// Follows the same walk as CreateSubKey, but returns null at the first level that is missing.
CRegistryKey* CRegistryKey::FindSubKey(const NString& path, const NString& separator) const
{
    const std::string& text = path.GetStdString();
    const size_t at = separator.IsEmpty() ? std::string::npos : text.find(separator.GetStdString());
    if (at == std::string::npos)
        return GetSubKey(path);
    CRegistryKey* first = GetSubKey(NString(text.substr(0, at)));
    if (first == nullptr)
        return nullptr;
    const std::string rest = text.substr(at + separator.GetUTF8Size());
    return rest.empty() ? first : first->FindSubKey(NString(rest), separator);
}

// Walks up the parents from key, so this is true for key itself and for any descendant; a null key
// gives false.
bool CRegistryKey::Contains(const CRegistryKey* key) const
{
    for (; key != nullptr; key = key->mParent)
        if (key == this)
            return true;
    return false;
}

// Uses Contains, so a redirection to any key inside subtree is dropped, not only one to its top
// key.
void CRegistryKey::DropRedirectionsInto(const CRegistryKey* subtree)
{
    if (subtree->Contains(mKeyOverride))
        mKeyOverride = nullptr;
    for (auto it = mValueOverrides.begin(); it != mValueOverrides.end();)
        it = subtree->Contains(it->second) ? mValueOverrides.erase(it) : std::next(it);
}

void CRegistryKey::DeleteSubKey(const NString& name)
{
    const auto found = mSubKeys.find(name);
    if (found == mSubKeys.end())
        return;
    CRegistryKey* doomed = found->second;
    // Redirections are held by ancestors of their targets: none may be left pointing at a freed key.
    for (CRegistryKey* key = this; key != nullptr; key = key->mParent)
        key->DropRedirectionsInto(doomed);
    // The map entry is removed before the key is deleted; the key's destructor then frees its
    // whole subtree.
    mSubKeys.erase(found);
    delete doomed;
}

const CRegistryValue* CRegistryKey::GetValueAt(unsigned long index) const
{
    if (index >= mValues.size())
        return nullptr;
    // Points into the map, so it stays valid until that value is erased or its key is deleted.
    return &std::next(mValues.begin(), long(index))->second;
}

const CRegistryValue* CRegistryKey::GetValueByIndex(unsigned long index) const
{
    return GetValueAt(index);
}

NString CRegistryKey::GetValueNameByIndex(unsigned long index) const
{
    if (index >= mValues.size())
        return NString();
    return std::next(mValues.begin(), long(index))->first;
}

int CRegistryKey::GetValueTypeByIndex(unsigned long index) const
{
    const CRegistryValue* value = GetValueAt(index);
    return value == nullptr ? kRegistryTypeUnknown : value->GetType();
}

// Each typed accessor returns defaultValue for an index out of range or a value of another type;
// nothing is converted.
bool CRegistryKey::GetBooleanByIndex(unsigned long index, bool defaultValue) const
{
    const CRegistryValue* value = GetValueAt(index);
    return value != nullptr && value->GetType() == kRegistryTypeBoolean ? value->GetBoolean() : defaultValue;
}

int CRegistryKey::GetIntegerByIndex(unsigned long index, int defaultValue) const
{
    const CRegistryValue* value = GetValueAt(index);
    return value != nullptr && value->GetType() == kRegistryTypeInteger ? value->GetInteger() : defaultValue;
}

double CRegistryKey::GetDoubleByIndex(unsigned long index, double defaultValue) const
{
    const CRegistryValue* value = GetValueAt(index);
    return value != nullptr && value->GetType() == kRegistryTypeDouble ? value->GetDouble() : defaultValue;
}

NString CRegistryKey::GetStringByIndex(unsigned long index, const NString& defaultValue) const
{
    const CRegistryValue* value = GetValueAt(index);
    return value != nullptr && value->GetType() == kRegistryTypeString ? value->GetString() : defaultValue;
}

const void* CRegistryKey::GetBinaryByIndex(unsigned long index, long long& size) const
{
    const CRegistryValue* value = GetValueAt(index);
    if (value == nullptr || value->GetType() != kRegistryTypeBinary)
    {
        size = 0;
        return nullptr;
    }
    return value->GetBinary(size);
}

bool CRegistryKey::FindValue(const NString& name, CRegistryValue** value)
{
    return FindValue(name, value, 0);
}

// depth counts the redirections followed so far; at the limit, only the key's own value is tried.
// A target that lacks the name falls through to the next choice, so the whole-key target takes
// precedence over a per-value target, and both over the own value.
bool CRegistryKey::FindValue(const NString& name, CRegistryValue** value, int depth)
{
    *value = nullptr;
    // Redirections that loop back are cut off rather than followed for ever.
    constexpr int kMaxRedirections = 64;
    if (depth < kMaxRedirections)
    {
        if (mKeyOverride != nullptr && mKeyOverride->FindValue(name, value, depth + 1))
            return true;
        const auto redirected = mValueOverrides.find(name);
        if (redirected != mValueOverrides.end() && redirected->second->FindValue(name, value, depth + 1))
            return true;
    }
    const auto own = mValues.find(name);
    if (own == mValues.end())
        return false;
    *value = &own->second;
    return true;
}

int CRegistryKey::GetValueType(const NString& name)
{
    CRegistryValue* value = nullptr;
    return FindValue(name, &value) ? value->GetType() : kRegistryTypeUnknown;
}

// A value of another type yields defaultValue, as the index accessors do.
int CRegistryKey::GetInteger(const NString& name, int defaultValue)
{
    CRegistryValue* value = nullptr;
    return FindValue(name, &value) && value->GetType() == kRegistryTypeInteger ? value->GetInteger()
                                                                                : defaultValue;
}

NString CRegistryKey::GetString(const NString& name, const NString& defaultValue)
{
    CRegistryValue* value = nullptr;
    return FindValue(name, &value) && value->GetType() == kRegistryTypeString ? value->GetString()
                                                                               : defaultValue;
}

const void* CRegistryKey::GetBinary(const NString& name, long long& size)
{
    CRegistryValue* value = nullptr;
    if (FindValue(name, &value) && value->GetType() == kRegistryTypeBinary)
        return value->GetBinary(size);
    size = 0;
    return nullptr;
}

// Unlike FindValue, this never falls back: a redirected name is written into the final target,
// even if that target had no such value before.
void CRegistryKey::SetValue(const NString& name, const CRegistryValue& value)
{
    CRegistryKey* key = this;
    // A redirection chain that loops back would never end; stop after as many steps as the tree is deep.
    for (int guard = 0; guard < 4096; ++guard)
    {
        if (key->mKeyOverride != nullptr)
            key = key->mKeyOverride;
        else if (const auto found = key->mValueOverrides.find(name); found != key->mValueOverrides.end())
            key = found->second;
        else
            break;
    }
    const auto existing = key->mValues.find(name);
    if (existing != key->mValues.end())
        existing->second = value;
    else
        key->mValues.emplace(name, value);
}

void CRegistryKey::DeleteValue(const NString& name)
{
    // A redirected name is left alone entirely: neither the own value nor the target's value is
    // removed.
    if (mKeyOverride != nullptr || mValueOverrides.count(name) != 0)
        return;
    mValues.erase(name);
}

// Setting a name again replaces its previous target.
void CRegistryKey::SetValueKeyOverride(const NString& name, CRegistryKey* target)
{
    if (target == nullptr)
        mValueOverrides.erase(name);
    else
        mValueOverrides[name] = target;
}
