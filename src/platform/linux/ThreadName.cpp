#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace platform {

void nameThisThread(const char* name) {
  // Linux keeps at most 15 characters and refuses longer names outright.
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

}  // namespace platform
