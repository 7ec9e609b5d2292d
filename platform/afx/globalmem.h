// Movable global memory blocks, as handed by handle to code that expects a
// packed bitmap in one block (the barcode toolkit).
#pragma once

#include <cstddef>

using HGLOBAL = void*;

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` (zero-filled with GMEM_ZEROINIT); null when it cannot be had.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
// Pointer to the block's bytes; null for a null handle.
void* GlobalLock(HGLOBAL mem);
// Non-zero while the block is still locked.
int GlobalUnlock(HGLOBAL mem);
std::size_t GlobalSize(HGLOBAL mem);
// Frees the block; returns null on success.
HGLOBAL GlobalFree(HGLOBAL mem);
