// The vector instructions the sheet reading files use: SSE2 wherever the
// target has it; AVX2 and AVX-512 paths, chosen at run time, on x86-64.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KARVELO_SHEETS_AVX2 1
#endif
