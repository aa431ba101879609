#pragma once

namespace halvorin {

// Gives the system back the memory that the allocator keeps free after a large piece of work,
// such as loading or answering a list of thousands of PCs, which would otherwise stay with the
// process for as long as it runs.
void return_free_memory();

} // namespace halvorin
