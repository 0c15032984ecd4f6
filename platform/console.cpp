// Console output through the C run-time's standard streams, on every
// platform: the platform's part is the narrow encoding (ToConsoleEncoding),
// standard error's exact text (WriteErr), the text of a write error and, on
// Windows, the streams' text mode.
#include <errno.h>
#include <stdio.h>

#include <atomic>

#include "platform/console.h"

namespace platform {

namespace {

// Reports the first failed write to standard output; the run goes on.
void ReportOutputFailure(int crtErrno) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  WriteErr(u"Cannot write standard output: " + StreamErrorText(crtErrno) + u"\n");
}

}  // namespace

void WriteOut(std::u16string_view text) { WriteOutBytes(ToConsoleEncoding(text)); }

void WriteOutBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  errno = 0;
  if (fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) ReportOutputFailure(errno);
}

void WriteErrExact(std::u16string_view text) { WriteErr(text); }

void FlushOut() {
  errno = 0;
  if (fflush(stdout) != 0) ReportOutputFailure(errno);
}

}  // namespace platform
