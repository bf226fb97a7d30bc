// A click track counted in frames and written straight to a WASAPI stream: no clock, no
// placement, the buffer topped up at every event. What is heard off its spacing is the sound
// path's own doing (under Wine: its driver and the server), the floor the output is held against.
//   wasapi_frame_track [--clicks N] [--interval-ms N] [--queue-ms N] [--buffer-ms N] [--wait-s N]
//                      [--poll-ms N]
// (--wait-s: the stream starts that long after the process, to tell the one from the other;
// --poll-ms: no event, the buffer looked at this often, with Sleep)
// Lines: "open RATE|BUFFER_FRAMES|QUEUED_FRAMES", "start T" (counter ns, at the stream's start),
// "dry T" (the queue found empty), "late T GAP_MS" (an event more than 15 ms after the one before,
// T from the start), "wakes LATE WORST_GAP_MS", "cpu MS_PER_S" (the whole process, Wine's threads
// among them), "end".
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winapi/Kernel.h"

namespace {

constexpr int kRate = 48000;
constexpr int kClickFrames = kRate / 100;

std::int64_t ProcessCpuNs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ns = [](FILETIME f) { return (static_cast<std::int64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 100; };
  return ns(kernel) + ns(user);
}

int Fail(const char* what, HRESULT hr) {
  std::printf("error %s 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = 120, interval_ms = 250, queue_ms = 30, buffer_ms = 0, poll_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int v = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--clicks")) clicks = v;
    if (!std::strcmp(argv[i], "--interval-ms")) interval_ms = v;
    if (!std::strcmp(argv[i], "--queue-ms")) queue_ms = v;
    if (!std::strcmp(argv[i], "--buffer-ms")) buffer_ms = v;
    if (!std::strcmp(argv[i], "--wait-s")) Sleep(static_cast<DWORD>(v) * 1000);
    if (!std::strcmp(argv[i], "--poll-ms")) poll_ms = v;
  }
  // As the output asks (20 ms), or enough for the queue.
  if (buffer_ms <= 0) buffer_ms = std::max(20, queue_ms);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) return Fail("enumerator", hr);
  if (FAILED(hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) return Fail("device", hr);
  if (FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))))
    return Fail("activate", hr);
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = kRate;
  f.Format.wBitsPerSample = 32;
  f.Format.nBlockAlign = 8;
  f.Format.nAvgBytesPerSec = kRate * 8;
  f.Format.cbSize = sizeof(f) - sizeof(f.Format);
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                          (poll_ms > 0 ? 0 : AUDCLNT_STREAMFLAGS_EVENTCALLBACK) | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                              AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                          static_cast<REFERENCE_TIME>(buffer_ms) * 10'000, 0, &f.Format, nullptr);
  if (FAILED(hr)) return Fail("initialize", hr);
  if (poll_ms <= 0) client->SetEventHandle(event);
  UINT32 buffer = 0;
  client->GetBufferSize(&buffer);
  if (FAILED(hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render))))
    return Fail("render client", hr);
  const int queued = static_cast<int>(std::min<UINT32>(buffer, static_cast<UINT32>(queue_ms) * kRate / 1000));
  std::printf("open %d|%u|%d\n", kRate, buffer, queued);

  const std::int64_t every = static_cast<std::int64_t>(interval_ms) * kRate / 1000;
  const std::int64_t track = every * clicks;
  std::int64_t written = 0;
  auto top_up = [&](int frames) {
    BYTE* data = nullptr;
    if (frames <= 0 || FAILED(render->GetBuffer(static_cast<UINT32>(frames), &data))) return;
    float* out = reinterpret_cast<float*>(data);
    for (int i = 0; i < frames; ++i, ++written) {
      const std::int64_t k = written % every;
      const float s = written < track && k < kClickFrames
                          ? static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 1000.0 * k / kRate))
                          : 0.0f;
      out[2 * i] = out[2 * i + 1] = s;
    }
    render->ReleaseBuffer(static_cast<UINT32>(frames), 0);
  };
  top_up(queued);
  const std::int64_t cpu0 = ProcessCpuNs();
  if (FAILED(hr = client->Start())) return Fail("start", hr);
  const std::int64_t start = winapi::CounterNow();
  std::printf("start %lld\n", static_cast<long long>(start));
  std::fflush(stdout);
  std::int64_t last = start, worst = 0;
  int late = 0;
  while (written < track + kRate / 2) {
    if (poll_ms > 0) Sleep(static_cast<DWORD>(poll_ms));
    else WaitForSingleObject(event, 2000);
    const std::int64_t now = winapi::CounterNow();
    worst = std::max(worst, now - last);
    if (now - last > 15'000'000) {
      ++late;
      std::printf("late %lld %.1f\n", static_cast<long long>(now - start), static_cast<double>(now - last) / 1e6);
    }
    last = now;
    UINT32 padding = 0;
    if (FAILED(hr = client->GetCurrentPadding(&padding))) return Fail("padding", hr);
    if (padding == 0) std::printf("dry %lld\n", static_cast<long long>(now));
    top_up(queued - static_cast<int>(padding));
  }
  const std::int64_t ran = winapi::CounterNow() - start;
  client->Stop();
  std::printf("wakes %d %.1f\ncpu %.2f\nend\n", late, static_cast<double>(worst) / 1e6,
              static_cast<double>(ProcessCpuNs() - cpu0) / (static_cast<double>(ran) / 1e9) / 1e6);
  std::fflush(stdout);
  return 0;
}
