#pragma once

#include "WebView/JSPropertyHandler.h"

#include "NFile.h"

#include <cstdint>

// What the documentation screen needs of the game's documents.
class IDocumentationLibrary
{
  public:
    virtual ~IDocumentationLibrary() = default;
    virtual bool HasDocumentation() = 0;
    // The first document whose file name contains `name`, or -1.
    virtual int32_t GetDocumentationIndexByName(const NString& name) = 0;
    virtual NFile GetDocumentationFileByIndex(int32_t index) = 0;
    virtual bool GetDocumentationIsRemoteByFile(const NFile& file) = 0;
    virtual NString GetRemoteDocumentationUrlByFile(const NFile& file) = 0;
    // Opens the document with the system.
    virtual void OpenDocumentationFileByIndex(int32_t index, const NString& anchor) = 0;
    virtual bool OpenDocumentationFileByName(const NString& name, const NString& anchor) = 0;
};

// The documentation and credits panels of a page: whether documents exist, the FAQ, read-me, manual and privacy
// pages, a document shown in the page's own dialog, and external links.
class DocumentationHandler : public JSInterface::PropertyHandler
{
  public:
    // Without a library of its own the handler uses the process-wide one; with neither there are no documents.
    explicit DocumentationHandler(IDocumentationLibrary* library = nullptr) : mLibrary(library) {}
    static void SetLibrary(IDocumentationLibrary* library);

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override {}
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void ViewDocumentation(const NString& kind, const NString& anchor);

  private:
    IDocumentationLibrary* GetLibrary() const;
    void Push(const char* name);

    IDocumentationLibrary* mLibrary;
    bool mDialogVisible = false;
    int32_t mDocumentIndex = -1;
    NString mDocumentURL;
    bool mCreditsVisible = false;
};
