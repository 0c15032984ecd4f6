// CStdioFile: a CFile read and written through a buffered byte stream, in
// text or binary mode.
//
// The stream collects the small reads and writes of a text encoder (one call
// per character) and hands them to the system in large blocks, so that no
// character and no line costs a system call of its own.
//
// Text mode (typeText, or neither typeText nor typeBinary): every byte 0x0A
// that Write is given is stored as the two bytes 0x0D 0x0A; on reading, each
// stored pair 0x0D 0x0A is delivered as the single byte 0x0A, and a byte 0x1A
// ends the file. Binary mode (typeBinary) stores and delivers bytes
// unchanged. Positions (GetPosition, Seek) always count the bytes stored in
// the file.
//
// Every failure raises CFileException; the file name is the one given to the
// constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace platform {

class CStdioFile : public CFile {
 public:
  // Opens `fileName` with the stream at once, as CFile::Open does for
  // `flags`: the two lowest bits choose read only (0), write only (1) or read
  // and write (2); shareDenyWrite (0x0020) keeps others from writing while
  // the file is open; modeCreate (0x1000) creates the file or empties it;
  // typeBinary (0x8000) selects binary mode, anything else text mode.
  // Raises CFileException (cause, system error number, file name) when the
  // file cannot be opened; no object then comes into being.
  CStdioFile(const std::u16string& fileName, unsigned flags);

  // Closes the file if it is still open: the buffered bytes go to the file
  // first. A failure of that close is dropped; call Close to learn of it.
  ~CStdioFile() override;

  // Opens a closed object as the constructor does. Returns false and fills
  // *error on failure.
  bool Open(const std::u16string& fileName, unsigned flags, CFileException* error = nullptr) override;

  // Reads up to `count` bytes (after text-mode folding) at the current
  // position. Returns the bytes delivered: `count` while enough remain,
  // fewer near the end, 0 at the end. A count of 0 returns 0 at once. Raises
  // CFileException (genericException) on a read error.
  uint32_t Read(void* buffer, uint32_t count) override;

  // Adds `count` bytes at the current position (each 0x0A doubled up to
  // 0x0D 0x0A in text mode). The bytes reach the system when the stream's
  // buffer is full, and at the latest on Seek or Close. Raises
  // CFileException (genericException, with the system's error number) when
  // bytes cannot be stored; those bytes are lost. On a file opened for
  // reading only it raises at once (EBADF).
  void Write(const void* buffer, uint32_t count) override;

  // Moves the position (from: begin, current or end) and returns the new
  // one; buffered bytes go to the file first. Raises CFileException
  // (badSeek) for a position before the start of the file, and
  // (genericException) when buffered bytes cannot be stored.
  uint64_t Seek(int64_t offset, int from) override;

  // Hands the bytes waiting in the buffer to the system now, in one write
  // call (none when nothing waits), so that they outlive the process.
  // Raises CFileException (genericException, with the system's error
  // number) when they cannot be stored; those bytes are lost.
  void Flush();

  // The current position, counting buffered bytes. Costs no system call.
  uint64_t GetPosition() const override;

  // The file's length in bytes, counting bytes still in the buffer.
  uint64_t GetLength() const override;

  // Stores the buffered bytes and closes the file. Raises CFileException
  // (genericException) when either fails; the file is closed all the same.
  // Closing a closed object does nothing.
  void Close() override;

  // True when the stream is in text mode.
  bool IsTextMode() const;

 private:
  // The buffered stream; its form is the platform's own.
  struct Stream;
  std::unique_ptr<Stream> m_pStream;
};

}  // namespace platform
