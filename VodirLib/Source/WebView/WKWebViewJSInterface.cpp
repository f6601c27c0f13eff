/*
 * Bridges script messages from a WKWebView to the generic property handler. Create builds the
 * bridge and installs it on the content controller under each handler name; the constructor gives
 * the manager a WebkitJSPushInterface. DidReceiveScriptMessage filters messages by origin, checks
 * the body shape for each message name, calls the handler and replies through RespondToJS. Pushes
 * come back through SendJSValueOfProperty. Both paths end in EvaluateJS, which does nothing once
 * the view is gone.
 */
#include "WebView/WKWebViewJSInterface.h"

#include "WebView/CVodirGenericPropMessageHandler.h"
#include "WebView/JSPropertyManager.h"
#include "WebView/WebkitJSPushInterface.h"

#include "NArray.h"
#include "NJSONEncoder.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
bool IsNumber(const NVariant& value)
{
    // Numbers from the page may arrive either as integers or as doubles.
    return value.IsType<int64_t>() || value.IsType<double>();
}

// The id's integer value, kept within int so that an outlandish number cannot overflow.
int IdentifierOf(const NVariant& value)
{
    // Traces: -3.7 truncates to -3, NaN and infinities become 0, and 1e12 clamps to INT_MAX.
    double number = 0.0;
    if (const int64_t* integer = value.GetValue<int64_t>())
        number = double(*integer);
    else if (const double* real = value.GetValue<double>())
        number = std::isfinite(*real) ? std::trunc(*real) : 0.0;
    if (number < double(INT_MIN))
        return INT_MIN;
    if (number > double(INT_MAX))
        return INT_MAX;
    return int(number);
}

// The array body when it has exactly `kinds` (s string, n number) in order.
const NArray* Shaped(const NVariant& body, const char* kinds)
{
    const NArray* array = body.GetValue<NArray>();
    // "sssn" requires exactly four elements: three strings followed by a number of either numeric
    // kind.
    if (array == nullptr || array->GetSize() != std::char_traits<char>::length(kinds))
        return nullptr;
    for (size_t i = 0; kinds[i] != 0; i++)
    {
        const NVariant element = array->GetValue(i);
        if (kinds[i] == 's' ? !element.IsType<NString>() : !IsNumber(element))
            return nullptr;
    }
    return array;
}
} // namespace

std::shared_ptr<WKWebViewJSInterface> WKWebViewJSInterface::Create(WKWebView* webView,
                                                                   JSInterface::PropertyManager* manager)
{
    // The constructor is private, so make_shared cannot reach it and a plain new is used instead.
    std::shared_ptr<WKWebViewJSInterface> bridge(new WKWebViewJSInterface(webView, manager));
    // With no view or no controller, the bridge is still returned but never receives messages.
    if (webView != nullptr && webView->GetConfiguration().userContentController != nullptr)
    {
        for (const char* name : kHandlerNames)
            webView->GetConfiguration().userContentController->AddScriptMessageHandler(bridge, name);
    }
    return bridge;
}

WKWebViewJSInterface::WKWebViewJSInterface(WKWebView* webView, JSInterface::PropertyManager* manager)
    : mWebView(webView), mPropManager(manager),
      mPropMessageHandler(std::make_unique<CVodirGenericPropMessageHandler>(manager))
{
    if (mPropManager != nullptr)
    {
        // The push interface is made only when there is a manager to feed it, and it deletes
        // itself after ShutdownPushInterface.
        mPushInterface = new WebkitJSPushInterface(this);
        mPropManager->SetJSPushInterface(mPushInterface);
    }
}

WKWebViewJSInterface::~WKWebViewJSInterface()
{
    if (mPushInterface != nullptr)
    {
        // The manager must not keep pushing into an interface that is about to delete itself.
        if (mPropManager != nullptr && mPropManager->GetJSPushInterface() == mPushInterface)
            mPropManager->SetJSPushInterface(nullptr);
        // This may delete the push interface at once or only after its queued sends run, so the
        // pointer is dropped and never used again.
        mPushInterface->ShutdownPushInterface();
        mPushInterface = nullptr;
    }
    mPropMessageHandler.reset();
}

