/*
 * Answers property requests from a web page. Each public method asks the manager's registry for a
 * handler or a script function and returns a Result pair of success flag and error text. Reads go
 * through ReadValue, which records the read, encodes the handler's value as JSON and checks a
 * decoded copy against the type pattern. Only then do GetPropertyValue or GetPropertyDataForPush
 * wrap that JSON into their reply array. Writes decode and check the page's JSON first, then
 * record the write and pass the array to the handler.
 */
#include "WebView/CVodirGenericPropMessageHandler.h"

#include "WebView/JSPropertyArgsChecker.h"
#include "WebView/JSPropertyManager.h"

#include "NJSONEncoder.h"

using namespace JSInterface;

CVodirGenericPropMessageHandler::Result CVodirGenericPropMessageHandler::RegisterProperty(const NString& name,
                                                                                          const NString& type,
                                                                                          const NString& function)
{
    // A missing manager fails the same way as a refused registration, so the page sees
    // kRegistrationFailed in both cases.
    if (mManager == nullptr || !mManager->GetRegistry().RegisterPropertyJSFunc(name, type, function))
        return {false, kRegistrationFailed};
    return {true, NString()};
}

CVodirGenericPropMessageHandler::Result CVodirGenericPropMessageHandler::ReadValue(const NString& name,
                                                                                   const NString& type,
                                                                                   PropertyHandler* handler,
                                                                                   NString& valueJSON)
{
    // Usage is recorded before the value is read, so a read counts even when the value then fails
    // the check.
    mManager->GetRegistry().RegisterPropertyUsage(name, kFlagPropertyUsageRead);
    const NArray value = handler->GetValue(name);
    // valueJSON is written before the check, so on failure it still holds the rejected JSON; both
    // callers return without using it then.
    valueJSON = NJSONEncoder::Encode(value);
    // Checked as the page will receive it.
    const NVariant decoded = NJSONEncoder::Decode(valueJSON);
    const NArray* array = decoded.GetValue<NArray>();
    // The value must encode to non-empty JSON, decode back to an array and match the pattern; any
    // of the three failing gives kWrongValueType.
    if (valueJSON.IsEmpty() || array == nullptr || !PropertyArgsChecker::CheckAgainstTypePattern(name, *array, type))
        return {false, kWrongValueType};
    return {true, NString()};
}

CVodirGenericPropMessageHandler::Result CVodirGenericPropMessageHandler::GetPropertyValue(const NString& name,
                                                                                          const NString& type,
                                                                                          NString* out)
{
    // The lookup gets a copy of the caller's type, and it is that copy, as the lookup leaves it,
    // that goes into the check and the reply.
    NString resolved = type;
    PropertyHandler* handler = mManager != nullptr ? mManager->GetRegistry().RequestHandlerForProperty(name, resolved)
                                                   : nullptr;
    if (handler == nullptr)
        return {false, kNoHandler};
    NString valueJSON;
    Result result = ReadValue(name, resolved, handler, valueJSON);
    if (!result.first)
        return result;
    // A null out makes the call only confirm that a valid value can be read. The value JSON is
    // stored as one text element of the outer array, not as a nested array.
    if (out != nullptr)
        *out = NJSONEncoder::Encode(NArray{name, resolved, valueJSON});
    return {true, NString()};
}

CVodirGenericPropMessageHandler::Result CVodirGenericPropMessageHandler::GetPropertyDataForPush(const NString& name,
                                                                                                NString* out)
{
    // Unlike the get path, failures here carry an empty error text.
    if (out == nullptr || mManager == nullptr)
        return {false, NString()};
    // A push has no type from the page, so the lookup starts from the catch-all pattern; the same
    // text is then used to find the script function.
    NString type = kTypePatternAny;
    PropertyHandler* handler = mManager->GetRegistry().RequestHandlerForProperty(name, type);
    NString function;
    // A property is pushed only when it has both a handler and a registered script function.
    if (handler == nullptr || !mManager->GetRegistry().RequestPropertyJSFunc(name, type, function))
        return {false, NString()};
    NString valueJSON;
    Result result = ReadValue(name, type, handler, valueJSON);
    if (!result.first)
        return result;
    *out = NJSONEncoder::Encode(NArray{name, type, valueJSON, function});
    return {true, NString()};
}

CVodirGenericPropMessageHandler::Result CVodirGenericPropMessageHandler::SetPropertyValue(const NString& name,
                                                                                          const NString& type,
                                                                                          const NString& valueJSON)
{
    const NVariant decoded = NJSONEncoder::Decode(valueJSON);
    const NArray* array = decoded.GetValue<NArray>();
    if (array == nullptr)
        return {false, kNotAnArray};
    // The type check uses the page's type, before any handler lookup; the error text names the
    // property and that pattern.
    if (!PropertyArgsChecker::CheckAgainstTypePattern(name, *array, type))
        return {false, NString::Format(kSetTypeMismatch, name.GetUTF8(), type.GetUTF8())};
    NString resolved = type;
    PropertyHandler* handler = mManager != nullptr ? mManager->GetRegistry().RequestHandlerForProperty(name, resolved)
                                                   : nullptr;
    if (handler == nullptr)
        return {false, kNoHandler};
    // The write is recorded only once a handler is found, so a rejected write leaves no usage
    // mark.
    mManager->GetRegistry().RegisterPropertyUsage(name, kFlagPropertyUsageWritten);
    handler->SetValue(name, *array);
    return {true, NString()};
}

void CVodirGenericPropMessageHandler::ResetPropertyList()
{
    // Without a manager there is no registry to clear, so the call does nothing.
    if (mManager != nullptr)
        mManager->GetRegistry().ResetJSPropertyList();
}

// Debug text from the page is accepted and dropped.
void CVodirGenericPropMessageHandler::LogDebugMessage(const NString&) {}
