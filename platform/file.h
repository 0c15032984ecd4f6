// Files: our CObject / CException / CFileException / CFile family.
//
// CFile owns one open file of the system and does unbuffered reads and writes
// at a position that it keeps itself, so that Seek costs no system call. Read,
// Write, Seek and Close report failure by raising CFileException; Open reports
// it by its result. The buffered text stream (CStdioFile) builds on CFile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Base of the class family; carries nothing but a virtual destructor.
class CObject {
 public:
  virtual ~CObject() = default;
};

// Base of every exception that the file layer raises.
class CException : public CObject {
 public:
  ~CException() override = default;
};

// A failure of the file layer: what went wrong (m_cause), the system's error
// number (errno on POSIX, GetLastError() on Windows) and the file concerned.
class CFileException : public CException {
 public:
  enum Cause : int {
    none = 0,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
    notRegularFile,      // a device, pipe, socket or directory where a regular file was asked for
    foreignLink,         // osOwnLinksOnly: a symbolic link that belongs to another user
    otherNames,          // osOwnLinksOnly: an existing file with more than one name (a hard link)
    changedSinceListed,  // the folder or file found is not the one the listing examined
  };

  CFileException() = default;
  CFileException(int cause, long osError, std::u16string fileName)
      : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

  // The system's text for m_lOsError (for example "No such file or
  // directory"), without a trailing line end; for the causes that no system
  // text names, "not a regular file", "a link that belongs to another user",
  // "it has other names (hard links)" and "changed since it was listed".
  std::u16string GetErrorText() const;

  int m_cause = none;
  long m_lOsError = 0;
  std::u16string m_strFileName;
};

// Maps a system error number to the nearest CFileException cause. The
// process having no handle left (EMFILE and ENFILE on POSIX,
// ERROR_TOO_MANY_OPEN_FILES on Windows) is tooManyOpenFiles.
int FileExceptionCauseFromOsError(long osError);

// The system's text for an error number, without a trailing line end.
std::u16string SystemErrorText(long osError);

// The system's own error numbers for the failures that the file classes
// detect themselves, so that every CFileException carries a number of the
// platform it runs on: an invalid handle (EBADF, ERROR_INVALID_HANDLE), a
// seek before the start (EINVAL, ERROR_NEGATIVE_SEEK) and a file that is no
// regular file (ENODEV, ERROR_BAD_FILE_TYPE).
// The refusals of osOwnLinksOnly carry ELOOP and EMLINK (ERROR_CANT_ACCESS_FILE
// and ERROR_TOO_MANY_LINKS).
enum class FileError { invalidHandle, negativeSeek, notRegularFile, foreignLink, otherNames };
long OsErrorNumber(FileError error);

// What tells one file of the system from another, whatever path reached it:
// a hard link, or a folder reached again through a symbolic link, gives the
// same identity as the first path. Only equality means anything.
struct FileIdentity {
  uint64_t volume = 0;     // the device (POSIX) or the volume's serial number (Windows)
  uint64_t index = 0;      // the inode (POSIX) or the file index on that volume (Windows)
  uint64_t indexHigh = 0;  // the high half of a 128-bit file identity (Windows, where the volume has one)
  bool operator==(const FileIdentity&) const = default;
  // False for the identity of a file the system told none of (an index of
  // 0): it names no file, so two such are not known to be one.
  bool Known() const { return index != 0 || indexHigh != 0; }
};

// The folder of the last drawing that CFile::OpenDrawing opened, held open
// for the next drawing of the same folder, so that drawings listed side by
// side cost one open of their folder (POSIX; on Windows it holds nothing).
// One thread's; closed by Close or when destroyed.
class FolderCache {
 public:
  FolderCache() = default;
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;
  ~FolderCache() { Close(); }
  void Close();

 private:
  friend class CFile;
  intptr_t m_hFolder = -1;
  std::string m_strPath;  // the folder's path as the system takes it
  FileIdentity m_folder;  // the folder's identity when it was opened
};

