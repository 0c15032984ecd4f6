// Console output on Windows: standard output in the system's ANSI code page,
// standard error as wide text on a console and as UTF-8 elsewhere, written
// through the C run-time's streams in text mode, so that each LF reaches the
// pipe or file as CR LF.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/utf.h"
#include "platform/wide-win32.h"

namespace platform {

std::string ToConsoleEncoding(std::u16string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide = ToWide(text);
  const int length = static_cast<int>(wide.size());
  // No flags and no replacement character of our own: the code page's
  // default character stands for what it cannot hold.
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::u16string StreamErrorText(int crtErrno) {
  // The run-time keeps the system's error of its last failed call in
  // _doserrno, which the system describes in its own language; errno's
  // text is the run-time's.
  if (_doserrno != 0) return SystemErrorText(static_cast<long>(_doserrno));
  return AsciiToUtf16(strerror(crtErrno));
}

bool IsErrorTerminal() { return _isatty(_fileno(stderr)) != 0; }

void WriteErr(std::u16string_view text) {
  if (text.empty()) return;
  const std::wstring wide = ToWide(text);
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  fflush(stderr);
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    // A console shows every character it is given as wide text, one line
    // feed as a new line.
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // A pipe or a file: UTF-8, each LF as CR LF through the stream's text mode.
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

}  // namespace platform
