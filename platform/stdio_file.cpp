// CStdioFile: the stream is ours on every platform, a single buffer over the
// unbuffered CFile beneath it (which holds the sharing rule), so that the
// bytes, positions and failures are the same on POSIX and on Windows.
//
// The buffer holds either bytes read ahead (reading) or bytes not yet stored
// (writing). `base` is the file offset of the buffer's first byte, so the
// position is base + cursor while reading and base + len while writing.
// Switching between the two stores or drops the buffer; Seek within the bytes
// read ahead only moves the cursor. Text-mode translation happens as bytes
// pass between the caller and the buffer, so the buffer always holds the
// file's own bytes and positions count them.
#include <string.h>

#include <algorithm>

#include "platform/stdio_file.h"

namespace platform {

namespace {
constexpr uint32_t kBufferSize = 64 * 1024;
}  // namespace

struct CStdioFile::Stream {
  bool text = true;
  bool mayWrite = false;
  bool writing = false;
  uint64_t base = 0;
  uint32_t len = 0;
  uint32_t cursor = 0;
  std::unique_ptr<unsigned char[]> buf{new unsigned char[kBufferSize]};

  void Reset(bool textMode, bool writable) {
    text = textMode;
    mayWrite = writable;
    writing = false;
    base = 0;
    len = 0;
    cursor = 0;
  }

  // Stores the bytes waiting in the buffer. On failure they are dropped and
  // the failure is raised as a generic one.
  static void Flush(CStdioFile& f) {
    Stream& s = *f.m_pStream;
    if (!s.writing || s.len == 0) return;
    const uint32_t n = s.len;
    const uint64_t at = s.base;
    s.base += n;
    s.len = 0;
    f.m_nPosition = at;
    try {
      f.CFile::Write(s.buf.get(), n);
    } catch (const CFileException& e) {
      throw CFileException(CFileException::genericException, e.m_lOsError, f.m_strFileName);
    }
  }

  static void BeginRead(CStdioFile& f) {
    Stream& s = *f.m_pStream;
    if (!s.writing) return;
    Flush(f);
    s.writing = false;
    s.len = 0;
    s.cursor = 0;
  }

  void BeginWrite() {
    if (writing) return;
    base += cursor;
    len = 0;
    cursor = 0;
    writing = true;
  }

  // Keeps the bytes not yet delivered, moved to the front, and reads more
  // behind them. Returns the number of bytes added (0 at the end).
  static uint32_t Refill(CStdioFile& f) {
    Stream& s = *f.m_pStream;
    const uint32_t kept = s.len - s.cursor;
    if (kept > 0 && s.cursor > 0) memmove(s.buf.get(), s.buf.get() + s.cursor, kept);
    s.base += s.cursor;
    s.cursor = 0;
    s.len = kept;
    f.m_nPosition = s.base + kept;
    uint32_t got;
    try {
      got = f.CFile::Read(s.buf.get() + kept, kBufferSize - kept);
    } catch (const CFileException& e) {
      throw CFileException(CFileException::genericException, e.m_lOsError, f.m_strFileName);
    }
    s.len += got;
    return got;
  }
};

CStdioFile::CStdioFile(const std::u16string& fileName, unsigned flags) : m_pStream(std::make_unique<Stream>()) {
  CFileException error;
  if (!CStdioFile::Open(fileName, flags, &error)) throw error;
}

CStdioFile::~CStdioFile() {
  try {
    Close();
  } catch (...) {
    // Destruction cannot report; Close is there for callers who care.
  }
}

bool CStdioFile::Open(const std::u16string& fileName, unsigned flags, CFileException* error) {
  if (!CFile::Open(fileName, flags, error)) return false;
  m_pStream->Reset((flags & typeBinary) == 0, (flags & 3) != modeRead);
  return true;
}

bool CStdioFile::IsTextMode() const { return m_pStream->text; }

uint32_t CStdioFile::Read(void* buffer, uint32_t count) {
  if (count == 0) return 0;
  if (!IsOpen())
    throw CFileException(CFileException::invalidFile, OsErrorNumber(FileError::invalidHandle), m_strFileName);
  Stream::BeginRead(*this);
  Stream& s = *m_pStream;
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    if (s.cursor == s.len && Stream::Refill(*this) == 0) break;
    if (!s.text) {
      const uint32_t n = std::min(count - done, s.len - s.cursor);
      memcpy(out + done, s.buf.get() + s.cursor, n);
      s.cursor += n;
      done += n;
      continue;
    }
    const unsigned char b = s.buf[s.cursor];
    if (b == 0x1A) break;  // the end of a text file; the position stays on it
    if (b == 0x0D) {
      if (s.cursor + 1 == s.len) Stream::Refill(*this);  // look at the byte after the CR
      if (s.cursor + 1 < s.len && s.buf[s.cursor + 1] == 0x0A) {
        out[done++] = 0x0A;
        s.cursor += 2;
        continue;
      }
    }
    out[done++] = b;
    ++s.cursor;
  }
  return done;
}

