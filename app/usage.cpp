/*
 * Assembles the command-line help in memory as one UTF-16 string, which is then written out in a
 * single call.
 */
#include "app/usage.h"

#include "platform/console.h"

namespace app {

std::u16string UsageText() {
  std::u16string text;
  text += kProgramName;
  text += u".exe [Folder or FileName][-c CodePageName][-s][-h][-?] [<logfile_name>]";
  text += u"\n\n-s          : Subdirectory search";
  text += u"\n-h or -?    : prints Usage";
  text += u"\n-c          : Switch to specify the following code pages";
  text += u"\n\nAvailable Codepage selection:\n";
  // Names shorter than eight letters take two tabs, longer ones one, so with tab stops of eight
  // the "or" column lines up: Thai and Japanese both reach column 24.
  text += u"\tThai\t\tor 874\n";
  text += u"\tJapanese\tor 932\n";
  text += u"\tSimpChinese\tor 936\n";
  text += u"\tKorean\t\tor 949\n";
  text += u"\tTradChinese\tor 950\n";
  text += u"\tCentralEurope\tor 1250\n";
  text += u"\tCyrillic\tor 1251\n";
  text += u"\tEnglish\t\tor 1252\n";
  text += u"\tGreek\t\tor 1253\n";
  text += u"\tTurkish\t\tor 1254\n";
  text += u"\tHebrew\t\tor 1255\n";
  text += u"\tArabic\t\tor 1256\n";
  text += u"\tBaltic\t\tor 1257\n";
  text += u"\tVietnam\t\tor 1258\n";
  text += u"\n";
  text += kProgramName;
  text += u" ";
  // The text ends here without a newline of its own.
  text += kProgramVersion;
  return text;
}

void PrintUsage() { platform::WriteOut(UsageText()); }

}  // namespace app
