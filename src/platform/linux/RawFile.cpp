// Raw byte files, opened below their drive's root like every other file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileView.h"
#include "platform/linux/BeneathOpen.h"

namespace platform {

using linuxpaths::fail;
using linuxpaths::RootedPath;
using linuxpaths::UniqueFd;

namespace {

class LinuxRawFile final : public RawFile {
 public:
  LinuxRawFile(std::string path, UniqueFd fd, Mode mode) : path_(std::move(path)), fd_(std::move(fd)), mode_(mode) {}

  std::string read(std::size_t n) override {
    std::string bytes(n, '\0');
    ssize_t got;
    do got = ::read(open().get(), bytes.data(), n);
    while (got < 0 && errno == EINTR);
    if (got < 0) fail("read " + path_, errno);
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
  }

  void write(const std::string& bytes) override {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t put = ::write(open().get(), bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail("write " + path_, errno);
      done += static_cast<std::size_t>(put);
    }
  }

  // A written file reaches the device before close returns: a boot loader
  // may restart the board as soon as it has its file.
  void close() override {
    if (!fd_) return;
    if (mode_ == Mode::write && ::fsync(fd_.get()) != 0) {
      int error = errno;
      fd_.close();
      fail("write " + path_, error);
    }
    if (int error = fd_.close()) fail("close " + path_, error);
  }

 private:
  const UniqueFd& open() const {
    if (!fd_) throw FileError(path_ + ": the file is closed");
    return fd_;
  }

  std::string path_;
  UniqueFd fd_;
  Mode mode_;
};

}  // namespace

std::unique_ptr<RawFile> openRaw(const std::string& path, RawFile::Mode mode) {
  RootedPath rooted(path);
  int flags = mode == RawFile::Mode::read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  return std::make_unique<LinuxRawFile>(path, rooted.open(flags, 0666), mode);
}

}  // namespace platform
