// The parts of the ANSI code page service that need no system: the map from
// a locale name to its code page, and the string conversion built on the
// per-unit one.
#include "platform/ansi_codepage.h"

#include "platform/ascii_case.h"

namespace platform {

namespace {

bool IsOneOf(std::string_view language, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list)
    if (EqualsIgnoringAsciiCase(language, item)) return true;
  return false;
}

}  // namespace

// The codeset takes no part in the choice: "ru_RU.UTF-8" gives 1251 by its language alone. An
// empty name, "C" or a language in none of the lists gives 1252.
uint32_t AnsiCodePageForLocale(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  const size_t languageEnd = localeName.find_first_of("_.@");
  const std::string_view language = localeName.substr(0, languageEnd);
  std::string_view territory;
  // The npos test must come first, since a bare "ja" has no character at languageEnd to look at.
  if (languageEnd != std::string_view::npos && localeName[languageEnd] == '_') {
    territory = localeName.substr(languageEnd + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  std::string_view modifier;
  // Searched in the whole name, because a codeset may stand before it: "sr_RS.UTF-8@latin" yields
  // "latin" and so 1250, plain "sr_RS" 1251.
  if (const size_t at = localeName.find('@'); at != std::string_view::npos) modifier = localeName.substr(at + 1);

  if (IsOneOf(language, {"ja"})) return 932;
  // "zh" without a territory falls to 936.
  if (IsOneOf(language, {"zh"})) return IsOneOf(territory, {"TW", "HK", "MO"}) ? 950 : 936;
  if (IsOneOf(language, {"ko"})) return 949;
  if (IsOneOf(language, {"th"})) return 874;
  if (IsOneOf(language, {"sr"})) return EqualsIgnoringAsciiCase(modifier, "latin") ? 1250 : 1251;
  if (IsOneOf(language, {"cs", "hu", "pl", "ro", "sk", "sl", "hr", "sq", "bs"})) return 1250;
  if (IsOneOf(language, {"ru", "uk", "be", "bg", "mk", "kk", "ky", "tt", "mn"})) return 1251;
  if (IsOneOf(language, {"el"})) return 1253;
  if (IsOneOf(language, {"tr", "az"})) return 1254;
  if (IsOneOf(language, {"he"})) return 1255;
  if (IsOneOf(language, {"ar", "fa", "ur"})) return 1256;
  if (IsOneOf(language, {"et", "lv", "lt"})) return 1257;
  if (IsOneOf(language, {"vi"})) return 1258;
  return 1252;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    const AnsiBytes converted = UnitToAnsi(unit, true);
    // The explicit count keeps a U+0000 in the text as a zero byte and takes both bytes of a
    // double-byte character.
    out.append(reinterpret_cast<const char*>(converted.bytes), converted.count);
  }
  return out;
}

}  // namespace platform
