#pragma once

// Writes effect source that has no pre-built binary below the log folder, with the files it includes and a
// batch file holding the matching compiler command, so that it can be compiled offline.

#include <d3dx9core.h>

#include "NFile.h"

#include <string>

using TvnShaderMacro = D3DXMACRO;
using TvnID3DInclude = ID3DXInclude;

// The folder below the log folder that receives dumps.
extern std::string vodirShaderDirectory;

// The compiler options of the shader compile flags, in the compiler's order.
std::string TvnShaderCompileOptions(unsigned flags);

// The "/D" options of the macros other than DEFINE_LITERALS, each safe to stand on a cmd.exe command line.
std::string TvnShaderDefineOptions(const TvnShaderMacro* macros);

// Dumps into the log folder's dump folder, below the child `name` when it is not empty. A name that is not a
// plain relative name dumps nothing.
void TvnDumpShaderSource(std::string& name, const char* source, size_t length, const TvnShaderMacro* macros,
                         TvnID3DInclude* include, const char* entryPoint, const char* profile, unsigned flags);

// The same, into `folder`.
void TvnDumpShaderSourceTo(const NFile& folder, const std::string& name, const char* source, size_t length,
                           const TvnShaderMacro* macros, TvnID3DInclude* include, const char* entryPoint,
                           const char* profile, unsigned flags);

// Writes the files that `text` includes into `folder`, recursively. Only plain relative names are written,
// each file once.
void DumpHLSLIncludes(const std::string& text, TvnID3DInclude* include, NFile& folder);

// True for a relative name without "..", a root, a drive or an empty part.
bool TvnIsPlainRelativeName(const std::string& name);
