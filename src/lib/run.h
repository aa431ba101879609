#pragma once

namespace halvorin {

// The windowed program: builds the application, shows its one window and runs the event
// loop until the window is gone. A fatal error of the host ends the process with status 101.
void run();

} // namespace halvorin
