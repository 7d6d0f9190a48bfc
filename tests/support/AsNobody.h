// Checks of what permissions decide, which do not bind root: made as the
// unprivileged user nobody in a forked child.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace testing_support {

// Lets others through every folder from `folder` up to `top` (not above it),
// so that nobody can reach what lies in `folder`.
inline void letOthersThrough(const std::filesystem::path& folder, const std::filesystem::path& top) {
  for (auto p = folder; p != top.parent_path(); p = p.parent_path())
    std::filesystem::permissions(p, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
}

// Whether the check holds for nobody; no value where this process cannot
// become nobody. A child that dies counts as a check that failed.
inline std::optional<bool> asNobody(const std::function<bool()>& check) {
  constexpr int cannot = 2;
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(cannot);
    bool held = false;
    try {
      held = check();
    } catch (...) {
    }
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == cannot) return std::nullopt;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
