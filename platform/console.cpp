// Console output through the C run-time's standard streams, on every
// platform: the platform's part is the narrow encoding (ToConsoleEncoding)
// and, on Windows, the streams' text mode.
#include <stdio.h>

#include "platform/console.h"

namespace platform {

void WriteOut(std::u16string_view text) {
  WriteOutBytes(ToConsoleEncoding(text));
}

void WriteOutBytes(std::string_view bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void WriteErr(std::u16string_view text) {
  const std::string bytes = ToConsoleEncoding(text);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

void FlushOut() {
  fflush(stdout);
}

}  // namespace platform
