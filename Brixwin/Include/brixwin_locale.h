#pragma once

// setlocale with the Windows language names ("deu", "jpn", ...) and Windows code-page numbers in locale names
// ("de_DE.28591"). The locale decides the encoding of every narrow string of the emulation.

extern "C" {
enum BrixCodePageDirection
{
    kBrixCodePageToPlatform, // code-page numbers become the platform's code-set names
    kBrixCodePageToWindows,  // platform code-set names become code-page numbers
};

// The category is one of the platform's LC_ values. Answers the locale with Windows code-page numbers, or null
// when the platform refuses the name (the locale then stays as it was). The text is shared: see below.
const char* brixwin_setlocale(int category, const char* locale);

// Rewrites the code set of each part of a locale name. The result is one process-wide text, valid until the
// next call from any thread: copy it before another thread may call.
const char* brixwin_ConvertCodePage(const char* locale, BrixCodePageDirection direction);
}
