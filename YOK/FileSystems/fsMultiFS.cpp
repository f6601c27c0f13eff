/*
 * Serves several member file systems as one. Members are kept in registration order and are
 * searched from the back, so for each path FindFS returns the latest member whose Exists succeeds;
 * reads and attribute and metadata changes go to that member, while create, delete, rename and
 * CreatePath are refused. Listings are CMultiEnum objects that visit the members that have the
 * folder, latest first, and use m_seen to skip names already given.
 */
#include "FileSystems/fsMultiFS.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsInternal.h"
#include "crError.h"

#include <string>
#include <unordered_map>

namespace YOK
{

namespace
{

// The merged listing: members latest first, each name (compared exactly) taken from the first member that
// lists it.
class CMultiEnum : public FS::IEnum, public virtual CFSRefCounted
{
  public:
    // m_position starts at the member count, so the first pre-decrement picks the latest member.
    CMultiEnum(std::vector<RCPtr<IFileSystem>> members, const char* folder)
        : m_members(std::move(members)), m_position(m_members.size()), m_folder(folder != nullptr ? folder : "")
    {
    }

    // Finds the first member with entries; returns the error that stops the start, if any.
    const char* Start()
    {
        while (m_position > 0)
        {
            IFileSystem* member = m_members[--m_position];
            // Members that lack the folder are skipped without being asked to list it.
            if (!member->Exists(m_folder.c_str()))
                continue;
            const char* err = member->FindFirst(m_inner, m_folder.c_str());
            // A missing path counts as an empty member. Any other error ends Start and is returned
            // to the caller.
            if (err == ErrPathNotFound)
            {
                m_inner.Reset();
                continue;
            }
            if (err != nullptr)
                return err;
            if (m_inner && m_inner->IsValid())
            {
                // The first name is recorded here so that Next skips the same name in older
                // members.
                m_seen[m_inner->GetFilename()] = 1;
                return nullptr;
            }
            m_inner.Reset();
        }
        // When no member has entries, m_inner stays null, IsValid is false and no error is given.
        return nullptr;
    }

    bool IsValid() override { return bool(m_inner); }
    const char* GetFilename() override { return m_inner ? m_inner->GetFilename() : nullptr; }
    const char* GetFilepath() override { return m_inner ? m_inner->GetFilepath() : nullptr; }
    unsigned GetAttributes() override { return m_inner ? m_inner->GetAttributes() : 0; }

    const char* Next() override
    {
        // A listing that is over stays over.
        while (m_inner)
        {
            // The inner error is ignored; the IsValid loop below decides whether to move on.
            m_inner->Next();
            // An exhausted inner listing moves on to the next older member. If that member's
            // FindFirst yields nothing, m_inner is left unchanged and the loop tries the next
            // member.
            while (!m_inner->IsValid())
            {
                if (m_position == 0)
                {
                    m_inner.Reset();
                    return nullptr;
                }
                IFileSystem* member = m_members[--m_position];
                if (!member->Exists(m_folder.c_str()))
                    continue;
                RCPtr<FS::IEnum> next;
                member->FindFirst(next, m_folder.c_str()); // errors end this member's part only
                if (next)
                    m_inner = next;
            }
            // m_seen counts each name. For example, if the latest member lists "x" (count 1) and
            // an older member also lists "x" (count 2), the older one is skipped. Names are
            // compared exactly, so "X" and "x" both appear.
            if (++m_seen[m_inner->GetFilename()] == 1)
                return nullptr;
        }
        return nullptr;
    }

  private:
    std::vector<RCPtr<IFileSystem>> m_members;
    // Also the index of the member being listed, since every step pre-decrements it.
    size_t m_position; // members left to list, counted from the front
    RCPtr<FS::IEnum> m_inner;
    std::string m_folder;
    std::unordered_map<std::string, uint32_t> m_seen;
};
} // namespace

RCPtr<IMultiFS> CreateMultiFS()
{
    return RCPtr<IMultiFS>(new CMultiFS());
}

void CMultiFS::RegisterFS(RCPtr<IFileSystem> fs)
{
    CFSLockGuard guard;
    // Appending makes the new member win over every earlier member.
    m_members.push_back(fs);
}

const char* CMultiFS::UnregisterFS(RCPtr<IFileSystem> fs)
{
    // Because removed is declared before guard, it is destroyed after the guard, so the member's
    // last reference is dropped once the lock scope has ended.
    RCPtr<IFileSystem> removed; // released after the lock
    CFSLockGuard guard;
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->Get() == fs.Get())
        {
            removed = *it;
            m_members.erase(it);
            return nullptr;
        }
    return ErrPathNotFound;
}

