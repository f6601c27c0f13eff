/*
 * Keeps the process-wide preference dictionary in memory, backed by a property-list file, behind
 * one mutex. Each public accessor holds mLock for its whole body. Each write changes mValues and
 * then saves the whole dictionary while still holding the lock, so file writes follow the order of
 * the changes. Load empties mValues and fills it only when the file decodes to a dictionary.
 */
#include "NPreferences.h"

#include "NFileUtilities.h"
#include "NPropertyList.h"

NPreferences* NPreferences::Get()
{
    // Created once, on the first call, by thread-safe static initialisation, and never deleted.
    static NPreferences* sInstance = new NPreferences();
    return sInstance;
}

NPreferences::NPreferences()
{
    const NFile folder = NFileUtilities::GetDirectory(kNLocationPreferences);
    // Without a preferences folder mFile stays invalid: values still work in memory, but Save
    // writes nothing.
    if (folder.IsValid())
        mFile = folder.GetChild("Preferences.plist");
    Load();
}

void NPreferences::Load()
{
    mValues = NDictionary();
    const NVariant stored = NPropertyList::Load(mFile);
    if (const NDictionary* values = stored.GetValue<NDictionary>())
        mValues = *values;
}

void NPreferences::Save() const
{
    if (!mFile.IsValid())
        return;
    const NString text = NPropertyList::Encode(NVariant(mValues));
    NFileUtilities::SetFileText(mFile, text);
}

bool NPreferences::HasKey(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.HasKey(key);
}

NVariant NPreferences::GetValue(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.GetValue(key);
}

bool NPreferences::GetValueBool(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.GetValueBool(key);
}

int32_t NPreferences::GetValueInt32(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.GetValueInt32(key);
}

double NPreferences::GetValueFloat64(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.GetValueFloat64(key);
}

NString NPreferences::GetValueString(const NString& key) const
{
    StNMutex hold(mLock);
    return mValues.GetValueString(key);
}

void NPreferences::SetValue(const NString& key, const NVariant& value)
{
    StNMutex hold(mLock);
    mValues.SetValue(key, value);
    Save();
}

void NPreferences::RemoveKey(const NString& key)
{
    StNMutex hold(mLock);
    // The file is rewritten only when RemoveKey reports that a key went away.
    if (mValues.RemoveKey(key))
        Save();
}

void NPreferences::RemoveAll()
{
    StNMutex hold(mLock);
    mValues = NDictionary();
    Save();
}

std::vector<NString> NPreferences::GetKeys() const
{
    StNMutex hold(mLock);
    return mValues.GetKeys();
}

NFile NPreferences::GetFile() const
{
    StNMutex hold(mLock);
    return mFile;
}

void NPreferences::SetFile(const NFile& file)
{
    StNMutex hold(mLock);
    mFile = file;
    // Reloading replaces every in-memory value with the new file's contents.
    Load();
}
