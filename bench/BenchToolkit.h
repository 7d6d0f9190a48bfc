// Starts wxWidgets for a benchmark that builds the real window.
#pragma once

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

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

// Ends a benchmark program whose tone thread still runs on the installed
// clock and speaker, as the program does: without destroying them under it.
[[noreturn]] inline void finishWithToneThreadRunning(bool failed) {
  benchmark::Shutdown();
  wxEntryCleanup();
  std::fflush(nullptr);
  std::_Exit(failed ? 1 : 0);
}
