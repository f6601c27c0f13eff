#pragma once

// The emulation's entry points for the game shell: start-up, the engine's WinMain, shut-down and the
// command-line switches.

#include "windef.h"

#include <NString.h>

using BrixWinMainEntry = int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int);

// Once, on the main thread, before BrixInvokeWinMain: the environment block and the device notifier.
void BrixInitialize();
// Once, at the end: flushes the registry; unless the process ends fast, also tears down what start-up made.
void BrixTerminate();
void BrixSetWinMain(BrixWinMainEntry entry);
// Runs WinMain to its end on a thread of its own (the main thread keeps its run loop meanwhile). Fills
// __argc, __argv and __wargv first; does nothing without an entry.
void BrixInvokeWinMain();
bool IsBrixInWinMain();

// The value given to a switch ("-name=value", "--name value", "-name \"a b\""), read from the assembled command
// line; empty when absent.
NString GetBrixCommandLineFlag(const NString& name);
// Arguments equal to this text are left out of the command line (the game shell's own switches).
void AddBrixCommandLineFilteredArg(const NString& text);

// The MSVC argument globals, filled by BrixInvokeWinMain.
extern "C" {
extern int __argc;
extern char** __argv;
extern WCHAR** __wargv;
}
