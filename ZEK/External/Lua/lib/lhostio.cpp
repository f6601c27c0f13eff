// Default host hooks of the libraries: the C library's standard streams, environment and files.
#include <stdio.h>
#include <stdlib.h>

#include "lualib.h"

static void default_writeout(const char* text)
{
    fputs(text, stdout);
    fflush(stdout);
}

static void default_writeerr(const char* text)
{
    fputs(text, stderr);
    fflush(stderr);
}

static char* default_readline(char* buffer, int size)
{
    return fgets(buffer, size, stdin);
}

static const char* default_getenv(const char* name)
{
    return getenv(name);
}

static int default_readable(const char* path)
{
    FILE* f = fopen(path, "r");
    if (f == NULL)
        return 0;
    fclose(f);
    return 1;
}

static const luaL_HostIO kDefaults = {default_writeout, default_writeerr, default_readline, default_getenv,
                                      default_readable};

static luaL_HostIO s_hostio = kDefaults;

void luaL_sethostio(const luaL_HostIO* io)
{
    s_hostio = kDefaults;
    if (io == NULL)
        return;
    if (io->writeout)
        s_hostio.writeout = io->writeout;
    if (io->writeerr)
        s_hostio.writeerr = io->writeerr;
    if (io->readline)
        s_hostio.readline = io->readline;
    if (io->getenv)
        s_hostio.getenv = io->getenv;
    if (io->readable)
        s_hostio.readable = io->readable;
}

const luaL_HostIO* luaL_gethostio(void)
{
    return &s_hostio;
}
