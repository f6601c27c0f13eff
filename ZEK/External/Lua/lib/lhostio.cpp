// Default host hooks of the libraries: the C library's standard streams, environment and files.
#include <stdio.h>
#include <stdlib.h>

#include "lualib.h"

// Flushing after each write keeps normal and error output in order when both reach the same
// terminal.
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

// fgets keeps the newline and returns null at end of input or on a read error.
static char* default_readline(char* buffer, int size)
{
    return fgets(buffer, size, stdin);
}

static const char* default_getenv(const char* name)
{
    return getenv(name);
}

// Streams travel as void*; each of these casts back to FILE*, so they work only on handles that
// file_open or file_stdin produced.
static void* file_open(const char* path, const char* mode)
{
    return fopen(path, mode);
}

static void* file_stdin(void)
{
    return stdin;
}

static int file_getbyte(void* f)
{
    return getc((FILE*)f);
}

static int file_ungetbyte(int c, void* f)
{
    return ungetc(c, (FILE*)f);
}

static size_t file_readblock(void* buffer, size_t size, void* f)
{
    return fread(buffer, 1, size, (FILE*)f);
}

static int file_atend(void* f)
{
    return feof((FILE*)f);
}

static int file_failed(void* f)
{
    return ferror((FILE*)f);
}

static int file_close(void* f)
{
    return fclose((FILE*)f);
}

// Positional: the entries must follow the field order of luaL_HostFiles.
static const luaL_HostFiles kDefaultFiles = {file_open,      file_stdin, file_getbyte, file_ungetbyte,
                                             file_readblock, file_atend, file_failed,  file_close};

// Through the installed file streams, so that the probe finds what the loader can open.
static int default_readable(const char* path)
{
    const luaL_HostFiles* files = luaL_gethostio()->files;
    void* f = files->openfile(path, "r");
    if (f == NULL)
        return 0;
    files->closefile(f);
    return 1;
}

static const luaL_HostIO kDefaults = {default_writeout, default_writeerr, default_readline,
                                      default_getenv,   default_readable, &kDefaultFiles};

// Starts as the defaults, so luaL_gethostio works before any luaL_sethostio call.
static luaL_HostIO s_hostio = kDefaults;

void luaL_sethostio(const luaL_HostIO* io)
{
    // Each call starts over from the defaults: a null member of io, or a null io, gives back the
    // default, not the previous setting.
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
    if (io->files)
        s_hostio.files = io->files;
}

const luaL_HostIO* luaL_gethostio(void)
{
    // One shared table, so every caller sees later luaL_sethostio changes through the same
    // pointer.
    return &s_hostio;
}
