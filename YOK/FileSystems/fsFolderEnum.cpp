/*
 * Walks a folder tree through the facade. The constructor lists the start folder and calls
 * LocateFirst, which keeps opening subfolder listings until the top one stands on a file or has
 * run out. Next advances the top listing and descends again, and every query reads the top listing
 * of m_stack.
 */
#include "FileSystems/fsFolderEnum.h"

#include "FileSystems/fsFacade.h"

#include <string>

namespace YOK
{

CFolderEnum::CFolderEnum(const char* folder, const char*& error)
{
    std::string start = folder != nullptr ? folder : "";
    // One trailing separator is dropped because entry paths are formed as folder, '/', name, so
    // "a/" would otherwise give "a//x".
    if (!start.empty() && (start.back() == '/' || start.back() == '\\'))
        start.pop_back();
    RCPtr<FS::IEnum> first;
    error = FS::FindFirst(first, start.c_str());
    if (error != nullptr)
        return;
    m_stack.push_back(first);
    error = LocateFirst();
}

const char* CFolderEnum::LocateFirst()
{
    // Each folder entry is entered before it is reported; the folder is reported later, after its
    // own listing is exhausted and popped.
    while (!m_stack.empty() && m_stack.back()->IsValid() && (m_stack.back()->GetAttributes() & FS::AttrFolder) != 0)
    {
        const std::string path = m_stack.back()->GetFilepath();
        RCPtr<FS::IEnum> sub;
        // An error part-way down keeps the listings already pushed and passes the error back.
        if (const char* error = FS::FindFirst(sub, path.c_str()))
            return error;
        m_stack.push_back(sub);
    }
    // An exhausted listing leaves its parent standing on the folder it listed, which is reported now.
    if (!m_stack.empty() && !m_stack.back()->IsValid())
        m_stack.pop_back();
    return nullptr;
}

bool CFolderEnum::IsValid()
{
    return !m_stack.empty() && m_stack.back()->IsValid();
}

const char* CFolderEnum::Next()
{
    // Once every listing has been popped, the walk is over.
    if (m_stack.empty())
        return ErrNoMoreFiles;
    if (const char* error = m_stack.back()->Next())
        return error;
    return LocateFirst();
}

const char* CFolderEnum::GetFilename()
{
    return m_stack.empty() ? nullptr : m_stack.back()->GetFilename();
}

const char* CFolderEnum::GetFilepath()
{
    return m_stack.empty() ? nullptr : m_stack.back()->GetFilepath();
}

unsigned CFolderEnum::GetAttributes()
{
    return m_stack.empty() ? 0 : m_stack.back()->GetAttributes();
}

} // namespace YOK
