#pragma once

// One open key of the (emulated) Windows registry with string values.

#include <windows.h>

#include <string>

namespace YOK
{

extern const char* const ErrRegKey;

class RegKey
{
  public:
    enum rkOpenMode : unsigned
    {
        rkRead = 1,
        rkWrite = 2,
        rk64 = 4, // the 64-bit view
    };

    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Adopts a handle, such as a predefined root.
    void OpenKey(HKEY key);
    // Opens the named sub-key, creating it when missing (also in read mode). Null on success, else ErrRegKey.
    const char* OpenKey(const RegKey& parent, std::string name, rkOpenMode mode);
    // Stores a string value; nothing without an open key. The result is not reported.
    void SetValue(std::string name, std::string value);
    // The data of the value with exactly this name, up to its first NUL; "" when there is none.
    std::string GetValue(std::string name) const;

    HKEY GetHandle() const { return m_key; }
    void Close();

  private:
    HKEY m_key = nullptr;
};

inline RegKey::rkOpenMode operator|(RegKey::rkOpenMode a, RegKey::rkOpenMode b)
{
    return RegKey::rkOpenMode(unsigned(a) | unsigned(b));
}

} // namespace YOK
