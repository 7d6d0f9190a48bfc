// The computer's temporary folder moved elsewhere for a while, as a user
// moves it by setting TMP and TEMP.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/SystemText.h"

namespace wine_support {

// The folder GetTempPathW gives, for as long as this lives; it reads TMP
// before TEMP, so both are set. Programs started meanwhile inherit it.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::string& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      std::wstring value(32767, L'\0');
      const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
      value.resize(n);
      saved_.emplace_back(name, n ? std::optional<std::wstring>(value) : std::nullopt);
      SetEnvironmentVariableW(name, platform::win::toWide(folder)->c_str());
    }
  }
  ~TemporaryFolderAt() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  TemporaryFolderAt(const TemporaryFolderAt&) = delete;
  TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

}  // namespace wine_support
