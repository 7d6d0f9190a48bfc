// What scripts/test-windows prepares in its Wine prefix before Wine starts,
// told to the tests through the environment. Wine reads a folder drive's
// volume label from the file .windows-label at its root once, when it
// starts, so the volumes stand fixed for a whole run:
//
//   C:  the prefix's own drive, labelled SYSTEM
//   D:  a folder without a label
//   E:  CIRCUITPY     F:  ITSY840BOOT     G:  circuitpy     H:  CIRCUITPY
//   (E: has the volume serial number 1234abcd, H: 5678ef01)
//   I:  not mapped
//   J:  NETWORK, a network drive     K:  CDROM, a CD drive
//   L:  Über
//   M:  D:'s folder again, as subst gives a drive a second letter
//   N:  E:'s folder again
//   D:\orvik-linked\link  a symbolic link to the folder real beside it,
//   which holds a.txt
//
// ORVIK_WINE_VOLUMES names the prepared letters; ORVIK_WINE_D_AGAIN and
// ORVIK_WINE_E_AGAIN the second letters for D: and E:; ORVIK_WINE_LINK_ON_D
// the link; ORVIK_WINE_ECHO_PORT names a COM port whose other end sends back
// every byte. Tests that need these skip where they are not prepared.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace wine_support {

inline bool volumesPrepared() {
  const char* letters = std::getenv("ORVIK_WINE_VOLUMES");
  return letters && std::string(letters) == "cdefghjkl";
}

inline std::optional<std::string> echoPort() {
  const char* port = std::getenv("ORVIK_WINE_ECHO_PORT");
  if (!port || !*port) return std::nullopt;
  return std::string(port);
}

inline std::optional<std::string> prepared(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The second letters that lead to D:'s and E:'s folders ("M:", "N:").
inline std::optional<std::string> secondLetterForD() { return prepared("ORVIK_WINE_D_AGAIN"); }
inline std::optional<std::string> secondLetterForE() { return prepared("ORVIK_WINE_E_AGAIN"); }

inline std::optional<std::string> linkOnD() { return prepared("ORVIK_WINE_LINK_ON_D"); }

// The program's text for a path: UTF-8.
inline std::string text(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace wine_support

#define REQUIRE_WINE_VOLUMES()                                                                                      \
  do {                                                                                                              \
    if (!wine_support::volumesPrepared()) GTEST_SKIP() << "the Wine volumes are not prepared (ORVIK_WINE_VOLUMES)"; \
  } while (0)
