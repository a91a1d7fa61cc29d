// The functions of ICU's common library the text layer calls: lowering a character beyond ASCII
// and converting code page 936. The library is loaded the first time one of them is needed, not
// with the program: loading and relocating it was a sixth of the start of a program that never
// needs them, such as an automation script that reads and writes a ledger.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

struct IcuLibrary {
    decltype(&u_tolower) toLower;
    decltype(&ucnv_open) openConverter;
    decltype(&ucnv_close) closeConverter;
    decltype(&ucnv_toUChars) toUChars;
};

// The library's functions, loaded once by whichever thread asks first; null when the library or
// one of them cannot be found.
const IcuLibrary* LoadedIcu();
