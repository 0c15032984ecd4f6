// A listing of the real disk that a test double changes in part: each call
// goes to the real enumeration unless the double overrides it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "discover/folder_search.h"
#include "platform/find_file.h"

namespace testsupport {

// Forwards the entries and their identities and types to an enumeration of
// the real disk (`real_`). The other calls keep the interface's defaults: a
// double lists by path, keeps no folder and tells no failure of its own.
class ForwardingEnumeration : public discover::FolderEnumeration {
 public:
  bool FindFirst(std::u16string_view spec) override { return real_->FindFirst(spec); }
  bool FindNext() override { return real_->FindNext(); }
  void Close() override { real_->Close(); }
  const std::u16string& GetFileName() const override { return real_->GetFileName(); }
  const std::u16string& GetFilePath() const override { return real_->GetFilePath(); }
  bool IsDirectory() const override { return real_->IsDirectory(); }
  bool GetFolderId(platform::DirectoryId& id) const override { return real_->GetFolderId(id); }
  bool GetEntryId(platform::DirectoryId& id) const override { return real_->GetEntryId(id); }
  platform::EntryType GetEntryType() const override { return real_->GetEntryType(); }

 protected:
  std::unique_ptr<discover::FolderEnumeration> real_ = discover::RealSearchDisk().NewEnumeration();
};

}  // namespace testsupport
