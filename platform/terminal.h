// The terminal that standard error shows on, for the status line.
#pragma once

namespace platform {

// The columns of the terminal (on Windows, the console window) that standard
// error writes to; 0 when standard error is no terminal or the terminal does
// not tell.
int ErrorTerminalColumns();

}  // namespace platform
