// The process entry point on Windows: wmain receives the arguments as UTF-16,
// exactly as the command line holds them.
#include "app/tessaro_main.h"
#include "platform/wide-win32.h"

int wmain(int argc, wchar_t** argv) {
  return TessaroMain(argc, [argv](int i) { return platform::FromWide(argv[i]); });
}
