// The fixed parts of a run's console summary and log, as the end-to-end
// tests expect them (LF on the console before ConsoleText, CR LF in the log).
#pragma once

#include <string>

namespace e2e {

inline const std::string kSummaryHeader = "\nFile Name, File Version, Original CodePage, Converted CodePage\n\n";
inline const std::string kLogHeader = "File Name, File Version, Original CodePage, Converted CodePage\r\n\r\n";

// The summary's two totals lines, after an empty line.
inline std::string SummaryTotals(int total, int changes) {
  return "\nTotal Drawing files\t\t\t\t\t: " + std::to_string(total) +
         " files\nDrawing files With Codepage changes\t\t\t: " + std::to_string(changes) + " files\n";
}

// The log's two totals lines, after an empty line.
inline std::string LogTotals(int total, int changes) {
  return "\r\nTotal Drawing files\t\t\t\t\t: " + std::to_string(total) +
         " files\r\nDrawing files with Codepage changes\t\t\t: " + std::to_string(changes) + " files\r\n";
}

// The line of a log that cannot be written, before the records it does not
// hold: `shownPath` is the log's absolute path as the program writes it.
inline std::string LostLogLine(const std::string& shownPath, const std::string& reason) {
  return "Cannot write log file '" + shownPath + "': " + reason +
         "; the records it does not hold follow on standard error\n";
}

}  // namespace e2e
