#include "platform/FileView.h"

namespace platform {

namespace {
[[noreturn]] void notYet(const std::string& what) { throw FileError(what + ": not available yet"); }
}  // namespace

void walk(const std::string&, const std::function<void(const WalkStep&)>&, const std::function<void(const FileError&)>&) {}
std::string absolutePath(const std::string& path) { notYet("absolute path of " + path); }
std::string currentDirectory() { notYet("working directory"); }
void removeFile(const std::string& path) { notYet("remove " + path); }
void makeFolder(const std::string& path) { notYet("create " + path); }
void makeFolders(const std::string& path) { notYet("create " + path); }
void copyFile(const std::string& source, const std::string&) { notYet("copy " + source); }
std::unique_ptr<RawFile> openRaw(const std::string& path, RawFile::Mode) { notYet("open " + path); }

}  // namespace platform
