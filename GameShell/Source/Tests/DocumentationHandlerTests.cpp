/*
 * Checks DocumentationHandler, added to a JS property manager, against a fake library that lists
 * documents by file name and records each open call. Tests set a property through the handler,
 * then read its properties back. They also compare the names it pushed and the documents it asked
 * the library to open.
 */
#include "User Interface/DocumentationHandler.h"

#include "WebView/JSPropertyManager.h"

#include <gtest/gtest.h>

namespace DocumentationHandlerTests
{
// Documents by file name; remote ones answer an address of their own. Opens are recorded.
struct Library : IDocumentationLibrary
{
    bool HasDocumentation() override { return !files.empty(); }
    int32_t GetDocumentationIndexByName(const NString& name) override
    {
        // Returns the index of the first file name containing the text, or -1 when none does.
        for (size_t i = 0; i < files.size(); i++)
            if (files[i].Contains(name))
                return int32_t(i);
        return -1;
    }
    // The index must be one the search returned; it is used without a range check.
    NFile GetDocumentationFileByIndex(int32_t index) override { return NFile(NString("/docs/") + files[size_t(index)]); }
    bool GetDocumentationIsRemoteByFile(const NFile& file) override { return file.GetName().StartsWith("remote"); }
    NString GetRemoteDocumentationUrlByFile(const NFile& file) override
    {
        return NString("https://docs.example/") + file.GetName();
    }
    // Opening by index records the file name, while opening by name records the name as given, so
    // the tests can tell which path the handler took.
    void OpenDocumentationFileByIndex(int32_t index, const NString&) override { opened.push_back(files[size_t(index)]); }
    bool OpenDocumentationFileByName(const NString& name, const NString&) override
    {
        opened.push_back(name);
        return true;
    }
    std::vector<NString> files;
    std::vector<NString> opened;
};

struct Pushes : JSInterface::JSPushInterface
{
    void PushPropertyToJS(NString name) override { names.push_back(name); }
    void ShutdownPushInterface() override {}
    std::vector<NString> names;
};

class Manager : public JSInterface::PropertyManager
{
  public:
    explicit Manager(IDocumentationLibrary* library)
    {
        // The manager owns the handler; the raw pointer only lets the tests call it directly.
        handler = AddHandler(std::make_unique<DocumentationHandler>(library));
    }
    DocumentationHandler* handler;
};

class Documentation : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        manager.Initialise();
        manager.SetJSPushInterface(&pushes);
    }
    NArray Get(const char* name) { return manager.handler->GetValue(name); }
    void Set(const char* name, NArray value = NArray()) { manager.handler->SetValue(name, value); }

    // Declared before manager so both outlive it, since the handler holds a pointer to library and
    // SetUp gives the manager pushes.
    Library library;
    Pushes pushes;
    Manager manager{&library};
};
} // namespace DocumentationHandlerTests

using DocumentationHandlerTests::Documentation;

TEST_F(Documentation, DialogShowsTheDocumentAtTheAnchorAndOkClosesIt)
{
    library.files = {"manual.pdf", "readme.html", "remote_faqs.html"};
    EXPECT_EQ(Get("docsEnabled"), (NArray{true}));
    Set("ViewReadme-a-b");
    // The text after the first hyphen becomes the anchor, hyphens and all: "-a-b" gives "#a-b".
    EXPECT_EQ(Get("DocumentationUrl"), (NArray{NString("/docs/readme.html#a-b")}));
    EXPECT_EQ(Get("DocumentationDialog"), (NArray{true}));
    EXPECT_EQ(pushes.names, (std::vector<NString>{"DocumentationUrl", "DocumentationDialog"}));
    Set("ViewFAQs-install");
    EXPECT_EQ(Get("DocumentationUrl"), (NArray{NString("https://docs.example/remote_faqs.html#install")}));

    // The response opens the dialog's current document, the remote one, through the library by
    // index.
    Set("DocumentationDialogResponse", NArray{NString("openInBrowser")});
    EXPECT_EQ(library.opened, (std::vector<NString>{"remote_faqs.html"}));
    // Closing the dialog from the page keeps the document; "ok" forgets it.
    pushes.names.clear();
    Set("DocumentationDialog", NArray{false});
    EXPECT_TRUE(pushes.names.empty());
    Set("DocumentationDialogResponse", NArray{NString("ok")});
    EXPECT_EQ(Get("DocumentationUrl"), (NArray{NString()}));
    EXPECT_EQ(pushes.names, (std::vector<NString>{"DocumentationUrl", "DocumentationDialog"}));
    Set("DocumentationDialogResponse", NArray{NString("openInBrowser")});
    // After "ok" there is no document, so a second open request records nothing.
    EXPECT_EQ(library.opened.size(), 1u);

    EXPECT_EQ(Get("DocumentationDialogPreventClose"), NArray());
    EXPECT_EQ(Get("DocumentationDialogPreventClose-faq"), (NArray{true}));
    // The manual request reaches the library's open-by-name with "manual" rather than the index
    // path.
    Set("ViewManual");
    EXPECT_EQ(library.opened.back(), NString("manual"));
}

TEST_F(Documentation, PdfOpensWithTheSystemAndMissingDocumentsDoNothing)
{
    library.files = {"faqs.PDF"};
    Set("ViewFAQs");
    // A PDF goes to the library by index at once, with no dialog and nothing pushed.
    EXPECT_EQ(library.opened, (std::vector<NString>{"faqs.PDF"}));
    EXPECT_EQ(Get("DocumentationDialog"), (NArray{false}));
    EXPECT_TRUE(pushes.names.empty());

    library.files = {"manual.pdf"};
    Set("ViewReadme-x");
    EXPECT_EQ(Get("DocumentationDialog"), (NArray{false}));
    EXPECT_TRUE(pushes.names.empty());

    library.files.clear();
    EXPECT_EQ(Get("docsEnabled"), (NArray{false}));
    EXPECT_EQ(Get("docsVisible"), (NArray{false})); // no game object, no tester mode
    DocumentationHandler bare;
    bare.SetValue("ViewFAQs", NArray()); // no library at all
    EXPECT_EQ(bare.GetValue("docsEnabled"), (NArray{false}));
}
