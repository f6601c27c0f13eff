#pragma once

#include "NDictionary.h"
#include "NFile.h"
#include "NString.h"

#include <map>

// Settings shared by the maker's games on the device: one dictionary for the process, read from and written
// to the "Preferences Data" file in the application group's shared container.
class CVodirSharedGameProperties
{
  public:
    using Attributes = std::map<NString, NString>;

    static NDictionary& Get();
    // "Preferences Data" in the shared container.
    static NFile GetFile();
    // Merges the file into the dictionary; a missing or unreadable file changes nothing. When the file does
    // not parse as a whole, each entry that parses on its own is still read.
    static void Read();
    // Writes the dictionary to the file; an empty dictionary leaves the file as it is. Keys that are no XML
    // element name are left out.
    static void Write();

    // The "getgamesetting" action: stores under "name" the game's registry value named "getgamesetting"
    // (typed by "type"), or the literal "value", as text.
    static void SetSharedGameProperty(const Attributes& attributes);
    // The "getsharedsetting" action: { name → the shared value as "integer" or "string" text }.
    static Attributes GetSharedGameProperty(const Attributes& attributes);
};
