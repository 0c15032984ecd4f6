// Directory enumeration: the entries of one folder that match a search spec,
// in the order in which the file system delivers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// What makes a directory itself: two paths reach the same directory exactly
// when their identities are equal (device and inode on POSIX; on Windows the
// volume serial number and the 128-bit file identity where the system has
// one, else the 64-bit file index). An identity whose index is 0 is unknown
// and equals none, not even itself.
struct DirectoryId {
  uint64_t volume = 0;
  uint64_t index = 0;      // the index, or the low half of a 128-bit identity
  uint64_t indexHigh = 0;  // the high half of a 128-bit identity
  // False where the system guarantees that the folder cannot be one of the
  // folders above it: on Windows only a reparse point (a junction or a
  // directory link) leads back up the tree. On POSIX always true, since a
  // bind mount can loop without any link.
  bool mayBeAncestor = true;
  friend bool operator==(const DirectoryId& a, const DirectoryId& b) {
    return (a.index != 0 || a.indexHigh != 0) && a.volume == b.volume && a.index == b.index &&
           a.indexHigh == b.indexHigh;
  }
};

// What the listing shows of an entry without opening it: its size and the
// time of its last write. Where the system gives no identity, two names of
// one file show the same look unless the file is written in between.
struct EntryLook {
  uint64_t size = 0;
  int64_t time = 0;  // the last write, in the system's finest unit (ns on POSIX, 100 ns on Windows)
  friend bool operator==(const EntryLook& a, const EntryLook& b) { return a.size == b.size && a.time == b.time; }
};

// What the directory listing says an entry is. It tells the type without a
// system call of its own, where the file system records it in the listing.
enum class EntryType {
  regularFile,  // a regular file
  other,        // a directory, device, FIFO or socket
  unknown,      // the listing does not say: a link, a file system that does
                // not record types, or Windows, whose listing does not tell a
                // device name from a file
};

// One enumeration at a time of a search spec: a folder joined with "*.*", or
// any path with wildcards (MatchSpec patterns) in its last component. The
// entries come in the file system's own order, never sorted; "." and ".."
// are never delivered; hidden and system entries are. The object can be
// used for one enumeration after another; it holds the system's resources
// only while an enumeration is open.
class FileFinder {
 public:
  // The longest search spec, in UTF-16 units, that delivers anything: a spec,
  // or its absolute form, of 260 units or more delivers nothing.
  static constexpr size_t kMaxSpec = 259;

  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Closes any open enumeration and starts one of `spec`, positioned on its
  // first matching entry. Returns false, with nothing open, when no entry
  // matches, the folder cannot be read, or the search spec or its absolute
  // form has 260 units or more. A search spec whose last component is empty
  // matches nothing.
  bool FindFirst(std::u16string_view spec);

  // FindFirst for a subfolder that a listing of its parent delivered, whose
  // identity (GetFolderId of that listing) is `parent` when known: the
  // folder is opened from its parent, which must still be that folder (else
  // it cannot be searched: "changed since it was listed"), and without
  // following a link unless its entry is one by then, so that what is
  // decided of the folder (ReachedThroughLink, GetFolderId,
  // IsOnPseudoFileSystem) is decided of the folder listed. On Windows the
  // same as FindFirst.
  bool FindFirstBelow(std::u16string_view spec, const DirectoryId* parent);

  // FindFirstBelow for a subfolder whose parent the caller holds open as
  // `parentHandle` (a handle TakeFolder gave, of the folder whose listing
  // delivered this one): opened from that handle, with no check of its
  // own, since the handle is the folder listed, and without following a
  // link unless its entry is one by then. On Windows likewise for "*.*"
  // where the system opens and lists from a handle, else FindFirst.
  bool FindFirstFrom(std::u16string_view spec, intptr_t parentHandle);

  // With `keep`, each enumeration that opens its folder from now on also
  // keeps a handle of that folder for TakeFolder (where the system gives
  // one; on Windows opened by the folder's path just before it is listed),
  // which outlives the enumeration. The one kept and not taken is closed by
  // the next FindFirst, or when the finder goes.
  void KeepFolder(bool keep);
  // The handle kept of the last enumeration's folder, now the caller's to
  // close (CloseFolder); -1 when none is kept (not asked, the system had no
  // handle to spare).
  intptr_t TakeFolder();

  // True when the open enumeration's folder was reached through a link
  // (its own name is one: a symbolic link; on Windows a junction, a
  // directory link or another reparse point), with the real path of the
  // folder listed in `target`. Told by the open of the descriptor that is
  // listed; on Windows from the path for a folder listed by its path.
  bool ReachedThroughLink(std::u16string& target) const;

  // True, with the system's text, when the current entry is a link or an
  // entry without a type whose stat failed for a reason other than that
  // nothing is there (a folder above its target that may not be entered,
  // an I/O error of a share): what it is cannot be told. False on Windows,
  // whose listing tells each entry's own attributes.
  bool GetEntryError(std::u16string& reason) const;

  // Why the last FindFirst delivered nothing. True, with the system's text
  // for the error in `reason` (for example "Permission denied"), when the
  // folder could not be read: it is missing, may not be read or searched, or
  // the search spec or its absolute form is too long (the system's text for
  // a name too long). False when the last FindFirst found an entry, or found
  // none because nothing matches, which is no failure; also before any
  // FindFirst. True as well after FindNext returned false because the
  // listing failed part way (an I/O error of a share), with that reason.
  bool GetSearchError(std::u16string& reason) const;

