// Document revision marks: any file must be scanned without reading past the bytes it holds.
#include "Documentation/CVodirDocumentationManager.h"

#include "NData.h"
#include "NFile.h"
#include "NString.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::copy(data, data + size, copy.get());
    (void)CVodirDocumentationManager::GetDocumentRevision(copy.get(), size);

    static NFile file(NString(("/tmp/document-revision-fuzz-" + std::to_string(getpid()) + ".html").c_str()));
    file.SetData(NData(size, data));
    (void)CVodirDocumentationManager::GetDocumentRevision(file);
    return 0;
}
