#pragma once

#include "NString.h"

#include <array>
#include <cstdint>

// A 128-bit universally unique identifier.
class NUUID
{
  public:
    using Bytes = std::array<uint8_t, 16>;

    // A new random (version 4) identifier.
    NUUID();
    explicit NUUID(const Bytes& bytes);
    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case, braces allowed); text that does not parse
    // gives the nil identifier.
    explicit NUUID(const NString& text);

    static NUUID GetNil();

    // Whether this is not the nil (all zero) identifier.
    bool IsValid() const;
    void Clear() { mBytes = {}; }

    const Bytes& GetBytes() const { return mBytes; }
    // Canonical text in upper case.
    NString GetString() const;
    // Parses as the constructor does; false (and no change) when the text is not an identifier.
    bool SetValue(const NString& text);

    uint64_t GetHash() const;

    auto operator<=>(const NUUID& other) const = default;
    bool operator==(const NUUID& other) const = default;

  private:
    struct Nil
    {
    };
    explicit NUUID(Nil) {}

    Bytes mBytes = {};
};

template <> struct std::hash<NUUID>
{
    size_t operator()(const NUUID& uuid) const noexcept { return size_t(uuid.GetHash()); }
};
