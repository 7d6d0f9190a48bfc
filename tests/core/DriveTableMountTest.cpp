// The Linux drive table against fixture mount tables, and against the real
// kernel table with a labelled loop volume in a private mount namespace.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvikStuff.h"
#include "PrivateMounts.h"
#include "TestFacilities.h"
#include "platform/Facilities.h"
#include "platform/linux/MountDriveTable.h"

namespace {

using platform::MountDriveTable;
using testing_support::TempDir;

// FIXTURES_DIR comes from the build, as a macro.
std::string fixture(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name; }

// A folder of udev-style links (by-label, by-uuid). The links are relative,
// as udev writes them, and lead from wherever the folder is to the device.
class UdevLinks {
 public:
  explicit UdevLinks(const std::string& name = "by-label") : folder_(dir_.path() / name) {
    std::filesystem::create_directory(folder_);
  }
  void link(const std::string& fileName, const std::string& device) {
    std::filesystem::path up;
    // One ".." for each component after the root. Example: for /tmp/x/by-label the link to
    // /dev/sdb1 is "../../../dev/sdb1", resolved from the folder.
    for (auto it = ++folder_.begin(); it != folder_.end(); ++it) up /= "..";
    std::filesystem::create_symlink(up / std::filesystem::path(device).relative_path(), folder_ / fileName);
  }
  std::string folder() const { return folder_.string(); }

