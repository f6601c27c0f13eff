#pragma once

#include "NNumber.h"
#include "NString.h"

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

// A value of any copyable type, kept with its exact type.
//
// A variant made from a C string holds an NString. Values are immutable once stored, so copies of a variant
// share the stored value.
class NVariant
{
  public:
    NVariant() = default;

    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, NVariant> && !std::is_same_v<std::decay_t<T>, const char*> &&
             !std::is_same_v<std::decay_t<T>, char*> && !std::is_array_v<std::remove_reference_t<T>>)
        NVariant(T&& value)
        : mValue(std::make_shared<Holder<std::decay_t<T>>>(std::forward<T>(value)))
    {
    }
    NVariant(const char* text) : NVariant(NString(text)) {}

    bool IsValid() const { return mValue != nullptr; }
    void Clear() { mValue.reset(); }

    // The type held; typeid(void) when empty.
    const std::type_info& GetType() const { return mValue ? mValue->GetType() : typeid(void); }

    template <typename T> bool IsType() const { return mValue && mValue->GetType() == typeid(T); }

    // The held value when it has exactly type T, else null.
    template <typename T> const T* GetValue() const
    {
        if (!IsType<T>())
            return nullptr;
        return &static_cast<const Holder<T>*>(mValue.get())->mValue;
    }

    template <typename T> bool GetValue(T& value) const
    {
        const T* held = GetValue<T>();
        if (held != nullptr)
            value = *held;
        return held != nullptr;
    }

    // Whether the value is an arithmetic type (bool included) or an NNumber.
    bool IsNumeric() const;
    // The value as a number: arithmetic types and NNumber as they are, NString parsed.
    std::optional<NNumber> GetNumber() const;
    // The value as text: NString as it is, numbers in decimal, bool as "true" or "false".
    std::optional<NString> GetString() const;

    // Equal when both are empty, or hold the same type and equal values (values of a type without == are
    // equal only when shared).
    bool operator==(const NVariant& other) const;

  private:
    struct Base
    {
        virtual ~Base() = default;
        virtual const std::type_info& GetType() const = 0;
        virtual bool Equals(const Base& other) const = 0;
    };

    template <typename T> struct Holder final : Base
    {
        template <typename U> explicit Holder(U&& value) : mValue(std::forward<U>(value)) {}
        const std::type_info& GetType() const override { return typeid(T); }
        bool Equals(const Base& other) const override
        {
            if constexpr (std::equality_comparable<T>)
                return static_cast<bool>(mValue == static_cast<const Holder&>(other).mValue);
            else
                return this == &other;
        }
        T mValue;
    };

    std::shared_ptr<const Base> mValue;
};
