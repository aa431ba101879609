#include "platform/memory.h"

#include <windows.h>

namespace halvorin {

// The C runtime allocates from the process heap, whose large free blocks this decommits.
void return_free_memory() {
    (void)::HeapCompact(::GetProcessHeap(), 0);
}

} // namespace halvorin