 private:
  TempDir dir_;
  std::filesystem::path folder_;
};

struct Expected {
  char letter;
  std::string mountPoint;
  std::string label;
};

void expectDrives(const MountDriveTable& table, const std::vector<Expected>& expected) {
  for (const auto& e : expected) {
    auto d = table.drive(e.letter);
    ASSERT_TRUE(d) << e.letter;
    // The letter comes back in lower case even when it is asked for in upper case, as with 'G'.
    EXPECT_EQ(d->letter, std::tolower(e.letter));
    EXPECT_EQ(d->nativeRoot, e.mountPoint) << e.letter;
    EXPECT_EQ(d->label, e.label) << e.letter;
  }
}

TEST(MountDriveTable, LettersFollowTheMountTable) {
  UdevLinks labels;
  labels.link("CIRCUITPY", "/dev/sdb1");
  // "\x20" is udev's escape for a blank, and the table gives the label "MY DISK".
  labels.link("MY\\x20DISK", "/dev/sdc1");
  labels.link("EFI", "/dev/nvme0n1p1");
  MountDriveTable table(fixture("mountinfo-desktop"), labels.folder());
  // Bind mounts of a folder, a second mount of the board and of the root's
  // device, and file systems that are no block device take no letter.
  expectDrives(table, {{'c', "/", ""},
                       {'d', "/boot/efi", "EFI"},
                       {'e', "/home", ""},
                       {'f', "/media/u/CIRCUITPY", "CIRCUITPY"},
                       {'G', "/media/u/MY DISK", "MY DISK"}});
  // Apart from the letters taken above, a, b, and letters past k have no drive.
  for (char letter : std::string("hijkabloz")) EXPECT_FALSE(table.drive(letter)) << letter;
}

TEST(MountDriveTable, ContainerRootHasNoDevice) {
  // The labels folder does not exist, so every label is empty.
  MountDriveTable table(fixture("mountinfo-container"), "/nonexistent/by-label");
  expectDrives(table, {{'c', "/", ""}, {'d', "/data", ""}});
  EXPECT_FALSE(table.drive('e'));
}

TEST(MountDriveTable, StrangeLinesAreSkippedAndTheLastRootCounts) {
  MountDriveTable table(fixture("mountinfo-strange"), "/nonexistent/by-label");
  // The fixture's escaped mount point comes back with a real tab and backslash.
  expectDrives(table, {{'c', "/", ""}, {'d', "/media/u/tab\tand\\backslash", ""}, {'e', "/media/u/third", ""}});
  EXPECT_FALSE(table.drive('f'));
}

TEST(MountDriveTable, OnlyEightVolumesBesideTheRoot) {
  MountDriveTable table(fixture("mountinfo-many"), "/nonexistent/by-label");
  // The eight letters d to k go to vol-b up to vol-i. vol-j is left without one, so a path on it
  // falls to the root's drive c.
  expectDrives(table, {{'d', "/media/u/vol-b", ""}, {'k', "/media/u/vol-i", ""}});
  EXPECT_EQ(table.driveHolding("/media/u/vol-j/a.py")->letter, 'c');
}

TEST(MountDriveTable, UnreadableOrEmptyTableHasNoDrives) {
  TempDir dir;
  // The inputs are a missing file, an empty file, text that is not a mount table, and a folder.
  for (const std::string& path : {(dir.path() / "missing").string(), dir.write("empty").string(),
                                  dir.write("nonsense", "no mount table\n\n1 2\n").string(), dir.path().string()}) {
    MountDriveTable table(path, "/nonexistent/by-label");
    for (char letter : std::string("cdk")) EXPECT_FALSE(table.drive(letter)) << path;
    EXPECT_FALSE(table.driveHolding("/home/u"));
  }
}

// "/homework/a" falls to c, not to /home, because matching is by whole components.
// /mnt/board-again falls to c because that second mount of the board took no letter.
TEST(MountDriveTable, DriveHoldingIsTheDeepestMountByWholeComponents) {
  MountDriveTable table(fixture("mountinfo-desktop"), "/nonexistent/by-label");
  struct Case {
    std::string path;
    char letter;
  } cases[] = {{"/", 'c'},
               {"/homework/a", 'c'},
               {"/home", 'e'},
               {"/home/u/upd/files/a.txt", 'e'},
               {"/media/u/MY DISK/x", 'g'},
               {"/mnt/board-again/a.py", 'c'}};
  for (const auto& c : cases) {
    auto d = table.driveHolding(c.path);
    ASSERT_TRUE(d) << c.path;
    EXPECT_EQ(d->letter, c.letter) << c.path;
  }
}

// The same table object sees a new label link, and then a replaced mount table, with no refresh
// call.
TEST(MountDriveTable, EveryCallReadsTheTableAgain) {
  TempDir dir;
  auto path = dir.write("mountinfo", testing_support::readFile(fixture("mountinfo-desktop")));
  UdevLinks labels;
  labels.link("CIRCUITPY", "/dev/sdb1");
  MountDriveTable table(path.string(), labels.folder());
  ASSERT_EQ(table.drive('f')->label, "CIRCUITPY");
  std::filesystem::remove(std::filesystem::path(labels.folder()) / "CIRCUITPY");
  labels.link("OTHER", "/dev/sdb1");
  EXPECT_EQ(table.drive('f')->label, "OTHER");
  dir.write("mountinfo", testing_support::readFile(fixture("mountinfo-container")));
  EXPECT_FALSE(table.drive('f'));
}

// Where the device cannot be opened, its file-system id comes from udev's
// links; two links to one device (udev midway through a swap) tell nothing.
TEST(MountDriveTable, AnIdFromLinksOnlyWhereOneLinkLeadsToTheDevice) {
  TempDir dir;
  // Neither device exists, so no id can be read from the device itself.
  auto path = dir.write("mountinfo",
                        "22 1 8:1 / / rw - ext4 /dev/orvik-absent-root rw\n"
                        "30 22 8:17 / /media/u/CIRCUITPY rw - vfat /dev/orvik-absent-board rw\n");
  struct Case {
    std::vector<std::string> links;
    std::string id;
  } cases[] = {{{}, ""}, {{"1234-ABCD"}, "1234-ABCD"}, {{"1234-ABCD", "5678-EF01"}, ""}};
  std::vector<platform::Drive> seen;
  for (const auto& c : cases) {
    UdevLinks ids("by-uuid");
    for (const auto& name : c.links) ids.link(name, "/dev/orvik-absent-board");
    MountDriveTable table(path.string(), "/nonexistent/by-label", ids.folder());
    seen.push_back(*table.drive('d'));
    EXPECT_EQ(seen.back().fileSystemId, c.id) << c.links.size() << " links";
    EXPECT_EQ(table.drive('c')->fileSystemId, "");
  }
  // An id read at one look and not at the other: in doubt, another volume.
  EXPECT_FALSE(platform::sameVolume(seen[0], seen[1]));
  // Two looks with no id count as the same volume.
  EXPECT_TRUE(platform::sameVolume(seen[0], seen[2]));
}

// Each step is the whole mount table after a change; the letters are looked
// at after every step, as the window's tick does.
TEST(MountDriveTable, AVolumeKeepsItsLetterWhileMountedAndANewOneTakesTheLowestFree) {
  const std::string rootLine = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  auto line = [](int id, int minor, const std::string& device, const std::string& target) {
    // Each line mounts a vfat device numbered 8:minor under the root, which has id 22.
    return std::to_string(id) + " 22 8:" + std::to_string(minor) + " / " + target + " rw - vfat " + device + " rw\n";
  };
  const std::string board = line(30, 17, "/dev/sdb1", "/media/u/CIRCUITPY");
  const std::string stick = line(31, 33, "/dev/sdc1", "/media/u/USBSTICK");
  const std::string stickAgain = line(32, 33, "/dev/sdc1", "/mnt/stick-again");
  const std::string other = line(33, 49, "/dev/sdd1", "/media/u/OTHER");
  const std::string boardBack = line(34, 17, "/dev/sdb1", "/media/u/CIRCUITPY");
  struct Step {
    std::string table;
    std::string lettered;  // per letter d..g: the device's minor number (as a letter a+n/16), or '-'
  } steps[] = {
      {rootLine + board + stick, "bc--"},
      {rootLine + stick + stickAgain, "-c--"},      // the board goes: the stick stays E:
      {rootLine + stickAgain + other, "dc--"},      // its first mount goes too; a new volume takes D:
      {rootLine + stickAgain + other + boardBack, "dcb-"},  // the board comes back: the lowest free letter
      {rootLine + boardBack + other, "d-b-"},       // ... and keeps it; the stick's letter is free again
  };
  TempDir dir;
  auto path = dir.write("mountinfo", steps[0].table);
  MountDriveTable table(path.string(), "/nonexistent/by-label");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    dir.write("mountinfo", steps[i].table);
    // The root always holds c, with device number 8:1, whatever else changes.
    ASSERT_EQ(table.drive('c')->volumeNumber, makedev(8, 1));
    std::string lettered;
    for (char letter : std::string("defg")) {
      auto d = table.drive(letter);
      // The minors map as 17 to b for the board, 33 to c for the stick and 49 to d for the other
      // volume.
      lettered += d ? static_cast<char>('a' + minor(d->volumeNumber) / 16) : '-';
      if (d) {
        EXPECT_EQ(major(d->volumeNumber), 8u);
      }
    }
    EXPECT_EQ(lettered, steps[i].lettered) << "step " << i;
  }
  // After the last step, d still holds OTHER and f holds the board.
  EXPECT_EQ(table.drive('d')->nativeRoot, "/media/u/OTHER");
  EXPECT_EQ(table.drive('f')->nativeRoot, "/media/u/CIRCUITPY");
}

