#include "report/log_reader.h"

#include <memory>

#include "convert/code_pages.h"
#include "platform/file_name.h"
#include "platform/utf.h"

namespace report {

namespace {

constexpr std::u16string_view kHeader = u"File Name, File Version, Original CodePage, Converted CodePage";
constexpr std::u16string_view kChangesPrefix = u"Drawing files with Codepage changes\t\t\t: ";
constexpr const char16_t* kCrAlone = u"a line that ends in CR alone (the log's lines end in CR LF or LF)";

// Whether `text` is `prefix`, a decimal number and `suffix`.
bool IsNumberLine(std::u16string_view text, std::u16string_view prefix, std::u16string_view suffix) {
  if (text.size() <= prefix.size() + suffix.size() || text.substr(0, prefix.size()) != prefix ||
      text.substr(text.size() - suffix.size()) != suffix)
    return false;
  const std::u16string_view digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  for (const char16_t c : digits)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// "Interrupted: <k> of <n> drawings done".
bool IsInterruptedLine(std::u16string_view text) {
  constexpr std::u16string_view kPrefix = u"Interrupted: ";
  const size_t of = text.find(u" of ");
  if (of == std::u16string_view::npos) return false;
  return IsNumberLine(text.substr(0, of + 1), kPrefix, u" ") &&
         IsNumberLine(text.substr(of + 1), u"of ", u" drawings done");
}

// `what`, then `text` in single quotes.
std::u16string Quoted(const char16_t* what, std::u16string_view text) {
  std::u16string quoted = what;
  quoted += u'\'';
  quoted += text;
  quoted += u'\'';
  return quoted;
}

}  // namespace

bool LogParser::Fail(std::u16string what) {
  failed_ = true;
  error_.line = line_;
  error_.what = std::move(what);
  return false;
}

bool LogParser::Take(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (partial_.size() + piece.size() > kMaxLineBytes + 1) {
      ++line_;
      // Lines that end in CR alone: a CR followed by another byte among the
      // line's bytes that fit and the first that does not. Only those, so
      // that the log read whole and read in pieces stop alike.
      const size_t room = kMaxLineBytes + 2 - partial_.size();
      const size_t cr = piece.substr(0, room).find('\r');
      if (partial_.find('\r') != std::string::npos || (cr != std::string_view::npos && cr + 1 < room))
        return Fail(kCrAlone);
      return Fail(u"too long for a line of the log");
    }
    if (end == std::string_view::npos) {
      partial_.append(piece);
      return true;
    }
    bytes.remove_prefix(end + 1);
    bool fits = false;
    if (partial_.empty()) {
      fits = Line(piece);
    } else {
      partial_.append(piece);
      fits = Line(partial_);
      partial_.clear();
    }
    if (!fits) return false;
  }
  return true;
}

bool LogParser::End() {
  if (failed_) return false;
  if (!partial_.empty()) {
    ++line_;
    // A CR before the last byte: lines that end in CR alone (a last CR may
    // be half of a CR LF).
    if (partial_.find('\r') < partial_.size() - 1) return Fail(kCrAlone);
    return EndsEarly(true) || Fail(u"cut short (no line end)");
  }
  if (line_ == 0) {
    line_ = 1;
    return Fail(u"not a log (the file is empty)");
  }
  if (expect_ != Expect::kInterruptedOrEnd && expect_ != Expect::kEnd) {
    ++line_;
    return EndsEarly(false) || Fail(u"the log ends before its totals");
  }
  return true;
}

bool LogParser::EndsEarly(bool halfLine) {
  // Not before the header and its empty line are whole; in a line after the
  // totals, what is cut is no record.
  if (expect_ == Expect::kHeader || (expect_ == Expect::kEmptyAfterHeader && halfLine) || expect_ == Expect::kEnd)
    return false;
  end_.cutLine = line_;
  end_.halfLine = halfLine;
  return true;
}

void LogParser::NoteChanges(std::u16string_view digits) {
  size_t stated = 0;
  for (const char16_t c : digits) {
    if (stated > (SIZE_MAX - 9) / 10) return;  // beyond any count of records
    stated = stated * 10 + static_cast<size_t>(c - u'0');
  }
  if (stated == records_.size()) return;
  end_.totalsLine = line_;
  end_.statedChanges = stated;
}

bool LogParser::Line(std::string_view bytes) {
  ++line_;
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  if (bytes.find('\r') != std::string_view::npos && expect_ != Expect::kRecordOrEmpty) return Fail(kCrAlone);
  const std::u16string text = platform::Utf8ToUtf16Lossless(bytes);
  if (expect_ == Expect::kHeader) {
    if (text != kHeader) return Fail(u"not a log (no header line)");
    expect_ = Expect::kEmptyAfterHeader;
    return true;
  }
  // A byte that is no UTF-8 comes back as a lone surrogate.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xDC80 && text[i] <= 0xDCFF && platform::IsShownAsEscape(text, i))
      return Fail(u"not text (a byte that is no UTF-8)");
  }
  switch (expect_) {
    case Expect::kHeader:
      break;
    case Expect::kEmptyAfterHeader:
      if (!text.empty()) return Fail(u"not the empty line after the header");
      expect_ = Expect::kRecordOrEmpty;
      return true;
    case Expect::kRecordOrEmpty:
      if (text.empty()) {
        expect_ = Expect::kTotal;
        return true;
      }
      if (IsInterruptedLine(text)) {
        // An interrupted run whose totals could not be written: the log
        // ends there.
        end_.cutLine = line_;
        expect_ = Expect::kEnd;
        return true;
      }
      return Record(text);
    case Expect::kTotal:
      if (!IsNumberLine(text, u"Total Drawing files\t\t\t\t\t: ", u" files")) return Fail(u"not the total line");
      expect_ = Expect::kChanges;
      return true;
    case Expect::kChanges:
      if (!IsNumberLine(text, kChangesPrefix, u" files")) return Fail(u"not the line of the changes");
      NoteChanges(text.substr(kChangesPrefix.size(), text.size() - kChangesPrefix.size() - 6));
      expect_ = Expect::kInterruptedOrEnd;
      return true;
    case Expect::kInterruptedOrEnd:
      if (IsInterruptedLine(text)) {
        expect_ = Expect::kEnd;
        return true;
      }
      break;
    case Expect::kEnd:
      break;
  }
  return Fail(u"text after the totals");
}

