// Starts wxWidgets for a benchmark that builds the real window.
#pragma once

#include <wx/init.h>

#include <cstdio>

#include "App.h"

inline bool startToolkit(char** argv) {
  wxApp::SetInstance(new App);
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "no display: run this benchmark under xvfb-run\n");
    return false;
  }
  return true;
}