TEST(MountDriveTable, AVolumeLeftWithoutALetterTakesTheFirstOneFreed) {
  TempDir dir;
  std::string full = testing_support::readFile(fixture("mountinfo-many"));
  auto path = dir.write("mountinfo", full);
  MountDriveTable table(path.string(), "/nonexistent/by-label");
  ASSERT_EQ(table.drive('f')->nativeRoot, "/media/u/vol-d");
  ASSERT_EQ(table.driveHolding("/media/u/vol-j/a.py")->letter, 'c');
  std::string withoutD = full;
  // Cuts the line with id 32 up to the line with id 33, which removes vol-d, the volume on f.
  withoutD.erase(full.find("32 22"), full.find("33 22") - full.find("32 22"));
  dir.write("mountinfo", withoutD);
  // vol-j, which had no letter, takes f, the letter just freed, while k keeps vol-i.
  EXPECT_EQ(table.drive('f')->nativeRoot, "/media/u/vol-j");
  EXPECT_EQ(table.drive('k')->nativeRoot, "/media/u/vol-i");
}

// The real kernel table in a private mount namespace.
using testing_support::inPrivateNamespace;

TEST(MountDriveTable, FindsARealLabelledVolumeAsItComesAndGoes) {
  // Mounting a loop volume needs root, so without it the test skips.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop volume needs root";
  TempDir dir;
  const auto image = dir.path() / "circuitpy.img";
  const auto mountPoint = dir.path() / "CIRCUITPY board";
  std::filesystem::create_directory(mountPoint);
  // A 4 MB ext4 image labelled CIRCUITPY.
  const std::string mkfs = "mkfs.ext4 -q -F -L CIRCUITPY '" + image.string() + "' 4M >/dev/null 2>&1";
  if (std::system(mkfs.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 cannot make a volume image here";

  // The lambda returns a report string; a "SKIP" prefix asks the test to skip with the rest as the
  // reason.
  std::string report = inPrivateNamespace([&] {
    // Opened in the new namespace. Labels straight from the superblock: udev,
    // where it runs, would add its link only some time after the mount.
    MountDriveTable table("/proc/self/mountinfo", "");
    platform::install(table);
    testing_support::CapturedOutput quiet;
    // "None" is written when no drive is found.
    std::string r = "before=" + OrvikStuff::get_CP_drive().value_or("None") + "\n";
    const std::string mountLoop = "mount -o loop '" + image.string() + "' '" + mountPoint.string() + "' 2>/dev/null";
    if (std::system(mountLoop.c_str()) != 0) return std::string("SKIP no free loop device or no ext4 support");
    auto root = OrvikStuff::get_CP_drive();
    // Which letter depends on the machine's other volumes.
    if (root) r += "found at " + table.drive((*root)[0])->nativeRoot + "\n";
    int unmounted = std::system(("umount '" + mountPoint.string() + "'").c_str());
    r += "unmounted=" + std::to_string(unmounted) + "\n";
    r += "gone=" + OrvikStuff::get_CP_drive().value_or("None") + "\n";
    return r;
  });
  if (report.starts_with("SKIP")) GTEST_SKIP() << report.substr(5);
  // The board is absent before the mount, found at the mount point, unmounted with status 0, and
  // gone after.
  EXPECT_EQ(report, "before=None\nfound at " + mountPoint.string() + "\nunmounted=0\ngone=None\n");
}

// The board swapped for a stick on the very same loop device, so the letter,
// the device and its number all stay: only the label tells them apart, and
// it must not be the one read before the swap.
TEST(MountDriveTable, AVolumeOnTheSameDeviceAfterAnotherShowsItsOwnLabel) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop volume needs root";
  TempDir dir;
  for (const std::string name : {"CIRCUITPY", "USBSTICK"}) {
    const std::string mkfs =
        "mkfs.ext4 -q -F -L " + name + " '" + (dir.path() / (name + ".img")).string() + "' 4M >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 cannot make a volume image here";
  }
  const auto at = dir.path() / "board";
  std::filesystem::create_directory(at);
  auto image = [&](const std::string& name) { return "'" + (dir.path() / (name + ".img")).string() + "'"; };

  std::string report = inPrivateNamespace([&] {
    MountDriveTable table("/proc/self/mountinfo", "");
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    // losetup -f --show attaches the image to the first free loop device and prints that device's
    // name.
    FILE* attach = popen(("losetup -f --show " + image("CIRCUITPY")).c_str(), "r");
    char device[64] = {};
    if (!attach || !fgets(device, sizeof device, attach)) return std::string("SKIP losetup");
    pclose(attach);
    // Drops the newline that ends the device name.
    const std::string loop(device, strcspn(device, "\n"));
    if (!run("mount " + loop + " '" + at.string() + "'")) return std::string("SKIP no ext4 support");
    auto labelAt = [&] {
      for (char letter : std::string("defghijk"))
        if (auto d = table.drive(letter); d && d->nativeRoot == at.string()) return d->label + "@" + letter;
      return std::string("none");
    };
    std::string r = "before=" + labelAt() + "\n";
    // Unmounts and detaches, then attaches the same loop device to the other image, so the device
    // number stays the same.
    run("umount '" + at.string() + "'; losetup -d " + loop);
    if (!run("losetup " + loop + " " + image("USBSTICK")) || !run("mount " + loop + " '" + at.string() + "'"))
      return std::string("SKIP the loop device was taken meanwhile");
    r += "after=" + labelAt() + "\n";
    run("umount '" + at.string() + "'; losetup -d " + loop);
    return r;
  });
  if (report.starts_with("SKIP")) GTEST_SKIP() << report.substr(5);
  ASSERT_TRUE(report.starts_with("before=CIRCUITPY@")) << report;
  const char letter = report[std::string("before=CIRCUITPY@").size()];
  // Both looks must give the same letter, each with its own label.
  EXPECT_EQ(report, std::string("before=CIRCUITPY@") + letter + "\nafter=USBSTICK@" + letter + "\n");
}

// Two labelled loop volumes as a board and a stick; the third volume is put
// on its own loop device before the board's is freed, so it has another
// device number, as a stick plugged in later would.
TEST(MountDriveTable, RealVolumesKeepTheirLettersWhenAnotherGoes) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop volume needs root";
  TempDir dir;
  const std::string names[] = {"CIRCUITPY", "USBSTICK", "OTHER"};
  for (const auto& name : names) {
    std::filesystem::create_directory(dir.path() / name);
    const std::string mkfs = "mkfs.ext4 -q -F -L " + name + " '" + (dir.path() / (name + ".img")).string() +
                             "' 4M >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) GTEST_SKIP() << "mkfs.ext4 cannot make a volume image here";
  }
  auto image = [&](const std::string& name) { return "'" + (dir.path() / (name + ".img")).string() + "'"; };
  auto folder = [&](const std::string& name) { return "'" + (dir.path() / name).string() + "'"; };

  std::string report = inPrivateNamespace([&] {
    MountDriveTable table("/proc/self/mountinfo", "");
    auto letterOf = [&](const std::string& label) -> std::pair<char, std::uint64_t> {
      for (char letter : std::string("defghijk"))
        if (auto d = table.drive(letter); d && d->label == label) return {letter, d->volumeNumber};
      return {'-', 0};
    };
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    table.drive('c');
    if (!run("mount -o loop " + image("CIRCUITPY") + " " + folder("CIRCUITPY")))
      return std::string("SKIP no free loop device or no ext4 support");
    auto board = letterOf("CIRCUITPY");
    if (!run("mount -o loop " + image("USBSTICK") + " " + folder("USBSTICK"))) return std::string("SKIP second loop");
    auto stick = letterOf("USBSTICK");
    std::string r;
    // Attached before the board's device is freed, so the third volume cannot reuse the board's
    // loop device.
    FILE* attach = popen(("losetup -f --show " + image("OTHER")).c_str(), "r");
    char device[64] = {};
    if (!attach || !fgets(device, sizeof device, attach)) return std::string("SKIP losetup");
    pclose(attach);
    std::string third(device, strcspn(device, "\n"));
    // run gives a bool, so success shows as "1".
    r += "unmounted=" + std::to_string(run("umount " + folder("CIRCUITPY"))) + "\n";
    // With the board unmounted, no letter carries its label.
    r += "board=" + std::string(1, letterOf("CIRCUITPY").first) + "\n";
    r += "stick kept=" + std::to_string(letterOf("USBSTICK") == stick) + "\n";
    bool mounted = run("mount " + third + " " + folder("OTHER"));
    auto other = letterOf("OTHER");
    r += "other takes the board's letter=" + std::to_string(mounted && other.first == board.first) + "\n";
    // A new device number, different from the board's and not 0.
    r += "another number=" + std::to_string(other.second != board.second && other.second != 0) + "\n";
    struct stat st {};
    stat((dir.path() / "OTHER").c_str(), &st);
    // The volume number equals st_dev of the mounted folder.
    r += "number is st_dev=" + std::to_string(other.second == st.st_dev) + "\n";
    r += "stick still kept=" + std::to_string(letterOf("USBSTICK") == stick && stick.first != board.first) + "\n";
    run("umount " + folder("OTHER") + "; losetup -d " + third);
    return r;
  });
  if (report.starts_with("SKIP")) GTEST_SKIP() << report.substr(5);
  EXPECT_EQ(report,
            "unmounted=1\nboard=-\nstick kept=1\nother takes the board's letter=1\nanother number=1\n"
            "number is st_dev=1\nstick still kept=1\n");
}

