#pragma once
// What a host program does about its own allocator before it loads a
// plug-in. Only the hosts call this: the plug-in never changes the
// allocator of the process it is loaded into.
namespace ffhost {

// With glibc, serve every block from 128 KiB up by mmap and give it back on
// free. The GL driver keeps texture storage in malloc blocks of several MiB
// and a resize frees and allocates them; by default glibc raises its mmap
// threshold to the largest block freed so far, after which such blocks come
// from the heap, the heap fragments across resizes and RSS creeps while the
// live bytes do not. A fixed threshold behaves like the Windows heap with its
// large blocks, so RSS shows what the plug-in and the driver hold. Elsewhere
// it does nothing.
void keepLargeBlocksMapped();

}  // namespace ffhost
