// The process entry point on POSIX: arguments arrive as bytes, which become
// UTF-16 without loss (see platform/utf.h).
#include "app/tessaro_main.h"
#include "platform/utf.h"

int main(int argc, char** argv) {
  return TessaroMain(argc, [argv](int i) { return platform::Utf8ToUtf16Lossless(argv[i]); });
}
