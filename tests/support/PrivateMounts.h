// Mounts for tests that need real ones: made in a forked child that has its
// own mount namespace, so nothing is mounted on the machine itself. They
// need root; where the machine does not allow them the child's report says
// SKIP and why, and the test skips.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

// Runs body in the child and hands back its report; a first word SKIP
// tells why the machine does not allow the test.
inline std::string inPrivateNamespace(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return "SKIP mounting needs root";
  int fds[2];
  if (::pipe(fds) != 0) return std::string("SKIP pipe: ") + std::strerror(errno);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string report;
    if (::unshare(CLONE_NEWNS) != 0) {
      report = std::string("SKIP no private mount namespace: ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report = std::string("SKIP mounts cannot be made private: ") + std::strerror(errno);
    } else {
      report = body();
    }
    ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "\n(child failed)";
  return report;
}

// A small tmpfs at a folder (in the child); empty or why not.
inline std::string mountTmpfs(const std::filesystem::path& at, const std::string& size) {
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
    return std::string("SKIP no tmpfs: ") + std::strerror(errno);
  return {};
}

// A FAT volume, as the board has: an image made by mkfs.vfat with the
// label, mounted at a folder by the kernel's vfat on a loop device or,
// where the kernel has no vfat, through FUSE by fusefat (which answers
// ENOSYS to a change of permission bits and keeps no file times). Made
// inside inPrivateNamespace's body; unmounted on destruction, which also
// ends fusefat's daemon (it lives in the namespace and would keep it).
class FatVolume {
 public:
  FatVolume(const std::filesystem::path& image, const std::filesystem::path& at, const std::string& label,
            int kibibytes)
      : at_(at) {
    std::filesystem::create_directories(at);
    const std::string quietly = " >/dev/null 2>&1";
    const std::string make = "mkfs.vfat -C -n " + label + " '" + image.string() + "' " + std::to_string(kibibytes);
    if (std::system((make + quietly).c_str()) != 0) {
      problem_ = "SKIP mkfs.vfat cannot make a FAT image (dosfstools)";
      return;
    }
    struct stat before {};
    ::stat(at.c_str(), &before);
    if (std::system(("mount -t vfat -o loop '" + image.string() + "' '" + at.string() + "'" + quietly).c_str()) == 0) {
      kind_ = "vfat";
    } else if (std::system(("fusefat -o rw+ '" + image.string() + "' '" + at.string() + "'" + quietly).c_str()) == 0) {
      kind_ = "fusefat";
    } else {
      problem_ = "SKIP neither the kernel's vfat nor fusefat can mount a FAT image here";
      return;
    }
    // Mounted once the folder shows another device.
    for (int i = 0; i < 500; ++i) {
      struct stat now {};
      if (::stat(at.c_str(), &now) == 0 && now.st_dev != before.st_dev) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    problem_ = "SKIP the FAT volume did not appear";
  }
  ~FatVolume() {
    if (!kind_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;
  // Empty when mounted, else SKIP and why.
  const std::string& problem() const { return problem_; }
  // "vfat" or "fusefat".
  const std::string& kind() const { return kind_; }

 private:
  std::filesystem::path at_;
  std::string problem_;
  std::string kind_;
};

}  // namespace testing_support
