#include "platform/linux/AlsaSpeaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/Diagnostic.h"

namespace platform {
namespace {

constexpr unsigned sampleRate = 48000;

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

bool AlsaSpeaker::tone(int hertz, int milliseconds) {
  snd_pcm_t* raw = nullptr;
  if (int rc = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0); rc < 0) {
    reportError("speaker", std::string("cannot open sound device ") + device_ + ": " + snd_strerror(rc));
    return false;
  }
  std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
  // 50 ms of latency is well under the shortest tone the program asks for.
  if (int rc = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1,
                                  50000);
      rc < 0) {
    reportError("speaker", std::string("cannot set up sound device: ") + snd_strerror(rc));
    return false;
  }
  const auto frames = static_cast<size_t>(sampleRate) * static_cast<size_t>(std::max(milliseconds, 0)) / 1000;
  std::vector<int16_t> samples(frames);
  const double step = 2.0 * std::numbers::pi * hertz / sampleRate;
  for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(12000 * std::sin(step * static_cast<double>(i)));
  size_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), samples.data() + done, frames - done);
    if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
    if (n < 0) {
      reportError("speaker", std::string("cannot play tone: ") + snd_strerror(static_cast<int>(n)));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Returns only when the tone has been heard to its end.
  snd_pcm_drain(pcm.get());
  return true;
}

}  // namespace platform
