// The process entry point on POSIX: arguments arrive as bytes, which become
// UTF-16 without loss (see platform/utf.h).
#include <stdio.h>

#include "app/tessaro_main.h"
#include "platform/console.h"
#include "platform/memory_exit.h"
#include "platform/utf.h"

int main(int argc, char** argv) {
  platform::EndWithLineWhenMemoryRunsOut(kNoMemoryToRunLine);
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(platform::Utf8ToUtf16Lossless(argv[i]));
  const int code = TessaroMain(args);
  platform::FlushOut();  // reports a write error of the last buffer
  return code;
}
