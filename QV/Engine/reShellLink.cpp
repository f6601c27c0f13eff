/*
 * Keeps the registered shell link in an atomic pointer. GetShellLink falls back to a
 * function-local default ShellLink whenever none is set.
 */
#include "reShellLink.h"

#include <atomic>

namespace QV
{
namespace
{
std::atomic<ShellLink*> s_pShellLink{nullptr};
}

void SetShellLink(ShellLink* link)
{
    s_pShellLink.store(link);
}

ShellLink& GetShellLink()
{
    static ShellLink s_defaultLink;
    ShellLink* link = s_pShellLink.load();
    return link != nullptr ? *link : s_defaultLink;
}

bool IsShellLinkSet()
{
    return s_pShellLink.load() != nullptr;
}

} // namespace QV