bool LogParser::Record(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (platform::IsShownAsEscape(text, i)) return Fail(u"a control character in a record (the log writes an escape)");
  }
  constexpr size_t npos = std::u16string_view::npos;
  // The comma before `end` (npos for none).
  const auto commaBefore = [&](size_t end) { return end == 0 || end == npos ? npos : text.rfind(u',', end - 1); };
  const size_t third = commaBefore(text.size());
  const size_t second = commaBefore(third);
  const size_t first = commaBefore(second);
  if (first == npos) return Fail(u"not a record (<name>,<version>,<original code page>,<converted code page>)");
  const std::u16string_view name = text.substr(0, first);
  const std::u16string_view version = text.substr(first + 1, second - first - 1);
  const std::u16string_view original = text.substr(second + 1, third - second - 1);
  const std::u16string_view converted = text.substr(third + 1);
  if (name.empty()) return Fail(u"a record without a file name");
  convert::RestoreRecord record;
  record.lpszVersion = convert::FindReleaseLabel(version);
  if (!record.lpszVersion) return Fail(Quoted(u"unknown version ", version));
  record.nOriginalCodePage = convert::FindCodePageByName(original);
  if (record.nOriginalCodePage < 0) return Fail(Quoted(u"unknown code page ", original));
  record.nConvertedCodePage = convert::FindCodePageByName(converted);
  if (record.nConvertedCodePage < 0) return Fail(Quoted(u"unknown code page ", converted));
  // The writer escapes every control character of a name, and nothing
  // else: a decoded name that escapes back to the text is what it wrote.
  // The text read as it stands is what it wrote for a name that held the
  // escapes' text itself; both stay, for the restore to tell apart.
  if (platform::AppendDecodedEscapes(record.strFileName, name) > 0 &&
      platform::EscapeControlCharacters(record.strFileName) == name) {
    record.strLiteralName = name;
  } else {
    record.strFileName = name;
  }
  if (!KeepPossibleNames(record)) return false;
  records_.push_back(std::move(record));
  return true;
}

bool LogParser::FailName(char16_t unit) {
  std::u16string what = u"a name that no file can have (\\U+";
  for (int shift = 12; shift >= 0; shift -= 4) what += u"0123456789ABCDEF"[(unit >> shift) & 0xF];
  what += u')';
  return Fail(std::move(what));
}

bool LogParser::KeepPossibleNames(convert::RestoreRecord& record) {
  constexpr size_t npos = std::u16string::npos;
  const std::u16string_view name = record.strFileName;
  // A NUL or a surrogate that stands for nothing comes only from an escape
  // that no name of a file gave: the system would open the name cut short,
  // or as another. Such a log is refused, whatever else the name holds.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == 0) return FailName(0);
    if (name[i] < 0xD800 || name[i] > 0xDFFF) continue;
    const size_t units =
        name[i] <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF ? 2 : 1;
    if (platform::FindImpossibleNameUnit(name.substr(i, units)) != npos) return FailName(name[i]);
    i += units - 1;
  }
  const size_t at = platform::FindImpossibleNameUnit(name);
  if (at == npos) {
    if (!record.strLiteralName.empty() && platform::FindImpossibleNameUnit(record.strLiteralName) != npos)
      record.strLiteralName.clear();
    return true;
  }
  if (record.strLiteralName.empty() || platform::FindImpossibleNameUnit(record.strLiteralName) != npos)
    return FailName(name[at]);
  // A character the system forbids in names: only the name as written can
  // be a file's.
  record.strFileName = std::move(record.strLiteralName);
  record.strLiteralName.clear();
  return true;
}

bool ReadLogFile(const std::u16string& name, convert::RestoreList& records, LogReadError& error,
                 platform::FileIdentity& identity, bool& identityKnown, LogEnd* end) {
  records.clear();
  identityKnown = false;
  platform::CFile file;
  platform::CFileException openError;
  if (!file.Open(name, platform::CFile::modeRead | platform::CFile::osRegularOnly, &openError)) {
    error = {0, openError.GetErrorText()};
    return false;
  }
  LogParser parser(records);
  try {
    try {
      identity = file.GetIdentity();
      identityKnown = true;
    } catch (const platform::CFileException&) {
    }
    constexpr uint32_t kBlock = 64 * 1024;
    const std::unique_ptr<char[]> block(new char[kBlock]);
    while (true) {
      const uint32_t got = file.Read(block.get(), kBlock);
      if (got == 0) break;
      if (!parser.Take(std::string_view(block.get(), got))) break;
    }
    file.Close();
  } catch (const platform::CFileException& e) {
    error = {0, e.GetErrorText()};
    return false;
  }
  if (!parser.End()) {
    error = parser.error();
    return false;
  }
  if (end) *end = parser.end();
  return true;
}

}  // namespace report