void WKWebViewJSInterface::DidReceiveScriptMessage(const WKScriptMessage& message)
{
    if (mPropMessageHandler == nullptr)
        return;
    // Only the page this view loaded from a file may talk to native code; sub-frames and other origins may
    // hold content from anywhere.
    if (!message.frame.mainFrame || message.frame.originProtocol != "file" || !message.frame.originHost.IsEmpty() ||
        !mFilePageLoaded)
        return;

    // A body of the wrong shape gets no reply at all, so its request id stays unanswered on the
    // page.
    const NVariant& body = message.body;
    if (message.name == "registerProperty")
    {
        if (const NArray* args = Shaped(body, "sssn"))
        {
            const auto result = mPropMessageHandler->RegisterProperty(args->GetValueString(0), args->GetValueString(1),
                                                                      args->GetValueString(2));
            // On success the reply carries an encoded empty string; on failure it carries the
            // encoded error text.
            RespondToJS(result.first, IdentifierOf(args->GetValue(3)),
                        NJSONEncoder::Encode(result.first ? NString() : result.second));
        }
    }
    else if (message.name == "getPropertyValue")
    {
        if (const NArray* args = Shaped(body, "ssn"))
        {
            NString value;
            const auto result =
                mPropMessageHandler->GetPropertyValue(args->GetValueString(0), args->GetValueString(1), &value);
            // A successful value goes out as the handler produced it; only the error text is
            // encoded.
            RespondToJS(result.first, IdentifierOf(args->GetValue(2)),
                        result.first ? value : NJSONEncoder::Encode(result.second));
        }
    }
    else if (message.name == "setPropertyValue")
    {
        if (const NArray* args = Shaped(body, "sssn"))
        {
            const auto result = mPropMessageHandler->SetPropertyValue(args->GetValueString(0), args->GetValueString(1),
                                                                      args->GetValueString(2));
            RespondToJS(result.first, IdentifierOf(args->GetValue(3)),
                        NJSONEncoder::Encode(result.first ? NString() : result.second));
        }
    }
    else if (message.name == "resetPropertyList")
    {
        // For this message the body itself is the request id.
        if (IsNumber(body))
        {
            mPropMessageHandler->ResetPropertyList();
            RespondToJS(true, IdentifierOf(body), NJSONEncoder::Encode(NString()));
        }
    }
    else if (message.name == "log")
    {
        // Bodies that are not strings are ignored, and logging sends no reply.
        if (const NString* text = body.GetValue<NString>())
            mPropMessageHandler->LogDebugMessage(*text);
    }
}

void WKWebViewJSInterface::RespondToJS(bool success, int identifier, const NString& message)
{
    // The message is inserted as it is after the id, so callers pass encoded text. Success with id
    // 7 calls propertyManager.WKWebViewResponse(7,...), and failure calls WKWebViewError.
    EvaluateJS(NString::Format("propertyManager.WKWebView%s(%d,%@)", success ? "Response" : "Error", identifier,
                               message));
}

void WKWebViewJSInterface::SendJSValueOfProperty(const NString& name, const NString&)
{
    if (mPropMessageHandler == nullptr)
        return;
    NString data;
    // The type argument is ignored. Nothing is sent when the handler reports failure for the name.
    if (mPropMessageHandler->GetPropertyDataForPush(name, &data).first)
        EvaluateJS(NString::Format("propertyManager.WKWebViewPush(%@)", data));
}

void WKWebViewJSInterface::EvaluateJS(const NString& script)
{
    // After OnWebViewDeleted, every response and push is dropped here.
    if (mWebView != nullptr)
        mWebView->EvaluateJavaScript(script);
}
