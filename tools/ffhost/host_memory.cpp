/*
 * Fixes glibc's mmap threshold at 131072 bytes, which also stops its automatic growth.
 */
#include "host_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ffhost {

void keepLargeBlocksMapped() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace ffhost
