// Another program that holds a folder of kept copies, as a running update
// does: it makes one, writes its path as one line on standard output, and
// holds it until its standard input ends (or it is killed).
#include <iostream>
#include <string>

#include "platform/KeepFolder.h"

int main() {
  const auto folder = platform::makeKeepFolder();
  std::cout << folder->shown() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
