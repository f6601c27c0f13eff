#pragma once

#include <objbase.h>

namespace Brixwin
{
// Order of GUIDs in the class maps: Data1, Data2, Data3 as unsigned numbers, then the Data4 bytes.
struct LtGUID
{
    bool operator()(const GUID& a, const GUID& b) const;
};

// A registration that CoInitialize runs once, in its place in the list of built-in classes.
using BrixCoRegistration = void (*)();

// The built-in classes that CoInitialize registers, in order. A null slot is skipped.
struct BrixCoBuiltInClass
{
    const char* name;
    BrixCoRegistration registration;
};

// The replaceable slots: the network list manager (first) and the WIC imaging factory (third); the WMI
// locator sits between them.
extern BrixCoRegistration gBrixCoRegisterNetworkListManager;
extern BrixCoRegistration gBrixCoRegisterWICImagingFactory;

// Forgets every registration and lets the next CoInitialize register again: for tests only.
void BrixCoResetForTesting();
} // namespace Brixwin
