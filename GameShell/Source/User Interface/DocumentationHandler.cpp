/*
 * Serves the documentation panels' page properties. GetValue and SetValue route by name to a
 * documentation library, which is an instance one, else one set globally, else the game's
 * documentation manager. Viewing a document stores its index and URL and opens the dialog. The
 * dialog's response either reopens the document outside or clears the stored state.
 */
#include "User Interface/DocumentationHandler.h"

#include "User Interface/PGOWAnalyticsEvent.h"

#include "Documentation/CVodirDocumentationManager.h"
#include "Game/CVodirGame.h"
#include "Network/CInternetUtilities.h"
#include "Strings/CVodirStrings.h"
#include "WebView/JSPropertyManager.h"

#include <atomic>

namespace
{
// A library set process-wide through SetLibrary; atomic so it can be stored and loaded from any
// thread.
std::atomic<IDocumentationLibrary*> gLibrary{nullptr};

// Event properties; the first two also accept a "-" suffix carrying an anchor.
const char* const kEvents[] = {"ViewFAQs", "ViewReadme", "ViewManual", "ViewPrivacy"};
// Pairs of property name and type string, registered as typed properties.
const char* const kTyped[][2] = {
    {"docsEnabled", "bool"},
    {"docsVisible", "bool"},
    {"DocumentationDialog", "bool"},
    {"DocumentationDialogResponse", "string"},
    {"DocumentationDialogPreventClose", "bool"},
    {"DocumentationUrl", "string"},
    {"CreditsDialog", "bool"},
};

// The text after the name's first dash, empty without one.
NString AfterDash(const NString& name)
{
    // "ViewFAQs-install" gives "install"; only the first dash splits, so later dashes stay in the
    // result.
    const std::string& text = name.GetStdString();
    const size_t dash = text.find('-');
    return dash == std::string::npos ? NString() : NString(text.substr(dash + 1));
}

NString Prefix(const NString& name)
{
    const std::string& text = name.GetStdString();
    // "ViewFAQs-install" gives "ViewFAQs"; a name without a dash comes back whole.
    return NString(text.substr(0, text.find('-')));
}
} // namespace

void DocumentationHandler::SetLibrary(IDocumentationLibrary* library)
{
    gLibrary.store(library);
}

namespace
{
// The game's documentation manager seen as a library.
class ManagerLibrary final : public IDocumentationLibrary
{
  public:
    // A listed document counts only when its file is there.
    bool HasDocumentation() override
    {
        // Each call checks the files on disk again.
        for (const NFile& file : Manager().GetDocumentFiles())
            if (file.Exists())
                return true;
        return false;
    }
    int32_t GetDocumentationIndexByName(const NString& name) override
    {
        return Manager().GetDocumentationIndexByName(name);
    }
    NFile GetDocumentationFileByIndex(int32_t index) override { return Manager().GetDocumentationFileByIndex(index); }
    bool GetDocumentationIsRemoteByFile(const NFile& file) override
    {
        return Manager().GetDocumentationIsRemoteByFile(file);
    }
    NString GetRemoteDocumentationUrlByFile(const NFile& file) override
    {
        return Manager().GetRemoteDocumentationUrlByFile(file);
    }
    void OpenDocumentationFileByIndex(int32_t index, const NString& anchor) override
    {
        Manager().OpenDocumentationFileByIndex(index, anchor);
    }
    bool OpenDocumentationFileByName(const NString& name, const NString& anchor) override
    {
        return Manager().OpenDocumentationFileByName(name, anchor);
    }

  private:
    static CVodirDocumentationManager& Manager() { return *CVodirDocumentationManager::Get(); }
};
} // namespace

IDocumentationLibrary* DocumentationHandler::GetLibrary() const
{
    // Lookup order is the instance library, then the global one, then the static manager wrapper,
    // so this never returns null.
    if (mLibrary != nullptr)
        return mLibrary;
    if (IDocumentationLibrary* library = gLibrary.load())
        return library;
    // Without another library the game's documentation manager serves the panels.
    static ManagerLibrary manager;
    return &manager;
}

void DocumentationHandler::Register(JSInterface::PropertyManager* manager)
{
    // The base registration runs first, then every event and typed property, with OpenExternalLink
    // last.
    PropertyHandler::Register(manager);
    JSInterface::PropertyRegistry& registry = manager->GetRegistry();
    for (const char* name : kEvents)
        registry.RegisterHandlerForProperty(name, JSInterface::kEventPropertyType, this);
    for (const auto& entry : kTyped)
        registry.RegisterHandlerForProperty(entry[0], entry[1], this);
    registry.RegisterHandlerForProperty("OpenExternalLink", JSInterface::kEventPropertyType, this);
}

