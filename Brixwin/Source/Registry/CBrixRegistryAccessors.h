/*
 * Declares the typed registry helpers: NString-keyed readers, writers and add-if-absent writers
 * that hide handle management, plus a char-keyed group for narrow names.
 */
#pragma once

#include <windows.h>

#include "NData.h"
#include "NString.h"

// One-call typed reads and writes of single registry values; readers give their type's zero on any failure.
bool GetBrixRegistryBoolean(const NString& keyPath, const NString& valueName, HKEY root);
int32_t GetBrixRegistryInt32(const NString& keyPath, const NString& valueName, HKEY root);
// Accepts a number stored as a string, as a 32-bit integer, or as eight raw bytes.
double GetBrixRegistryFloat64(const NString& keyPath, const NString& valueName, HKEY root);
NString GetBrixRegistryString(const NString& keyPath, const NString& valueName, HKEY root);
NData GetBrixRegistryData(const NString& keyPath, const NString& valueName, HKEY root);

// Booleans are stored as a 32-bit 1 or 0, so GetBrixRegistryInt32 reads them too.
LONG SetBrixRegistryBoolean(const NString& keyPath, const NString& valueName, bool flag, HKEY root);
LONG SetBrixRegistryInt32(const NString& keyPath, const NString& valueName, int32_t value, HKEY root);
// Stored as the double's eight bytes in host order.
LONG SetBrixRegistryFloat64(const NString& keyPath, const NString& valueName, double value, HKEY root);
void SetBrixRegistryString(const NString& keyPath, const NString& valueName, const NString& text, HKEY root);
LONG SetBrixRegistryData(const NString& keyPath, const NString& valueName, const NData& data, HKEY root);

// Write only when the value is not there yet; true when written.
bool AddBrixRegistryBoolean(const NString& keyPath, const NString& valueName, bool flag, HKEY root);
bool AddBrixRegistryInt32(const NString& keyPath, const NString& valueName, int32_t value, HKEY root);
bool AddBrixRegistryFloat64(const NString& keyPath, const NString& valueName, double value, HKEY root);
bool AddBrixRegistryString(const NString& keyPath, const NString& valueName, const NString& text, HKEY root);

// This group takes narrow names and reports success as a bool rather than falling back to a zero
// default.
bool GetRegistryDWord(HKEY root, const char* keyPath, const char* valueName, DWORD* out);
bool GetRegistryData(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD* size);
bool GetRegistryString(HKEY root, const char* keyPath, const char* valueName, NString& out);
// type is handed unchanged to the narrow write, which converts string types to UTF-16.
LONG SetRegistryData(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size,
                     DWORD type);
