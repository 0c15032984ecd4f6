/*
 * Measures the visible console window, not its buffer; columns 0 to 79 give 80.
 */
#include <windows.h>

#include "platform/terminal.h"

namespace platform {

int ErrorTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace platform
