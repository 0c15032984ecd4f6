// The process entry point on Windows: wmain receives the arguments as UTF-16,
// exactly as the command line holds them.
#include <stdio.h>

#include "app/tessaro_main.h"
#include "platform/console.h"
#include "platform/memory_exit.h"
#include "platform/wide-win32.h"

int wmain(int argc, wchar_t** argv) {
  platform::EndWithLineWhenMemoryRunsOut(kNoMemoryToRunLine);
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(platform::FromWide(argv[i]));
  const int code = TessaroMain(args);
  platform::FlushOut();  // reports a write error of the last buffer
  return code;
}
