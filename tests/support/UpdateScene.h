// A whole update's scene, shared by the end-to-end tests on Linux and on
// Windows: what the board's volume holds before, the new software in
// `files`, and what the deletion rules must remove and keep.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support::update_scene {

// What a board's volume holds after some use.
inline const std::vector<std::pair<std::string, std::string>> boardBefore = {
    {"boot_out.txt", "Adafruit CircuitPython 8.2.9"},
    {"code.py", "print('old')"},
    {"lib/adafruit_display.mpy", "old mpy"},
    {"lib/sub/helper.mpy", "old helper"},
    {"user_name.txt", "anna"},
    {"user_password.txt", "secret"},
    {"settings.toml", "WIFI=1"},
    {"globals.txt", "g"},
    {"data.dat", "d"},
    {"notes.md", "keep me"},
    {".fseventsd/no_log", ""},
    {"System Volume Information/WPSettings.dat", "w"},
};

// The new software; assets/img sits in a new folder that holds no file.
inline const std::vector<std::pair<std::string, std::string>> newFiles = {
    {"code.py", "print('new')\n"},
    {"lib/adafruit_display.mpy", std::string(70000, 'm')},
    {"lib/deep/nested/z.py", "z = 1\n"},
    {"assets/img/logo.bmp", std::string(4096, '\x7f')},
    {"globals.txt", "fresh"},
};

// Old files the rules delete and the new tree does not bring back.
inline const std::vector<std::string> gone = {"boot_out.txt", "lib/sub/helper.mpy", "data.dat"};
// Old files the rules keep.
inline const std::vector<std::string> kept = {"user_name.txt", "user_password.txt", "settings.toml",
                                              "notes.md",      ".fseventsd/no_log", "System Volume Information/WPSettings.dat"};

}  // namespace testing_support::update_scene
