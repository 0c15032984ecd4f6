#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/startup.h"

namespace platform {

bool InitializeFramework() {
  // The program's module and its command line: without them the process
  // cannot run.
  if (GetModuleHandleW(nullptr) == nullptr || GetCommandLineW() == nullptr) return false;
  // Standard output and error in the C run-time's text mode, whatever the
  // run-time's default: each LF goes out as CR LF.
  // A stream without a descriptor (a process started without one) is left
  // alone.
  if (_fileno(stdout) >= 0) _setmode(_fileno(stdout), _O_TEXT);
  if (_fileno(stderr) >= 0) _setmode(_fileno(stderr), _O_TEXT);
  return true;
}

}  // namespace platform
