#pragma once

#include "NString.h"

#include <utility>

namespace JSInterface
{
class PropertyManager;
class PropertyHandler;
}

// Turns the page's property requests into registry and handler calls and builds the texts sent back.
class CVodirGenericPropMessageHandler
{
  public:
    // Success flag and error text (empty on success).
    using Result = std::pair<bool, NString>;

    static constexpr const char* kRegistrationFailed = "Registration failed within C++";
    static constexpr const char* kNoHandler = "No Handler found for property";
    static constexpr const char* kWrongValueType = "The Handler returned a value with the wrong type pattern";
    static constexpr const char* kSetTypeMismatch =
        "setting property '%s' failed due to the passed value not meeting the type pattern '%s'";
    static constexpr const char* kNotAnArray = "Property value wasn't an array!";

    explicit CVodirGenericPropMessageHandler(JSInterface::PropertyManager* manager) : mManager(manager) {}
    ~CVodirGenericPropMessageHandler() = default;
    CVodirGenericPropMessageHandler(const CVodirGenericPropMessageHandler&) = delete;
    CVodirGenericPropMessageHandler& operator=(const CVodirGenericPropMessageHandler&) = delete;

    Result RegisterProperty(const NString& name, const NString& type, const NString& function);
    // On success `out` holds the JSON array [name, type, value JSON].
    Result GetPropertyValue(const NString& name, const NString& type, NString* out);
    Result SetPropertyValue(const NString& name, const NString& type, const NString& valueJSON);
    // On success `out` holds the JSON array [name, type, value JSON, script function].
    Result GetPropertyDataForPush(const NString& name, NString* out);
    void ResetPropertyList();
    void LogDebugMessage(const NString& text);

  private:
    // Steps shared by get and push: usage, the handler's value, its check; the value's JSON on success.
    Result ReadValue(const NString& name, const NString& type, JSInterface::PropertyHandler* handler,
                     NString& valueJSON);

    JSInterface::PropertyManager* mManager;
};
