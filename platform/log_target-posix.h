// The log's open on POSIX (CFile::osOwnLinksOnly): the log goes only where
// the user sent it, so a link that another user planted under its name, or
// a file given a second name, is never emptied and written.
#pragma once

#include <string>

namespace platform {

// What OpenLogTarget gives: a descriptor, or an error number (`fd` -1), or a
// refusal (a CFileException cause other than none, with its error number).
struct LogTargetOpen {
  int fd = -1;
  long osError = 0;
  int refusal = 0;
};

// Opens `path` with the open(2) flags `oflags` (O_CREAT, never O_TRUNC), one
// name at a time from its folder's descriptor: the last name is opened
// without following a link (O_NOFOLLOW); a link there is read and its target
// taken in turn only when the link belongs to the effective user or to the
// superuser; an existing regular file with more than one name is refused; a
// file that is no regular one is opened for writing only; and the file
// opened must be the one examined (device and inode), else it is examined
// again. A name that does not exist is created with O_EXCL. The folders of
// the path are followed as the system follows them.
LogTargetOpen OpenLogTarget(const std::string& path, int oflags);

}  // namespace platform