void CStdioFile::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  if (!IsOpen())
    throw CFileException(CFileException::invalidFile, OsErrorNumber(FileError::invalidHandle), m_strFileName);
  Stream& s = *m_pStream;
  // Refused at once, not when the buffer is stored.
  if (!s.mayWrite)
    throw CFileException(CFileException::genericException, OsErrorNumber(FileError::invalidHandle), m_strFileName);
  s.BeginWrite();
  const auto* in = static_cast<const unsigned char*>(buffer);
  if (!s.text) {
    while (count > 0) {
      if (s.len == kBufferSize) Stream::Flush(*this);
      const uint32_t n = std::min(count, kBufferSize - s.len);
      memcpy(s.buf.get() + s.len, in, n);
      s.len += n;
      in += n;
      count -= n;
    }
    return;
  }
  // Text mode: each LF is stored as CR LF; the runs between are copied
  // whole.
  while (count > 0) {
    const auto* lf = static_cast<const unsigned char*>(memchr(in, 0x0A, count));
    const uint32_t run = lf ? static_cast<uint32_t>(lf - in) : count;
    for (uint32_t done = 0; done < run;) {
      if (s.len == kBufferSize) Stream::Flush(*this);
      const uint32_t n = std::min(run - done, kBufferSize - s.len);
      memcpy(s.buf.get() + s.len, in + done, n);
      s.len += n;
      done += n;
    }
    in += run;
    count -= run;
    if (count == 0) break;
    for (const unsigned char byte : {static_cast<unsigned char>(0x0D), static_cast<unsigned char>(0x0A)}) {
      if (s.len == kBufferSize) Stream::Flush(*this);
      s.buf[s.len++] = byte;
    }
    ++in;
    --count;
  }
}

uint64_t CStdioFile::Seek(int64_t offset, int from) {
  if (!IsOpen())
    throw CFileException(CFileException::invalidFile, OsErrorNumber(FileError::invalidHandle), m_strFileName);
  Stream& s = *m_pStream;
  int64_t origin = 0;
  if (from == current) {
    origin = static_cast<int64_t>(GetPosition());
  } else if (from == end) {
    origin = static_cast<int64_t>(GetLength());
  }
  const int64_t target = origin + offset;
  if (target < 0) throw CFileException(CFileException::badSeek, OsErrorNumber(FileError::negativeSeek), m_strFileName);
  const auto to = static_cast<uint64_t>(target);
  if (!s.writing && to >= s.base && to <= s.base + s.len) {
    s.cursor = static_cast<uint32_t>(to - s.base);  // within the bytes read ahead
    return to;
  }
  Stream::Flush(*this);
  s.writing = false;
  s.base = to;
  s.len = 0;
  s.cursor = 0;
  return to;
}

void CStdioFile::Flush() {
  if (!IsOpen())
    throw CFileException(CFileException::invalidFile, OsErrorNumber(FileError::invalidHandle), m_strFileName);
  Stream::Flush(*this);
}

uint64_t CStdioFile::GetPosition() const {
  const Stream& s = *m_pStream;
  return s.base + (s.writing ? s.len : s.cursor);
}

uint64_t CStdioFile::GetLength() const {
  const uint64_t stored = CFile::GetLength();
  const Stream& s = *m_pStream;
  return s.writing ? std::max(stored, s.base + s.len) : stored;
}

void CStdioFile::Close() {
  if (!IsOpen()) return;
  long osError = 0;
  bool failed = false;
  try {
    Stream::Flush(*this);
  } catch (const CFileException& e) {
    failed = true;
    osError = e.m_lOsError;
  }
  try {
    CFile::Close();
  } catch (const CFileException& e) {
    if (!failed) osError = e.m_lOsError;
    failed = true;
  }
  m_pStream->Reset(m_pStream->text, false);
  if (failed) throw CFileException(CFileException::genericException, osError, m_strFileName);
}

}  // namespace platform