  // True when the failure that GetSearchError tells is that the process
  // had no handle (file descriptor) left to open the folder with: a
  // shortage of the process, not a fault of the folder.
  bool IsOutOfHandles() const;

  // Moves to the next matching entry. Returns false at the end or when the
  // listing fails (the enumeration then closes itself; GetSearchError tells
  // a failure from the end), or when none is open.
  bool FindNext();

  // Ends the enumeration; does nothing when none is open.
  void Close();

  // The current entry (valid after FindFirst or FindNext returned true, until
  // the next call of either). The name alone, as stored on disk.
  const std::u16string& GetFileName() const;
  // The absolute form of the search spec's folder (against the current
  // directory; "." and ".." segments removed as text, no link resolved; one
  // separator between segments and one at its end), then the name. On
  // Windows a name that ends in a dot or a space, which the system's path
  // rules would drop, comes in the \\?\ form (\\?\UNC\ on a share), which
  // names that file and not its plain twin.
  const std::u16string& GetFilePath() const;
  // True for a directory; a link counts as what it points to, so a link to a
  // directory is one, a dangling link is not.
  bool IsDirectory() const;

  // The type of the current entry as the listing gives it (for a link, the
  // link's own: unknown).
  EntryType GetEntryType() const;

  // The identity of the folder that the open enumeration reads. False when
  // none is open or the system cannot tell.
  bool GetFolderId(DirectoryId& id) const;

  // True when the open enumeration's folder lies on a file system that
  // holds no files of users (on Linux: proc, sysfs, devpts, cgroup, debugfs,
  // tracefs, securityfs, bpf, pstore, configfs and the like), whose trees a
  // link can lead into without end; false elsewhere, on Windows, and when
  // none is open. One call to the system.
  bool IsOnPseudoFileSystem() const;

  // The identity of the current entry's file, as far as the listing tells
  // it without a further call to the system: two entries with equal
  // identities are the same file (a hard link, a folder reached twice). On
  // POSIX the folder's device and the entry's inode number (for a link, the
  // target's, from the stat that IsDirectory needed); false when none is
  // open or the listing does not tell: on Windows, and on POSIX where the
  // listing gives the entry no inode number (0, or the unknown value of a
  // share, 4294967295), since a stat of such a share numbers names, not
  // files. Valid after GetFolderId returned true for this enumeration.
  bool GetEntryId(DirectoryId& id) const;

  // The current entry's look (for a link, its target's). On Windows from
  // the listing itself, on a network drive only (a local volume's file
  // index numbers files); on POSIX from the stat the type needed, else one
  // stat of the entry (a share's lookup, which its open then finds
  // cached). False when none is open, on a local Windows volume, or when
  // the stat fails.
  bool GetEntryLook(EntryLook& look) const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Whether the identity of an open file (CFile::GetIdentityAndLinks) may
// number the name it was opened by rather than the file, where the listing
// told no identity (GetEntryId false): true on POSIX, where a share without
// inode numbers gives each name a number of its own, so two hard links of
// one file differ and only a link count above 1 shows that the file may
// have another name; false on Windows, whose file index numbers files.
bool UntoldIdentityMayNumberNames();

// Closes a folder's handle that FileFinder::TakeFolder gave; nothing for -1.
void CloseFolder(intptr_t handle);

// Asks the system about the last name of `path` in the folder held as
// `handle` (TakeFolder gave it), without opening it, so that a share that
// looks up one name of a folder at a time has it at hand for the open.
// What it tells is not used. Nothing for -1, nor on Windows.
void LookUpName(intptr_t handle, std::u16string_view path);

// How many more handles (file descriptors) the process may open now, at
// most `most`: its limit less those open (POSIX; `most` on Windows, whose
// handles are not so few).
size_t SpareHandles(size_t most);

// Makes room at once in the process's table of handles for `count` more
// than are open now, so that opening them later does not grow the table
// while other threads use it (on Linux each growth of a table that
// threads share waits until every processor has passed a quiet point).
// Best called before the threads start. Nothing on Windows.
void ReserveHandles(size_t count);

// The identity of the directory at `path` (links followed), in the form
// FileFinder::GetFolderId gives for an enumeration of it; false when it
// cannot be opened or the system cannot tell.
bool GetDirectoryId(const std::u16string& path, DirectoryId& id);

// When `path` (a folder's path without a separator at its end) is itself a
// link to a folder (a symbolic link; on Windows a junction or a directory
// link, or any other reparse point): true, with the real path of the folder
// it leads to in `target` (every link resolved; as GetRealPath gives it).
// False when it is no link, or where it leads cannot be told.
bool GetFolderLinkTarget(const std::u16string& path, std::u16string& target);

// The real path of the existing folder `path`: absolute, every link
// resolved, no "." or ".." segment (on Windows with its drive letter or
// server, without the \\?\ prefix). False when it cannot be told.
bool GetRealPath(const std::u16string& path, std::u16string& real);

// Whether the real path `path` is `folder` (a real path) or lies below it.
// Compared as the file system compares names: exactly on POSIX, without
// regard to case on Windows.
bool IsSameOrBelow(const std::u16string& folder, const std::u16string& path);

}  // namespace platform
