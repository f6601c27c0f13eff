#pragma once

#include "NDictionary.h"
#include "NFile.h"
#include "NString.h"
#include "NVariant.h"
#include "NanoTypes.h"

// Keys of the information dictionary.
inline constexpr const char* kNBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kNBundleExecutableKey = "CFBundleExecutable";
inline constexpr const char* kNBundleNameKey = "CFBundleName";
inline constexpr const char* kNBundleVersionKey = "CFBundleVersion";
inline constexpr const char* kNBundleShortVersionKey = "CFBundleShortVersionString";

// A bundle: a folder holding an executable, its resources and an information dictionary.
//
// The folder is flat: resources sit in it directly. The information dictionary is the JSON object in
// "Info.json" (strings, whole numbers as int64_t, other numbers as double, booleans, arrays and objects;
// a null member is left out); a localisation "<name>.lproj/InfoPlist.json" may override some of its values.
class NBundle
{
  public:
    // An empty bundle.
    NBundle() = default;
    explicit NBundle(const NFile& folder);

    // The application's bundle: the folder set by SetMainFolder, else the folder named by the environment
    // variable "NANO_BUNDLE", else the folder of the running executable. An invalid file resets the choice.
    static NBundle GetMain();
    static void SetMainFolder(const NFile& folder);

    // Whether the bundle's folder exists.
    bool IsValid() const;
    NFile GetFile() const { return mFolder; }

    // kNoErr, kNErrNotFound without an information file, kNErrMalformed when it is not a JSON object.
    NStatus GetInfoStatus() const { return mInfoStatus; }

    NString GetIdentifier() const { return GetInfoString(kNBundleIdentifierKey); }
    NFile GetResources() const { return mFolder; }

    // A resource "name.type" below an optional sub-folder; an invalid file when it does not exist.
    NFile GetResource(const NString& name, const NString& type = NString(),
                      const NString& subFolder = NString()) const;

    // The named executable; with an empty name the one the information dictionary names, else the file
    // named like the bundle folder. The file need not exist.
    NFile GetExecutable(const NString& name = NString()) const;

    // The information dictionary; with a localisation name, the main dictionary with that localisation's
    // values over it.
    NDictionary GetInfoDictionary(const NString& localisation = NString()) const;
    NVariant GetInfoValue(const NString& key) const { return mInfo.GetValue(key); }
    NString GetInfoString(const NString& key) const;

  private:
    NFile mFolder;
    NDictionary mInfo;
    NStatus mInfoStatus = kNErrNotFound;
};
