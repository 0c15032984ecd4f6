#include <iconv.h>
#include <langinfo.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/utf.h"

namespace platform {

namespace {

bool IsUtf8Codeset(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t u : text)
    if (u >= 0x80) return false;
  return true;
}

// Converts through iconv, one character (one unit, or one surrogate pair) at
// a time, so that a character the target cannot hold becomes '?' alone.
// The converter from UTF-16LE to `codeset`, opened once for the process
// (the locale does not change after start-up); -1 when there is none.
iconv_t ConverterTo(const char* codeset) {
  static const iconv_t cd = iconv_open(codeset, "UTF-16LE");
  return cd;
}

std::string ConvertWithIconv(std::u16string_view text, const char* codeset) {
  iconv_t cd = ConverterTo(codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string out;
    for (char16_t u : text) out += u < 0x80 ? static_cast<char>(u) : '?';
    return out;
  }
  std::string out;
  out.reserve(text.size());
  // One converter for the process, and an iconv descriptor serves one
  // thread at a time: summary rows are built on worker threads.
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 0x80) {
      out += static_cast<char>(text[i]);
      continue;
    }
    size_t units = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      units = 2;
    unsigned char in[4];
    for (size_t k = 0; k < units; ++k) {
      in[2 * k] = static_cast<unsigned char>(text[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<unsigned char>(text[i + k] >> 8);
    }
    char buffer[16];
    char* inPtr = reinterpret_cast<char*>(in);
    size_t inLeft = 2 * units;
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      out += '?';
    } else {
      // Flush any shift state, so that stateful encodings end each character
      // in their initial state.
      iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }
    i += units - 1;
  }
  return out;
}

}  // namespace

std::string ToConsoleEncoding(std::u16string_view text) {
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  const char* codeset = nl_langinfo(CODESET);
  if (IsUtf8Codeset(codeset)) return Utf16ToUtf8Lossless(text);
  return ConvertWithIconv(text, codeset);
}

std::u16string StreamErrorText(int crtErrno) { return SystemErrorText(crtErrno); }

bool IsErrorTerminal() { return isatty(STDERR_FILENO) == 1; }

void WriteErr(std::u16string_view text) {
  // A terminal shows the locale's character set; a pipe or a file keeps
  // every name as UTF-8, whatever the locale.
  const std::string bytes = IsErrorTerminal() ? ToConsoleEncoding(text) : Utf16ToUtf8Lossless(text);
  fwrite(bytes.data(), 1, bytes.size(), stderr);
  fflush(stderr);
}

}  // namespace platform