// What the folder listing told of a drawing's entry, for CFile::OpenDrawing.
struct DrawingEntry {
  // The listing said a regular file, no link: it is opened without
  // following a link and without a stat of its own before the open.
  bool listedRegular = false;
  // The identity of the folder the listing read, when it told one: the
  // folder the drawing is opened from must be that folder.
  bool folderKnown = false;
  FileIdentity folder;
  // When given, the folder is taken from it where it holds the same folder
  // (already checked), and left in it for the next drawing.
  FolderCache* cache = nullptr;
  // The handle of the folder listed, held by the caller for the whole open
  // (FileFinder::TakeFolder), or -1: the drawing is opened from it, with no
  // open and no check of the folder of its own, and no cache. On Windows
  // where the system opens relative to a folder's handle (NtCreateFile),
  // and only for a name it takes as it stands; else by the full path.
  intptr_t folderHandle = -1;
};

// What CFile::OpenDrawing found on its way to the file.
struct DrawingReached {
  // The entry is a link (a symbolic link; on Windows a reparse point):
  // `target` is the real path of the file opened, when the system tells it.
  bool throughLink = false;
  std::u16string target;
};

// An open file of the system, read and written without buffering.
class CFile : public CObject {
 public:
  // Open flags, as the class library defines them.
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyWrite = 0x0020,
    modeCreate = 0x1000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    // Only a regular disk file will do: anything else (a device, a pipe, a
    // socket, a directory) is closed at once, unread and unwritten, and the
    // open fails with the cause notRegularFile. On POSIX the open then
    // never waits (for a pipe without a writer, a device not ready) and
    // never makes a terminal the controlling one.
    osRegularOnly = 0x100000,
    // With osRegularOnly: the caller knows from the directory listing that
    // the path was a regular file (FileFinder::GetEntryType), so the type
    // need not be asked again where that would cost a system call of its
    // own. A file replaced by something else since the listing is still
    // refused wherever the open learns its type anyway.
    osListedRegular = 0x200000,
    // The log's open (POSIX; see platform/log_target-posix.h): with
    // modeCreate, a symbolic link at the last name is followed only when it
    // belongs to the user running or to the superuser, an existing file with
    // more than one name is refused rather than emptied (causes foreignLink
    // and otherNames), and the file opened is the one examined. A name
    // holding a NUL never opens, with or without it.
    osOwnLinksOnly = 0x400000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  // The longest path, in UTF-16 units, that Open accepts; a path of 260 units
  // or more fails, as on Windows.
  static constexpr size_t kMaxPath = 259;

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Closes the file if it is still open; a failure of that close is dropped.
  ~CFile() override;

  // Opens `fileName` as `flags` say. Without modeCreate the file must exist
  // and is neither created nor truncated; with it the file is created, or
  // emptied when it exists, whatever the access (a file to be read only is
  // emptied too, and keeps its hidden or system attribute on Windows). The
  // two lowest bits choose read only (0), write only (1) or read and write
  // (2). On POSIX, with modeCreate, a pipe or device (a log sent to one) is
  // opened for writing only, and the open fails at once (ENXIO) for a FIFO
  // that has no reader. shareDenyWrite: while we hold the file, no other
  // holder may write it, and the open fails when another holder's use
  // conflicts. A file with the read-only mark never opens for writing. A
  // path of 260 units or more fails (on Windows, one whose absolute form
  // has as many; a \\?\ prefix is not counted). osRegularOnly and osListedRegular: see above. Returns
  // false on failure and fills *error when it is given; the object then
  // stays closed.
  virtual bool Open(const std::u16string& fileName, unsigned flags, CFileException* error = nullptr);

  // Opens the drawing at `path` for reading and writing, others allowed to
  // read only (modeReadWrite | shareDenyWrite | osRegularOnly), from its
  // folder as `entry` says: the folder is opened first (on POSIX) and must
  // be the one listed, else the open fails (changedSinceListed) with
  // nothing opened in it. An entry listed as anything but a regular file is
  // examined first without being opened (a stat on POSIX; the attributes,
  // and for a reparse point an open for no access, on Windows): only a
  // regular file is then opened, and the file opened must be the file
  // examined, else it is closed unread (changedSinceListed). The final
  // name is opened without following a link unless it is one; `reached`
  // tells whether it was.
  bool OpenDrawing(const std::u16string& path, const DrawingEntry& entry, DrawingReached& reached,
                   CFileException* error = nullptr);

