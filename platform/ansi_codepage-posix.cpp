// The ANSI code page on POSIX: the code page comes from the locale settings,
// its tables from iconv under the code page's name (CP1252, CP932, ...).
//
// Refusing look-alikes: iconv's plain conversion also has a few one-way
// mappings (U+00A5 to the byte 0x5C in CP932, for one), so a mapping counts
// as exact only when its bytes convert back to the same unit. Allowing them:
// the plain conversion first, then iconv's transliteration (//TRANSLIT),
// whose '?' for a character it has no look-alike for is the default
// character. The descriptors are opened once per code page and reused, so a
// conversion costs no more than the iconv calls themselves.
#include <iconv.h>
#include <stdlib.h>

#include <string>

#include "platform/ansi_codepage.h"

namespace platform {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The code page that Windows gives UTF-8.
constexpr uint32_t kUtf8 = 65001;

uint32_t g_chosenCodePage = 0;

uint32_t LocaleCodePage() {
  static const uint32_t codePage = [] {
    for (const char* setting : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = getenv(setting);
      if (value && *value) return AnsiCodePageForLocale(value);
    }
    return 1252u;
  }();
  return codePage;
}

// Converts `in` with `cd` from its initial state, shift state included;
// returns the bytes written to `out`, or -1 when the input does not convert
// whole or the output does not fit.
int Convert(iconv_t cd, const unsigned char* in, size_t inLength, unsigned char* out, size_t outSize) {
  if (cd == kNoConverter) return -1;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = outSize;
  if (iconv(cd, &inPtr, &inLength, &outPtr, &outLeft) == static_cast<size_t>(-1)) return -1;
  if (inLength != 0) return -1;
  // Stateful converters may hold the last character back until flushed.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return -1;
  return static_cast<int>(outSize - outLeft);
}

class Converters {
 public:
  ~Converters() { CloseAll(); }

  void Use(uint32_t codePage) {
    if (codePage == m_codePage) return;
    CloseAll();
    m_codePage = codePage;
    const std::string name = codePage == kUtf8 ? std::string("UTF-8") : "CP" + std::to_string(codePage);
    m_encode = iconv_open(name.c_str(), "UTF-16LE");
    m_encodeLookAlike = iconv_open((name + "//TRANSLIT").c_str(), "UTF-16LE");
    m_decode = iconv_open("UTF-16LE", name.c_str());
  }

  iconv_t encode() const { return m_encode; }
  iconv_t encodeLookAlike() const { return m_encodeLookAlike; }
  iconv_t decode() const { return m_decode; }

 private:
  void CloseAll() {
    for (iconv_t* cd : {&m_encode, &m_encodeLookAlike, &m_decode}) {
      if (*cd != kNoConverter) iconv_close(*cd);
      *cd = kNoConverter;
    }
  }

  uint32_t m_codePage = 0;
  iconv_t m_encode = kNoConverter;
  iconv_t m_encodeLookAlike = kNoConverter;
  iconv_t m_decode = kNoConverter;
};

Converters& CurrentConverters() {
  static Converters converters;
  converters.Use(GetAnsiCodePage());
  return converters;
}

bool DecodesTo(const Converters& c, const unsigned char* bytes, int count, char16_t unit) {
  unsigned char back[4];
  return Convert(c.decode(), bytes, static_cast<size_t>(count), back, sizeof back) == 2 &&
         static_cast<char16_t>(back[0] | (back[1] << 8)) == unit;
}

// The five bytes that code page 1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D): iconv's table has nothing for them, Windows' own table maps
// each to the C1 control of the same number and back. We follow Windows, so
// that both builds read and write such bytes alike.
bool IsUndefinedIn1252(uint32_t codePage, char16_t unit) {
  return codePage == 1252 && (unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D);
}

}  // namespace

uint32_t GetAnsiCodePage() { return g_chosenCodePage != 0 ? g_chosenCodePage : LocaleCodePage(); }

void SetAnsiCodePage(uint32_t codePage) { g_chosenCodePage = codePage; }

namespace {

// One character of the code page in force: a single byte, or a lead byte
// and its trail byte. The converter may spell a unit with two characters
// instead (U+240D as "CR"; in 1258, U+01F4 as G and a combining accent),
// which a reader would give back as two units.
bool IsOneCharacter(const unsigned char* bytes, int count) {
  if (GetAnsiCodePage() == kUtf8) return count >= 1 && count <= 3;  // one unit of the BMP
  return count == 1 || (count == 2 && IsDBCSLeadByte(bytes[0]));
}

}  // namespace

AnsiBytes UnitToAnsi(char16_t unit, bool allowLookAlikes) {
  AnsiBytes result;
  if (IsUndefinedIn1252(GetAnsiCodePage(), unit)) {
    result.bytes[0] = static_cast<unsigned char>(unit);
    result.count = 1;
    return result;
  }
  const Converters& c = CurrentConverters();
  const unsigned char in[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
  const int n = Convert(c.encode(), in, 2, result.bytes, sizeof result.bytes);
  if (IsOneCharacter(result.bytes, n) && (allowLookAlikes || DecodesTo(c, result.bytes, n, unit))) {
    result.count = static_cast<uint32_t>(n);
    return result;
  }
  if (allowLookAlikes) {
    const int m = Convert(c.encodeLookAlike(), in, 2, result.bytes, sizeof result.bytes);
    if (IsOneCharacter(result.bytes, m) && !(m == 1 && result.bytes[0] == '?')) {
      result.count = static_cast<uint32_t>(m);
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
  if (count == 1 && IsUndefinedIn1252(GetAnsiCodePage(), bytes[0])) return bytes[0];
  unsigned char out[4];
  if (Convert(CurrentConverters().decode(), bytes, count, out, sizeof out) != 2) return 0xFFFD;
  return static_cast<char16_t>(out[0] | (out[1] << 8));
}

bool IsDBCSLeadByte(unsigned char byte) {
  switch (GetAnsiCodePage()) {
    case 932:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

}  // namespace platform
