// A real SFTP share for a test: sshd on 127.0.0.1 with a private
// configuration (a port of its own, a host key and a user key made for the
// test in a temporary folder; no system configuration is read or changed),
// serving a backing folder, mounted with sshfs. POSIX only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace testsupport {

// Starts sshd for `backing` and waits until it listens (or 20 s have
// passed). Mount() mounts the share at `at` (an empty folder that stays);
// Unmount() takes it down again, so that a test can mount afresh for each
// run (sshfs keeps the attributes of every name it has seen for a while).
// The destructor unmounts and stops sshd, whatever the test did. When sshd
// or sshfs cannot be had, or the share does not come up, ready() (or
// Mount()) is false and whyNot() says why, for GTEST_SKIP().
class SftpShare {
 public:
  explicit SftpShare(const std::filesystem::path& backing);
  ~SftpShare();
  SftpShare(const SftpShare&) = delete;
  SftpShare& operator=(const SftpShare&) = delete;

  bool ready() const { return sshd_ > 0; }
  const std::string& whyNot() const { return whyNot_; }

  // Mounts the backing folder at `at` with sshfs's default options; false,
  // with whyNot(), when it does not mount within 20 s.
  bool Mount(const std::filesystem::path& at);
  void Unmount();

 private:
  void Start(const std::filesystem::path& backing);
  void Stop();

  TempDir dir_;  // the keys, the configurations and the server's log
  std::filesystem::path backing_;
  std::filesystem::path mountPoint_;  // while mounted
  std::string whyNot_;
  int port_ = 0;
  pid_t sshd_ = -1;
};

}  // namespace testsupport
