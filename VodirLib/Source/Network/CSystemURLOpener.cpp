/*
 * Opens URLs by handing them to xdg-open. Install makes Open the workspace's URL handler. Open
 * spawns xdg-open with the URL as its single argument, and only logs to stderr when the URL is
 * empty, starts with '-', or xdg-open is not on PATH.
 */
#include "Network/CSystemURLOpener.h"

#include "System/CVodirWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace
{
bool HasProgramOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string all(path);
    size_t start = 0;
    // Empty PATH entries are skipped; with "/usr/bin:/bin" the loop tries /usr/bin/xdg-open, then
    // /bin/xdg-open.
    while (start <= all.size())
    {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string folder = all.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

void CSystemURLOpener::Install()
{
    CVodirWorkspace::Get().SetURLHandler([](const NString& url) { Open(url); });
}

void CSystemURLOpener::Open(const NString& url)
{
    // The URL travels as one argument, never through a shell; one that looks like an option is refused.
    if (url.IsEmpty() || url.StartsWith("-") || !HasProgramOnPath("xdg-open"))
    {
        std::fprintf(stderr, "LaunchURL: not opened: %s\n", url.GetUTF8());
        return;
    }
    std::string program = "xdg-open";
    std::string argument = url.GetStdString();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
    {
        std::fprintf(stderr, "LaunchURL: xdg-open failed for %s\n", url.GetUTF8());
        return;
    }
    // A detached thread reaps the child so it does not stay behind as a zombie.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
}
