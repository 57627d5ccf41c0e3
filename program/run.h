#pragma once

namespace launcher {

// Starts the launcher and runs it until its window closes. Fatal start-up
// errors end the process with status 101.
void run();

}  // namespace launcher
