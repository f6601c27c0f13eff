#pragma once

#include "NDictionary.h"
#include "NFile.h"
#include "NMutex.h"
#include "NString.h"
#include "NVariant.h"

// The user's preferences: named values kept in "Preferences.plist" of the user's preferences folder. The
// file is read at first use and written after every change. Any thread.
class NPreferences
{
  public:
    static NPreferences* Get();

    bool HasKey(const NString& key) const;
    NVariant GetValue(const NString& key) const;
    // Missing or unconvertible values read as false, 0 or empty.
    bool GetValueBool(const NString& key) const;
    int32_t GetValueInt32(const NString& key) const;
    double GetValueFloat64(const NString& key) const;
    NString GetValueString(const NString& key) const;

    void SetValue(const NString& key, const NVariant& value);
    void RemoveKey(const NString& key);
    void RemoveAll();
    std::vector<NString> GetKeys() const;

    // The file behind the store; tests point it elsewhere (the contents are read again from there).
    NFile GetFile() const;
    void SetFile(const NFile& file);

  private:
    NPreferences();
    void Load();
    void Save() const;

    mutable NMutex mLock;
    NFile mFile;
    NDictionary mValues;
};