  // Reads up to `count` bytes at the current position and advances past
  // them. Returns the bytes delivered: `count` while enough remain, fewer
  // near the end, 0 at the end. Raises CFileException on a read error.
  virtual uint32_t Read(void* buffer, uint32_t count);

  // Writes `count` bytes at the current position and advances past them.
  // Raises CFileException when not all of them can be written.
  virtual void Write(const void* buffer, uint32_t count);

  // Moves the position and returns the new one. Raises CFileException for a
  // position before the start of the file.
  virtual uint64_t Seek(int64_t offset, int from);

  virtual uint64_t GetPosition() const;

  // The file's length in bytes. Raises CFileException on failure.
  virtual uint64_t GetLength() const;

  // The identity of the open file (one system call). Raises CFileException
  // on failure.
  virtual FileIdentity GetIdentity() const;

  // The identity of the open file and the number of names (hard links) the
  // system counts for it, as the system tells them: from what the open
  // already asked where it asked (no further call), else from one call.
  // False when the system tells no identity (on Windows a file index of 0)
  // or cannot be asked; `links` is 0 where the system tells no count.
  bool GetIdentityAndLinks(FileIdentity& id, uint32_t& links) const;

  // Closes the file. Raises CFileException when the system reports a failure
  // (the file is closed all the same).
  virtual void Close();

  bool IsOpen() const { return m_hFile != kInvalidHandle; }
  // True for a device or pipe opened for writing (no positions): what it
  // was given may never reach anyone, so a write that succeeded keeps
  // nothing.
  bool IsSequential() const { return m_bSequential; }
  const std::u16string& GetFilePath() const { return m_strFileName; }

 protected:
  static constexpr intptr_t kInvalidHandle = -1;
  [[noreturn]] void ThrowOsError(long osError) const;
  // POSIX: the descriptor of the folder `folder` (the system's bytes) for
  // OpenDrawing, taken from or left in `entry.cache`; -1 with errno when it
  // cannot be opened, -2 when it is not the folder the listing read.
  static int ReachFolder(const std::string& folder, const DrawingEntry& entry);

  intptr_t m_hFile = kInvalidHandle;  // a descriptor on POSIX, a HANDLE on Windows
  // What the open learned of the file's identity, for GetIdentityAndLinks.
  enum class Told : uint8_t { notAsked, known, none };
  mutable Told m_eIdentityTold = Told::notAsked;
  mutable FileIdentity m_identity;
  mutable uint32_t m_nLinks = 0;
  uint64_t m_nPosition = 0;
  bool m_bSequential = false;  // a device or pipe: no positioned reads and writes
  std::u16string m_strFileName;
};

// A closed CFile that this thread kept (KeepClosedFile), or null; every
// open that succeeds sets a file's whole state, so it serves as a new one,
// the room of its name kept. POSIX keeps one per thread; Windows none, as
// objects of a thread's own are not reliably destroyed there when it ends
// (MinGW's thread-local destructors run after their storage is freed).
std::unique_ptr<CFile> TakeClosedFile();
// Keeps `file` for this thread's next TakeClosedFile when it is closed and
// none is kept yet; else drops it.
void KeepClosedFile(std::unique_ptr<CFile> file);

// The real path (absolute, every link resolved) of the open file or folder
// `handle` (a descriptor on POSIX, a HANDLE on Windows), from the handle
// where the system tells it, else from `fallback`, the path it was opened
// by. False when neither tells.
bool RealPathOfDescriptor(intptr_t handle, const std::u16string& fallback, std::u16string& real);

// The identity of the file at `path` (links followed) without opening it
// for reading or writing, so that a file another holder keeps is told as
// well: two paths with equal identities reach the same file. False when it
// cannot be had or the system tells none.
bool GetPathIdentity(const std::u16string& path, FileIdentity& id);

}  // namespace platform
