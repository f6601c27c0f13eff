#pragma once

// Small free functions used across the engine: packed colours, the highest set bit, file names in paths and
// the file-and-line reference in a line of script output.

#include <cstdint>

namespace YOK
{

// Packed colours hold alpha, red, green and blue from the high byte down. The input holds hue in bits 20-29
// (170 per sixth of the circle), saturation in bits 10-19 and brightness in bits 0-9; alpha of the result is 0.
uint32_t HSBtoRGB(uint32_t hsb);
// Every channel (b - a) * t + a, truncated, for t from 0 to 1.
uint32_t LerpRGB(uint32_t a, uint32_t b, float t);

// Index of the highest set bit; 0 for 0.
int LeftMost(uint32_t x);

// After the last "." anywhere in the text; null when there is none or the text is empty.
const char* GetFileExtension(const char* path);
// After the last "\\" or "/"; the whole text when there is none; null for an empty text.
const char* GetFileName(const char* path);

// Finds the last "<file><ext>:<line>" or "<file><ext>(<line>)" reference in text (blanks allowed around the
// separator). Copies the file name into file, stores the line and a pointer behind the number (behind the ")")
// in rest, and returns where the file name starts in text; null when there is none.
const char* ScanFileName(const char* text, const char* extension, char* file, int& line, char** rest);

} // namespace YOK
