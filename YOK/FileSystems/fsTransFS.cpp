/*
 * Forwards every file-system call to a parent after putting a fixed prefix in front of each path,
 * so a sub-tree of the parent looks like a root of its own. Translate builds the parent's path for
 * each call. FindFirst wraps the parent's listing in an Enum that strips as many characters from
 * each reported path as Translate added. The parent's errors and results pass back unchanged.
 */
#include "FileSystems/fsTransFS.h"

#include <cstring>

namespace YOK
{

const char* CTransFS::Enum::GetFilepath()
{
    const char* path = m_inner->GetFilepath();
    if (path == nullptr)
        return nullptr;
    // A path shorter than the prefix (not valid, or spelled otherwise by the parent) is cut to nothing.
    const size_t length = std::strlen(path);
    // With the prefix "data/" (length 5), "data/a.txt" comes back as "a.txt".
    return length >= size_t(m_prefixLength) ? path + m_prefixLength : path + length;
}

const char* CTransFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    // The temporary string from Translate lives to the end of the full expression, so its c_str
    // pointer stays valid for the whole parent call.
    return m_parent->Open(block, Translate(path).c_str(), flags);
}

const char* CTransFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    RCPtr<FS::IEnum> inner;
    // On a parent failure e is left untouched and the parent's error is returned as it is.
    if (const char* err = m_parent->FindFirst(inner, Translate(folder).c_str()))
        return err;
    // The length strips exactly the characters Translate put in front.
    e = new Enum(int(m_prefix.size()), inner);
    return nullptr;
}

bool CTransFS::Exists(const char* path) { return m_parent->Exists(Translate(path).c_str()); }

unsigned CTransFS::GetSize(const char* path) { return m_parent->GetSize(Translate(path).c_str()); }

const char* CTransFS::Delete(const char* path) { return m_parent->Delete(Translate(path).c_str()); }

const char* CTransFS::Rename(const char* from, const char* to)
{
    // Each path gets the prefix in its own temporary, and both stay alive for the parent call.
    return m_parent->Rename(Translate(from).c_str(), Translate(to).c_str());
}

const char* CTransFS::GetAttributes(unsigned& attributes, const char* path)
{
    return m_parent->GetAttributes(attributes, Translate(path).c_str());
}

const char* CTransFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    return m_parent->ChangeAttributes(Translate(path).c_str(), set, clear);
}

const char* CTransFS::CreatePath(const char* path) { return m_parent->CreatePath(Translate(path).c_str()); }

const char* CTransFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    return m_parent->GetMetadata(Translate(path).c_str(), id, block);
}

const char* CTransFS::SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block)
{
    return m_parent->SetMetadata(Translate(path).c_str(), id, block);
}

const char* CTransFS::GetMetadata(const char* path, const StrID& id, int& value)
{
    return m_parent->GetMetadata(Translate(path).c_str(), id, value);
}

const char* CTransFS::SetMetadata(const char* path, const StrID& id, int value)
{
    return m_parent->SetMetadata(Translate(path).c_str(), id, value);
}

RCPtr<ITransFS> CreateTransFS(const char* prefix, RCPtr<IFileSystem> parent)
{
    // A null prefix becomes an empty one, and paths then pass through unchanged.
    return new CTransFS(prefix, parent);
}

} // namespace YOK
