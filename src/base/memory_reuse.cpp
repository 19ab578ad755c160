#include "base/memory_reuse.hpp"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tandrel {

void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks up to 32 MB (the most glibc allows) come from the heaps, which are not trimmed
    // while less than 1 GB of them is free. A refused setting leaves glibc's own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace tandrel
