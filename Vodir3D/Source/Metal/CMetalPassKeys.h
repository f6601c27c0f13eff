#pragma once

// Pass keys: an argument only the named class can construct, so only it can call the method that takes one.
namespace Vodir3D
{
template <class T> class OnlyCalledBy
{
    friend T;
    OnlyCalledBy() = default;
};
} // namespace Vodir3D

class CMetalDevice;

// The last constructor argument of backend objects that only the device's factories make.
class OnlyCreatedByCMetalDevice
{
    friend class CMetalDevice;
    OnlyCreatedByCMetalDevice() = default;
};
