// The process's standard output and error output as the system gives them
// (one source per operating system). Only the output writer threads call
// these: a write waits as long as the reader takes nothing.
#pragma once

#include <string_view>

namespace platform {

enum class StandardStream { output, error };

// Writes the whole text; false when the stream is missing or failed, the text
// then being lost. A program started without a console has no streams, and
// writing must neither fail nor stop it.
bool writeWhole(StandardStream stream, std::string_view text);

// Run first on a thread that writes the standard streams: a reader that went
// away is a failed write to it, not the end of the process.
void prepareStreamWriterThread();

}  // namespace platform
