/*
 * Keeps memory blocks behind opaque handles, on top of the C heap. A handle is the address of a
 * small header holding the size, a lock count and a pointer to the bytes, which are allocated
 * separately. The bytes keep their address until GlobalFree, so locking only counts and hands that
 * address out.
 */
#include "afx/globalmem.h"

#include <cstdlib>
#include <new>

namespace {
struct GlobalBlock {
    std::size_t size;
    int locks;
    unsigned char* data;
};
}  // namespace

HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes) {
    auto* block = new (std::nothrow) GlobalBlock{bytes, 0, nullptr};
    if (!block)
        return nullptr;
    // A request for 0 bytes still allocates one, so null here means failure, while GlobalSize
    // reports 0.
    block->data = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                                                      : std::malloc(bytes ? bytes : 1));
    if (!block->data) {
        delete block;
        return nullptr;
    }
    return block;
}

void* GlobalLock(HGLOBAL mem) {
    if (!mem)
        return nullptr;
    auto* block = static_cast<GlobalBlock*>(mem);
    ++block->locks;
    return block->data;
}

int GlobalUnlock(HGLOBAL mem) {
    if (!mem)
        return 0;
    auto* block = static_cast<GlobalBlock*>(mem);
    // An unlock without a matching lock leaves the count at 0.
    if (block->locks > 0)
        --block->locks;
    return block->locks;
}

std::size_t GlobalSize(HGLOBAL mem) {
    return mem ? static_cast<GlobalBlock*>(mem)->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem)
        return nullptr;
    auto* block = static_cast<GlobalBlock*>(mem);
    // Both parts go whatever the lock count is, so pointers from GlobalLock end here.
    std::free(block->data);
    delete block;
    return nullptr;
}
