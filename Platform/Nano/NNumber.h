#pragma once

#include "NString.h"

#include <cstdint>
#include <limits>
#include <type_traits>

// A number that is either an integer (signed or unsigned 64-bit) or a real (double).
//
// Text is parsed as C does with base 0: leading blanks are skipped, "0x" reads hexadecimal, a leading zero
// octal, otherwise decimal; a decimal point or exponent makes a real; trailing text is ignored.
class NNumber
{
  public:
    NNumber() = default;
    template <typename T>
    requires(std::is_arithmetic_v<T>) NNumber(T value) { SetValue(value); }
    // Parses text; a text without a number gives 0 (see SetValue).
    explicit NNumber(const NString& text);

    // Parses text; false (and the value 0) when it does not start with a number.
    bool SetValue(const NString& text);
    template <typename T>
    requires(std::is_arithmetic_v<T>) void SetValue(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            mKind = Kind::Real;
            mReal = double(value);
        }
        else if constexpr (std::is_signed_v<T>)
        {
            mKind = Kind::Signed;
            mSigned = int64_t(value);
        }
        else
        {
            mKind = Kind::Unsigned;
            mUnsigned = uint64_t(value);
        }
    }

    bool IsInteger() const { return mKind != Kind::Real; }
    bool IsReal() const { return mKind == Kind::Real; }
    bool IsNegative() const;

    // The value in each type: reals are truncated toward zero, out-of-range values saturate, NaN gives 0.
    bool GetBool() const;
    int8_t GetInt8() const { return Saturate<int8_t>(); }
    int16_t GetInt16() const { return Saturate<int16_t>(); }
    int32_t GetInt32() const { return Saturate<int32_t>(); }
    int64_t GetInt64() const;
    uint8_t GetUInt8() const { return Saturate<uint8_t>(); }
    uint16_t GetUInt16() const { return Saturate<uint16_t>(); }
    uint32_t GetUInt32() const { return Saturate<uint32_t>(); }
    uint64_t GetUInt64() const;
    float GetFloat32() const { return float(GetFloat64()); }
    double GetFloat64() const;

    // Decimal text; reals in the shortest form that reads back to the same value.
    NString GetString() const;

    // Numeric order across kinds.
    int Compare(const NNumber& other) const;
    bool operator==(const NNumber& other) const { return Compare(other) == 0; }
    bool operator<(const NNumber& other) const { return Compare(other) < 0; }

  private:
    enum class Kind
    {
        Signed,
        Unsigned,
        Real,
    };

    template <typename T> T Saturate() const
    {
        if (IsNegative())
        {
            const int64_t value = GetInt64();
            if constexpr (std::is_unsigned_v<T>)
                return 0;
            else
                return value < int64_t(std::numeric_limits<T>::min()) ? std::numeric_limits<T>::min()
                                                                      : T(value);
        }
        const uint64_t value = GetUInt64();
        return value > uint64_t(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max() : T(value);
    }

    Kind mKind = Kind::Signed;
    union
    {
        int64_t mSigned = 0;
        uint64_t mUnsigned;
        double mReal;
    };
};
