// File paths as the window shows them. Paths are UTF-8 bytes as the file
// system holds them; the terminal needs them as characters.
#pragma once

#include <wx/string.h>

#include <string>

// Valid UTF-8 as its characters; any other bytes as the characters of the
// same codes, so no name is ever shown empty.
inline wxString pathText(const std::string& path) {
  wxString text = wxString::FromUTF8(path.data(), path.size());
  if (text.empty() && !path.empty()) text = wxString(path.data(), wxConvISO8859_1, path.size());
  return text;
}
