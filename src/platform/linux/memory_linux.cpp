#include "platform/memory.h"

#include <malloc.h>

namespace halvorin {

void return_free_memory() {
    malloc_trim(0);
}

} // namespace halvorin