RCPtr<IFileSystem> CMultiFS::FindFS(const char* path)
{
    // Counting down with i-- > 0 visits size-1 through 0 and does nothing for an empty list.
    for (size_t i = m_members.size(); i-- > 0;)
        if (m_members[i]->Exists(path))
            return m_members[i];
    return nullptr;
}

const char* CMultiFS::Open(RCPtr<IBlock>& block, const char* path, unsigned flags)
{
    // Creation is refused before any lookup. A write without OpenCreate still reaches the member
    // that has the file.
    if ((flags & FS::OpenCreate) != 0)
        return ErrAccessDenied;
    RCPtr<IFileSystem> member = FindFS(path);
    if (!member)
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));
    return member->Open(block, path, flags);
}

const char* CMultiFS::FindFirst(RCPtr<FS::IEnum>& e, const char* folder)
{
    // The member list is copied into the listing, so later registrations do not change a listing
    // that is already running.
    RCPtr<CMultiEnum> listing(new CMultiEnum(m_members, folder));
    const char* err = listing->Start();
    // e is set even when Start fails; the facade's FindFirst resets it on error.
    e = listing.Get();
    return err;
}

bool CMultiFS::Exists(const char* path)
{
    return bool(FindFS(path));
}

unsigned CMultiFS::GetSize(const char* path)
{
    RCPtr<IFileSystem> member = FindFS(path);
    return member ? member->GetSize(path) : 0;
}

const char* CMultiFS::Delete(const char*)
{
    return ErrAccessDenied;
}

const char* CMultiFS::Rename(const char*, const char*)
{
    return ErrAccessDenied;
}

const char* CMultiFS::CreatePath(const char*)
{
    return ErrAccessDenied;
}

// Writes such as ChangeAttributes and SetMetadata land in the latest member that already has the
// path. A path that no member has gives ErrPathNotFound.
#define YOK_OVERLAY_FORWARD(call)                                                                             \
    RCPtr<IFileSystem> member = FindFS(path);                                                                 \
    if (!member)                                                                                              \
        return ErrorRaise(ErrPathNotFound, "%s", Safe(path));                                                 \
    return member->call

const char* CMultiFS::GetAttributes(unsigned& attributes, const char* path)
{
    YOK_OVERLAY_FORWARD(GetAttributes(attributes, path));
}

const char* CMultiFS::ChangeAttributes(const char* path, unsigned set, unsigned clear)
{
    YOK_OVERLAY_FORWARD(ChangeAttributes(path, set, clear));
}

const char* CMultiFS::GetMetadata(const char* path, const StrID& id, RCPtr<IBlock>& block)
{
    YOK_OVERLAY_FORWARD(GetMetadata(path, id, block));
}

const char* CMultiFS::SetMetadata(const char* path, const StrID& id, RCPtr<IBlock> block)
{
    YOK_OVERLAY_FORWARD(SetMetadata(path, id, block));
}

const char* CMultiFS::GetMetadata(const char* path, const StrID& id, int& value)
{
    YOK_OVERLAY_FORWARD(GetMetadata(path, id, value));
}

const char* CMultiFS::SetMetadata(const char* path, const StrID& id, int value)
{
    YOK_OVERLAY_FORWARD(SetMetadata(path, id, value));
}

#undef YOK_OVERLAY_FORWARD

const char* CMultiFS::Flush()
{
    // Loops over a copy, so a change to m_members during a member's Flush cannot upset the loop.
    // The first error stops the loop, and the remaining older members are not flushed.
    const std::vector<RCPtr<IFileSystem>> members = m_members;
    for (size_t i = members.size(); i-- > 0;)
        if (const char* err = members[i]->Flush())
            return err;
    return nullptr;
}

} // namespace YOK
