// keelfmt's output: every message goes through DOS to standard output.
#pragma once

// printf-style; the text is passed to DOS byte for byte.
[[gnu::format(printf, 1, 2)]] void FmtPrint(const char* format, ...);
