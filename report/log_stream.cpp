#include "report/log_stream.h"

#include <algorithm>
#include <new>

#include "platform/coarse_clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/log_target.h"
#include "platform/utf.h"
#include "report/log_format.h"

namespace report {

namespace {

// A UTF-16 unit takes at most three bytes in the file: UTF-8 of a unit of
// the Basic Multilingual Plane, or a line feed stored as CR LF (a surrogate
// pair takes four bytes for two units).
constexpr size_t kMaxBytesPerUnit = 3;

// Freed when a line cannot be formatted, so that the retry finds memory.
constexpr size_t kReserveBytes = 64 * 1024;

// Room for the system's text of an error, after the message's prefix.
constexpr size_t kReasonRoom = 256;

}  // namespace

LogStream::LogStream(const std::u16string& logFileName, TextSink errorSink, Clock clock, RecordFormatter format)
    : m_clock(std::move(clock)), m_format(format), m_errorSink(std::move(errorSink)) {
  const std::u16string name = logFileName.empty() ? std::u16string(kDefaultLogName) : logFileName;
  const std::u16string shown = platform::EscapeControlCharacters(platform::AbsoluteLogPath(name));
  m_strMessage.reserve(shown.size() + kReasonRoom + std::char_traits<char16_t>::length(kLogLostEnd));
  m_strMessage += u"Cannot write log file '";
  m_strMessage += shown;
  m_strMessage += u"': ";
  m_nMessagePrefix = m_strMessage.size();
  // Every line kept takes at least one byte in the file, and at most
  // kHandOverBytes wait in it.
  m_strPending.reserve(kHandOverBytes);
  m_pReserve.reset(new char[kReserveBytes]);

  m_pendingSince = Now();
  try {
    m_file.emplace(name, kLogOpenFlags);
    SetLogEncoding(*m_file);
    m_file->WriteString(kLogHeader);
  } catch (const platform::CFileException& e) {
    Fail(e);
  }
}

LogStream::~LogStream() {
  if (m_bFinished || !m_file) return;
  try {
    try {
      m_file->Close();
    } catch (const platform::CFileException& e) {
      Fail(e);
    }
  } catch (...) {
    // A destructor cannot report; the error sink itself failed.
  }
}

bool LogStream::GetIdentity(platform::FileIdentity& id) const {
  uint32_t links = 0;
  return m_file && m_file->IsOpen() && m_file->GetIdentityAndLinks(id, links);
}

LogStream::TimePoint LogStream::Now() const { return m_clock ? m_clock() : std::chrono::steady_clock::now(); }

// Read for every line, for deadlines of a quarter of a second and more: the
// coarse reading, a few milliseconds late at most, will do. A caller that
// waits until HandOverDue asks HandOverIfDue, which reads the precise
// clock, so that it does not wake to a coarse reading not there yet.
LogStream::TimePoint LogStream::LineNow() const { return m_clock ? m_clock() : platform::CoarseSteadyNow(); }

void LogStream::Sink(std::u16string_view text) {
  if (m_errorSink) {
    m_errorSink(text);
  } else {
    platform::WriteErr(text);
  }
}

bool LogStream::Waiting() const { return m_file && m_file->GetPosition() > m_nHandedOver; }

bool LogStream::Format(const convert::ZNFCODEPAGEINFO& record, std::u16string& line) {
  try {
    line = m_format(record);
    return true;
  } catch (const std::bad_alloc&) {
  }
  if (!m_pReserve) return false;
  m_pReserve.reset();
  try {
    line = m_format(record);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void LogStream::Add(const convert::ZNFCODEPAGEINFO& record) {
  ++m_nRecords;
  std::u16string line;
  if (!Format(record, line)) {
    // The log's record line, field by field.
    WriteAtOnce({record.strFileName.c_str(), u",", record.strFileVersion.c_str(), u",",
                 record.strOriginalCodePage.c_str(), u",", record.strConvertedCodePage.c_str(), u"\n"});
    return;
  }
  if (line.size() * kMaxBytesPerUnit > kHandOverBytes) {
    WriteAtOnce({line.c_str()});
    return;
  }
  MakeRoom(line.size() * kMaxBytesPerUnit);
  if (!m_file) {
    Sink(line);
    return;
  }
  if (!Waiting()) m_pendingSince = LineNow();
  try {
    m_strPending += platform::Utf16ToUtf8Lossless(line);  // fits a file: the room made above bounds it
  } catch (const std::bad_alloc&) {
    // A pipe's lines are all kept (see HandOver); without memory for this
    // one it is only in the pipe.
  }
  try {
    m_file->WriteString(line.c_str());
  } catch (const platform::CFileException& e) {
    Fail(e);  // the line is among those reported
    return;
  }
  HandOverIfDueAt(LineNow());
}

void LogStream::AddLine(std::string_view line, TimePoint changedAt) {
  ++m_nRecords;
  // Text mode adds a CR before the line feed.
  const size_t worst = line.size() + 1;
  if (worst > kHandOverBytes) {
    WriteBytesAtOnce(line);
    return;
  }
  MakeRoom(worst);
  if (!m_file) {
    SinkBytes(line);
    return;
  }
  if (!Waiting()) m_pendingSince = LineNow();
  m_changeDue = std::min(m_changeDue, std::max(changedAt + kChangeHandOver, m_lastHandOver + kLateLinesGather));
  try {
    m_strPending += line;  // fits a file: the room made above bounds it
  } catch (const std::bad_alloc&) {
    // As in Add: without memory for it, a pipe's line is only in the pipe.
  }
  try {
    m_file->Write(line.data(), static_cast<uint32_t>(line.size()));
  } catch (const platform::CFileException& e) {
    Fail(e);
    return;
  }
  HandOverIfDueAt(LineNow());
}

void LogStream::WriteBytesAtOnce(std::string_view line) {
  HandOver();
  if (m_file) {
    try {
      m_file->Write(line.data(), static_cast<uint32_t>(line.size()));
      HandOver();
    } catch (const platform::CFileException& e) {
      Fail(e);
    }
    if (m_file) return;
  }
  SinkBytes(line);
}

void LogStream::SinkBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    try {
      Sink(platform::Utf8ToUtf16Lossless(bytes.substr(0, end)));
    } catch (const std::bad_alloc&) {
      // No memory for this line's text: the others still go.
    }
    bytes.remove_prefix(end);
  }
}

LogStream::TimePoint LogStream::HandOverDue() const {
  return Waiting() ? std::min(m_pendingSince + kHandOverInterval, m_changeDue) : TimePoint::max();
}

void LogStream::HandOverIfDue() { HandOverIfDueAt(Now()); }

void LogStream::HandOverIfDueAt(TimePoint now) {
  if (Waiting() && now >= HandOverDue()) HandOver();
}

void LogStream::MakeRoom(size_t worstBytes) {
  if (m_file && m_file->GetPosition() - m_nHandedOver + worstBytes > kHandOverBytes) HandOver();
}

void LogStream::HandOver() {
  if (!m_file) return;
  try {
    m_file->Flush();
  } catch (const platform::CFileException& e) {
    Fail(e);
    return;
  }
  m_nHandedOver = m_file->GetPosition();
  m_changeDue = TimePoint::max();
  m_lastHandOver = Now();
  // A pipe or device keeps no record of what it was given (a reader that
  // goes away loses what the pipe held), so its lines stay ready for the
  // error sink until the log is closed.
  if (!m_file->IsSequential()) m_strPending.clear();
  if (!m_pReserve) m_pReserve.reset(new (std::nothrow) char[kReserveBytes]);
}

void LogStream::WriteAtOnce(std::initializer_list<const char16_t*> pieces) {
  HandOver();  // nothing kept waits after it
  if (m_file) {
    try {
      for (const char16_t* piece : pieces) m_file->WriteString(piece);
      HandOver();
    } catch (const platform::CFileException& e) {
      Fail(e);
    }
    if (m_file) return;
  }
  for (const char16_t* piece : pieces) Sink(piece);
}

void LogStream::Finish(int32_t totalFiles, std::u16string_view trailer) {
  if (m_bFinished) return;
  m_bFinished = true;
  if (!m_file) return;
  std::u16string total, changes;
  try {
    total = LogTotalLine(totalFiles);
    changes = LogChangesLine(m_nRecords);
  } catch (const std::bad_alloc&) {
    m_pReserve.reset();
    try {
      total = LogTotalLine(totalFiles);
      changes = LogChangesLine(m_nRecords);
    } catch (const std::bad_alloc&) {
      total.clear();  // no totals, but every record stays
      changes.clear();
    }
  }
  try {
    changes += trailer;
  } catch (const std::bad_alloc&) {
    // The totals go without it.
  }
  MakeRoom((total.size() + changes.size()) * kMaxBytesPerUnit);
  if (!m_file) return;
  try {
    m_file->WriteString(total.c_str());
    m_file->WriteString(changes.c_str());
    m_file->Flush();  // a failure here still finds the file open, to be cut back
    m_file->Close();
  } catch (const platform::CFileException& e) {
    Fail(e);
    return;
  }
  m_file.reset();
  m_strPending.clear();
}

void LogStream::Fail(const platform::CFileException& error) {
  m_strMessage.resize(m_nMessagePrefix);
  try {
    m_strMessage += error.GetErrorText();
  } catch (const std::bad_alloc&) {
    // The message goes out without the reason.
  }
  m_strMessage += kLogLostEnd;  // within the room reserved
  // A write that failed part way may have stored the start of a line: the
  // file goes back to its last hand-over, a line end, so that it ends at a
  // whole line and the error sink gets exactly the lines it does not hold.
  if (m_file && m_file->IsOpen()) m_file->CutBack(m_nHandedOver);
  m_file.reset();  // closes what is left; a failure of that close changes nothing
  Sink(m_strMessage);
  SinkBytes(m_strPending);
  m_strPending.clear();
}

}  // namespace report
