#include "platform/linux/AlsaSpeaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

namespace platform {
namespace {

constexpr unsigned sampleRate = 48000;
// Samples are computed and handed over a slice at a time, so a long tone
// needs no buffer of its own length.
constexpr size_t sliceFrames = sampleRate / 100;

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

void ignoreLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib prints its own trail of lines for every failed open (eight for a
// machine without a sound card); the failure reaches the caller once, as an
// exception with the reason.
void silenceLibraryMessages() {
  static const bool silenced = [] {
    snd_lib_error_set_handler(ignoreLibraryMessage);
    return true;
  }();
  (void)silenced;
}

[[noreturn]] void fail(const std::string& what, int rc) { throw std::runtime_error(what + ": " + snd_strerror(rc)); }

}  // namespace

bool AlsaSpeaker::tone(int hertz, int milliseconds) {
  silenceLibraryMessages();
  snd_pcm_t* raw = nullptr;
  if (int rc = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0); rc < 0) {
    fail("cannot open sound device \"" + device_ + "\"", rc);
  }
  std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
  // 50 ms of latency is well under the shortest tone the program asks for.
  if (int rc =
          snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1, 50000);
      rc < 0) {
    fail("cannot set up sound device \"" + device_ + "\"", rc);
  }
  const auto frames = static_cast<int64_t>(sampleRate) * std::max(milliseconds, 0) / 1000;
  const double step = 2.0 * std::numbers::pi * hertz / sampleRate;
  std::array<int16_t, sliceFrames> slice;
  for (int64_t start = 0; start < frames;) {
    const auto count = static_cast<size_t>(std::min<int64_t>(sliceFrames, frames - start));
    for (size_t i = 0; i < count; ++i) {
      slice[i] = static_cast<int16_t>(12000 * std::sin(step * static_cast<double>(start + static_cast<int64_t>(i))));
    }
    size_t done = 0;
    while (done < count) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), slice.data() + done, count - done);
      if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
      if (n < 0) fail("cannot play a tone on sound device \"" + device_ + "\"", static_cast<int>(n));
      done += static_cast<size_t>(n);
    }
    start += static_cast<int64_t>(count);
  }
  // Returns only when the tone has been heard to its end.
  snd_pcm_drain(pcm.get());
  return true;
}

}  // namespace platform
