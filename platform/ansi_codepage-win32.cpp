// The ANSI code page on Windows: the system's own (GetACP), converted with
// WideCharToMultiByte and MultiByteToWideChar. Refusing look-alikes is the
// system's WC_NO_BEST_FIT_CHARS: only a mapping that converts back to the
// same unit is taken. Code page 65001 (UTF-8) takes neither that flag nor
// the default-character report, and a unit may need three bytes; it holds
// every unit but a lone surrogate, which stands for the default character
// there as in every code page.
#include <windows.h>

#include "platform/ansi_codepage.h"

namespace platform {

namespace {

uint32_t g_chosenCodePage = 0;

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

uint32_t GetAnsiCodePage() { return g_chosenCodePage != 0 ? g_chosenCodePage : GetACP(); }

void SetAnsiCodePage(uint32_t codePage) { g_chosenCodePage = codePage; }

AnsiBytes UnitToAnsi(char16_t unit, bool allowLookAlikes) {
  AnsiBytes result;
  if (!IsSurrogate(unit)) {
    const uint32_t codePage = GetAnsiCodePage();
    const wchar_t in = static_cast<wchar_t>(unit);
    char out[sizeof result.bytes] = {};
    BOOL usedDefault = FALSE;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 || allowLookAlikes ? 0 : WC_NO_BEST_FIT_CHARS;
    // Outside UTF-8 a character of the code page takes at most two bytes.
    const int room = utf8 ? static_cast<int>(sizeof out) : 2;
    const int n = WideCharToMultiByte(codePage, flags, &in, 1, out, room, nullptr, utf8 ? nullptr : &usedDefault);
    if (n > 0 && !usedDefault) {
      for (int i = 0; i < n; ++i) result.bytes[i] = static_cast<unsigned char>(out[i]);
      result.count = static_cast<uint32_t>(n);
      return result;
    }
  }
  result.bytes[0] = '?';
  result.bytes[1] = 0;
  result.count = 1;
  result.usedDefault = true;
  return result;
}

char16_t AnsiToUnit(const unsigned char* bytes, uint32_t count) {
  wchar_t out[2];
  const int n = MultiByteToWideChar(GetAnsiCodePage(), MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                    static_cast<int>(count), out, 2);
  if (n != 1) return 0xFFFD;
  return static_cast<char16_t>(out[0]);
}

bool IsDBCSLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(GetAnsiCodePage(), byte) != FALSE; }

}  // namespace platform
