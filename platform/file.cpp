/*
 * Turns file failures into text and exceptions, and moves the position that CFile keeps, asking
 * for the file's length only when seeking from the end.
 */
#include "platform/file.h"

namespace platform {

std::u16string CFileException::GetErrorText() const {
  if (m_cause == notRegularFile) return u"not a regular file";
  if (m_cause == foreignLink) return u"a link that belongs to another user";
  if (m_cause == otherNames) return u"it has other names (hard links)";
  if (m_cause == changedSinceListed) return u"changed since it was listed";
  // Every other cause is told by its number alone, so m_lOsError must be set even where the file
  // layer found the failure itself.
  return SystemErrorText(m_lOsError);
}

void CFile::ThrowOsError(long osError) const {
  throw CFileException(FileExceptionCauseFromOsError(osError), osError, m_strFileName);
}

uint64_t CFile::GetPosition() const { return m_nPosition; }

uint64_t CFile::Seek(int64_t offset, int from) {
  // Stays 0 for `begin` and for any value of `from` not tested below.
  int64_t base = 0;
  if (from == current) {
    base = static_cast<int64_t>(m_nPosition);
  } else if (from == end) {
    base = static_cast<int64_t>(GetLength());
  }
  const int64_t target = base + offset;
  // At position 10, an offset of -11 from `current` gives -1 and raises, leaving m_nPosition at
  // 10; a target past the end is accepted.
  if (target < 0) {
    throw CFileException(CFileException::badSeek, OsErrorNumber(FileError::negativeSeek), m_strFileName);
  }
  m_nPosition = static_cast<uint64_t>(target);
  return m_nPosition;
}

}  // namespace platform
