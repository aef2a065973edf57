// Character-set translation between Mac OS Roman (the text of Macintosh
// pictures) and Windows-1252 (the ANSI set of metafile fonts).  Bytes below
// 80h are the same in both and pass unchanged; a character that has no
// counterpart becomes its closest single-byte form, or '?' when there is none.
#pragma once

#include <cstdint>

uint8_t MacRomanToWindows1252(uint8_t c);
uint8_t Windows1252ToMacRoman(uint8_t c);
