#pragma once

namespace corvane {

// Starts the shell and runs its event loop until the application exits.
[[noreturn]] void run(int argc, char **argv);

} // namespace corvane
