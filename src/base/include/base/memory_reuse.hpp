#pragma once
/// How freed memory goes back to the system, for commands whose threads free and allocate
/// large buffers all the time.

namespace tandrel {

/// Keeps memory the program frees for its own later use, instead of handing each large block
/// back to the kernel as soon as it is freed (glibc maps blocks of 128 kB or more on their
/// own and unmaps them when freed, and trims its heaps). Every unmapping while several threads
/// run makes the kernel flush the page tables of each core that ran one of them: on 15
/// threads the end of a `features` run spent 6-9 ms, and its rows some 10 % of their time,
/// on those flushes. The memory is returned when the process ends; the peak is unchanged.
/// Call before any thread starts.
void keep_freed_memory();

}  // namespace tandrel