// A board's volume swapped for another board's on the same loop device
// keeps the device number and the label; the file system's own id tells
// them apart. The same image attached again is the same volume.
TEST(MountDriveTable, AVolumeSwappedInOnTheSameDeviceIsAnotherVolume) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a loop volume needs root";
  struct Kind {
    std::string type, make, size, ids[2], shown[2];  // ids as mkfs takes them, shown as blkid gives them
  } kinds[] = {
      {"vfat", "mkfs.vfat -C -n CIRCUITPY -i ", "1024", {"1234ABCD", "5678EF01"}, {"1234-ABCD", "5678-EF01"}},
      {"ext4",
       "mkfs.ext4 -q -F -L CIRCUITPY -U ",
       "4M",
       {"0b1e5a7c-0000-4000-8000-00000000000a", "0b1e5a7c-0000-4000-8000-00000000000b"},
       {"0b1e5a7c-0000-4000-8000-00000000000a", "0b1e5a7c-0000-4000-8000-00000000000b"}},
  };
  TempDir dir;
  const auto mountPoint = dir.path() / "CIRCUITPY";
  std::filesystem::create_directory(mountPoint);
  auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
  std::string ran, expected, skipped;
  for (const auto& kind : kinds) {
    std::string images[2];
    for (int i : {0, 1}) {
      images[i] = "'" + (dir.path() / (kind.type + std::to_string(i) + ".img")).string() + "'";
      // If either image cannot be made, clearing images[0] makes the whole kind skip below.
      if (!run(kind.make + kind.ids[i] + " " + images[i] + " " + kind.size)) images[0].clear();
    }
    if (images[0].empty()) {
      skipped += kind.type + ": no mkfs here; ";
      continue;
    }
    const std::string mount = "mount -t " + kind.type + " ";
    const std::string at = " '" + mountPoint.string() + "'";

    std::string report = inPrivateNamespace([&] {
      MountDriveTable table("/proc/self/mountinfo", "", "");
      FILE* attach = popen(("losetup -f --show " + images[0]).c_str(), "r");
      char name[64] = {};
      if (!attach || !fgets(name, sizeof name, attach)) return std::string("SKIP no free loop device");
      pclose(attach);
      const std::string device(name, strcspn(name, "\n"));
      if (!run(mount + device + at)) {
        run("losetup -d " + device);
        return "SKIP the kernel cannot mount " + kind.type;
      }
      std::optional<platform::Drive> seen;
      for (char letter : std::string("defghijk"))
        if (auto d = table.drive(letter); d && d->label == "CIRCUITPY") seen = d;
      if (!seen) return std::string("no drive labelled CIRCUITPY");
      std::string r = "id=" + seen->fileSystemId;
      // Swapped as a loop device is: detached and attached to an image.
      for (int i : {0, 1}) {
        if (!run("umount" + at + " && losetup -d " + device)) return r + " cannot detach";
        if (!run("losetup " + device + " " + images[i])) return std::string("SKIP the loop device was taken");
        if (!run(mount + device + at)) return r + " cannot mount again";
        auto now = table.drive(seen->letter);
        if (!now) return r + " gone";
        r += std::string(i ? " swapped" : " attached again") + (platform::sameVolume(*seen, *now) ? "=same" : "=other");
        r += " number and label kept=" +
             std::to_string(now->volumeNumber == seen->volumeNumber && now->label == seen->label);
      }
      run("umount" + at + " && losetup -d " + device);
      return r;
    });
    if (report.starts_with("SKIP")) {
      skipped += kind.type + ": " + report.substr(5) + "; ";
      continue;
    }
    ran += kind.type + " " + report + "\n";
    // The expected id is the one blkid shows, which for vfat differs in form from the one given to
    // mkfs.
    expected += kind.type + " id=" + kind.shown[0] + " attached again=same number and label kept=1" +
                " swapped=other number and label kept=1\n";
  }
  // Skips only when neither kind could run; a kind that ran is still checked.
  if (ran.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(ran, expected);
}

}  // namespace