void DocumentationHandler::Push(const char* name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

NArray DocumentationHandler::GetValue(NString name)
{
    IDocumentationLibrary* library = GetLibrary();
    // Computed on every query, so each property read checks the document files.
    const bool hasDocs = library != nullptr && library->HasDocumentation();
    if (name == "docsEnabled")
        return NArray{hasDocs};
    if (name == "docsVisible")
    {
        const CVodirGame* game = CVodirGame::Get();
        // The panel is shown when documents exist or the game's "test" number is non-zero.
        return NArray{hasDocs || (game != nullptr && game->GetPropertyNumber(VodirPropertyCode("test")) != 0)};
    }
    if (name == "DocumentationDialog")
        return NArray{mDialogVisible};
    if (name == "DocumentationUrl")
        return NArray{mDocumentURL};
    if (name == "CreditsDialog")
        return NArray{mCreditsVisible};
    // Any name with this dashed prefix reads true. An unknown name gives an empty array.
    if (name.StartsWith("DocumentationDialogPreventClose-"))
        return NArray{true};
    return NArray();
}

void DocumentationHandler::SetValue(NString name, NArray value)
{
    if (name == "DocumentationDialog")
    {
        // Opening or closing the dialog is not counted as a click.
        mDialogVisible = value.GetValueBool(0);
        return;
    }
    // Every other property records a click before it is handled.
    PGOWAnalyticsEvent::AddClick(name);
    const NString prefix = Prefix(name);
    // "ViewFAQs" and "ViewReadme" match by prefix, so a dash suffix becomes the anchor;
    // "ViewManual" and "ViewPrivacy" must match whole.
    if (prefix == "ViewFAQs")
        ViewDocumentation("faqs", AfterDash(name));
    else if (prefix == "ViewReadme")
        ViewDocumentation("readme", AfterDash(name));
    else if (name == "ViewManual")
    {
        if (IDocumentationLibrary* library = GetLibrary())
            library->OpenDocumentationFileByName("manual", NString());
    }
    else if (name == "ViewPrivacy")
        CInternetUtilities::LaunchURL(CVodirStrings::Get().GetString("Vodir.URLPrivacyPolicy"), false);
    else if (name == "CreditsDialog")
        mCreditsVisible = value.GetValueBool(0);
    else if (name == "DocumentationDialogResponse")
    {
        const NString answer = value.GetValueString(0);
        if (answer == "openInBrowser")
        {
            IDocumentationLibrary* library = GetLibrary();
            // An index of -1 means no document is open, so the response does nothing. The dialog
            // stays open.
            if (mDocumentIndex != -1 && library != nullptr)
                library->OpenDocumentationFileByIndex(mDocumentIndex, NString());
        }
        else if (answer == "ok")
        {
            // The URL is cleared and pushed before the dialog is hidden.
            mDocumentIndex = -1;
            mDocumentURL = NString();
            Push("DocumentationUrl");
            mDialogVisible = false;
            Push("DocumentationDialog");
        }
    }
    else if (prefix == "OpenExternalLink" && name != prefix)
        CInternetUtilities::LaunchURL(AfterDash(name), true);
}

void DocumentationHandler::ViewDocumentation(const NString& kind, const NString& anchor)
{
    IDocumentationLibrary* library = GetLibrary();
    if (library == nullptr)
        return;
    const int32_t index = library->GetDocumentationIndexByName(kind);
    // A kind the library does not know has a negative index and is ignored.
    if (index < 0)
        return;
    const NFile file = library->GetDocumentationFileByIndex(index);
    // A PDF, matched case-insensitively, opens directly without the dialog; any anchor is dropped.
    if (file.GetName().Contains(".pdf", kNStringNoCase))
    {
        library->OpenDocumentationFileByIndex(index, NString());
        return;
    }
    NString address = library->GetDocumentationIsRemoteByFile(file) ? library->GetRemoteDocumentationUrlByFile(file)
                                                                    : file.GetPath();
    // An anchor "setup" turns "<address>" into "<address>#setup".
    if (!anchor.IsEmpty())
        address += NString("#") + anchor;
    // The index is kept so an "openInBrowser" response can reopen the same document.
    mDocumentIndex = index;
    mDocumentURL = address;
    mDialogVisible = true;
    // The URL is pushed before the dialog flag, so the page receives the address first.
    Push("DocumentationUrl");
    Push("DocumentationDialog");
}
