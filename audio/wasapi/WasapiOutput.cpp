#include "audio/wasapi/WasapiOutput.h"

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "audio/wasapi/MixFormat.h"
#include "winapi/Kernel.h"
#include "winapi/Priority.h"
#include "winapi/win32/Text.h"
#include "winapi/win32/Wine.h"

namespace audio {

using wasapi::Describe;
using wasapi::MixFormat;
using wasapi::PositionFrames;
using wasapi::SampleKind;
using wasapi::WaveFields;

namespace {

// The device's friendly name (PKEY_Device_FriendlyName), spelt out so no GUID library is needed.
constexpr PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}},
                                       14};

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT share all but their first field.
bool IsSubtypeBase(const GUID& g) {
  static constexpr unsigned char kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return g.Data2 == 0x0000 && g.Data3 == 0x0010 && std::memcmp(g.Data4, kTail, 8) == 0;
}

WaveFields Fields(const WAVEFORMATEX& w) {
  WaveFields f;
  f.tag = w.wFormatTag;
  f.channels = w.nChannels;
  f.rate = static_cast<int>(w.nSamplesPerSec);
  f.bits = w.wBitsPerSample;
  f.block_align = w.nBlockAlign;
  if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && w.cbSize >= 22) {
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(w);
    f.valid_bits = x.Samples.wValidBitsPerSample;
    f.subformat_tag = static_cast<int>(x.SubFormat.Data1);
    f.subformat_base = IsSubtypeBase(x.SubFormat);
  }
  return f;
}

// Float32 in the engine's layout, for a mix format we cannot write or a device whose rate
// differs from the stream's: the engine converts then.
WAVEFORMATEXTENSIBLE FloatFormat(ClipFormat c) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(c.channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(c.rate);
  x.Format.wBitsPerSample = 32;
  x.Format.nBlockAlign = static_cast<WORD>(4 * c.channels);
  x.Format.nAvgBytesPerSec = x.Format.nSamplesPerSec * x.Format.nBlockAlign;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 32;
  x.dwChannelMask = c.channels == 1 ? SPEAKER_FRONT_CENTER : c.channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
  x.SubFormat = {WAVE_FORMAT_IEEE_FLOAT, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  return x;
}

template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() { Reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

bool Invalidated(HRESULT hr) { return hr == AUDCLNT_E_DEVICE_INVALIDATED; }

// Told when the user picks another default device; lives on the render thread's stack.
class Notifier final : public IMMNotificationClient {
 public:
  explicit Notifier(std::function<void()> changed) : changed_(std::move(changed)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
      *out = static_cast<IMMNotificationClient*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the thread that registers it, and unregistered before it goes.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) changed_();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  std::function<void()> changed_;
};

std::string HexError(const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08lx)", what, static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

// One open stream on one endpoint, used by the render thread only.
class WasapiOutput::Device {
 public:
  Com<IAudioClient> client;
  Com<IAudioRenderClient> render;
  Com<IAudioClock> clock;
  std::string name;
  MixFormat mix;
  std::uint64_t frequency = 0;
  int buffer_frames = 0;
  int fill_frames = 0;  // what is kept queued beyond the frame playing
  std::int64_t held_ns = 0;  // the same, as a time
  std::int64_t base = 0;  // the stream frame at the device's position 0
  bool running = false;
  std::vector<float> scratch;
  // The last report's frame and time; a frame of -1 until the first since Start.
  std::int64_t last_played = -1;
  std::int64_t last_time = 0;

  // Opens the default endpoint for `want` (null: its own mix format).
  // Without an event (null), the engine is looked at instead of waited for.
  HRESULT Open(IMMDeviceEnumerator* enumerator, HANDLE event, const ClipFormat* want, std::int64_t buffer_hns,
               std::int64_t fill_ns, std::string* why) {
    Com<IMMDevice> device;
    HRESULT hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.Out());
    if (FAILED(hr)) return *why = hr == E_NOTFOUND ? "no sound device" : HexError("finding the sound device", hr), hr;
    name = "default device";
    Com<IPropertyStore> props;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, props.Out()))) {
      PROPVARIANT v;
      PropVariantInit(&v);
      if (SUCCEEDED(props->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal != nullptr)
        name = winapi::Narrow(v.pwszVal);
      PropVariantClear(&v);
    }
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.OutVoid());
    if (FAILED(hr)) return *why = HexError("opening the sound device", hr), hr;
    WAVEFORMATEX* mixed = nullptr;
    hr = client->GetMixFormat(&mixed);
    if (FAILED(hr)) return *why = HexError("asking the device's format", hr), hr;
    const std::optional<MixFormat> described = Describe(Fields(*mixed));
    const ClipFormat device_format{static_cast<int>(mixed->nSamplesPerSec), mixed->nChannels};
    DWORD flags = (event != nullptr ? AUDCLNT_STREAMFLAGS_EVENTCALLBACK : 0) | AUDCLNT_STREAMFLAGS_NOPERSIST;
    WAVEFORMATEXTENSIBLE own{};
    const WAVEFORMATEX* format = mixed;
    if (described && (want == nullptr || described->clip == *want)) {
      mix = *described;
    } else {
      // The stream keeps the format its clips were made for; the engine converts.
      own = FloatFormat(want != nullptr ? *want : device_format);
      format = &own.Format;
      mix = {{static_cast<int>(own.Format.nSamplesPerSec), own.Format.nChannels}, SampleKind::kFloat32,
             own.Format.nBlockAlign};
      flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    }
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer_hns, 0, format, nullptr);
    CoTaskMemFree(mixed);
    if (FAILED(hr)) return *why = HexError("starting a stream on the sound device", hr), hr;
    if (event != nullptr && FAILED(hr = client->SetEventHandle(event)))
      return *why = HexError("SetEventHandle", hr), hr;
    UINT32 frames = 0;
    if (FAILED(hr = client->GetBufferSize(&frames))) return *why = HexError("GetBufferSize", hr), hr;
    if (FAILED(hr = client->GetService(__uuidof(IAudioRenderClient), render.OutVoid())))
      return *why = HexError("GetService(IAudioRenderClient)", hr), hr;
    if (FAILED(hr = client->GetService(__uuidof(IAudioClock), clock.OutVoid())))
      return *why = HexError("GetService(IAudioClock)", hr), hr;
    UINT64 f = 0;
    if (FAILED(hr = clock->GetFrequency(&f)) || f == 0) return *why = HexError("GetFrequency", hr), E_FAIL;
    frequency = f;
    buffer_frames = static_cast<int>(frames);
    // The whole buffer kept queued: a stream that runs dry slips by the silence played. Under
    // Wine, 15 ms queued slipped in every run of 20 clicks, and 20 ms in two runs of seventeen.
    fill_frames = buffer_frames;
    if (fill_ns > 0) {
      const std::int64_t want_frames = (fill_ns * mix.clip.rate + 999'999'999) / 1'000'000'000;
      fill_frames = static_cast<int>(std::min<std::int64_t>(buffer_frames, want_frames));
    }
    scratch.assign(static_cast<std::size_t>(buffer_frames) * static_cast<std::size_t>(mix.clip.channels), 0.0f);
    return S_OK;
  }

  // The device's position in stream frames, and the counter time it was read at (ns).
  HRESULT Position(std::int64_t* frame, std::int64_t* time_ns) const {
    UINT64 position = 0, qpc = 0;
    const HRESULT hr = clock->GetPosition(&position, &qpc);
    if (FAILED(hr)) return hr;
    *frame = base + PositionFrames(position, frequency, mix.clip.rate);
    // GetPosition gives the counter in 100 ns units.
    *time_ns = static_cast<std::int64_t>(qpc) * 100;
    return S_OK;
  }
};

WasapiOutput::WasapiOutput(const Options& options) : options_(options) {
  command_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (command_event_ == nullptr) {
    why_ = "no event for the sound thread";
    return;
  }
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  opened_cv_.wait(lock, [&] { return first_done_; });
}

WasapiOutput::~WasapiOutput() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    Wake();
    thread_.join();
  }
  if (command_event_ != nullptr) CloseHandle(command_event_);
}

void WasapiOutput::Wake() { SetEvent(command_event_); }

void WasapiOutput::Run() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  winapi::RaiseThreadPriority();
  const std::int64_t poll_ns =
      options_.poll_ns >= 0 ? options_.poll_ns : (winapi::UnderWine() ? kWinePollNs : 0);
  HANDLE render_event = poll_ns > 0 ? nullptr : CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Com<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                enumerator.OutVoid());
  Notifier notifier([this] {
    {
      std::lock_guard lock(mutex_);
      device_changed_ = true;
    }
    Wake();
  });
  bool registered = SUCCEEDED(hr) && SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(&notifier));

  auto device = std::make_unique<Device>();
  std::string why = SUCCEEDED(hr) ? std::string() : HexError("the device enumerator", hr);
  // A stopped stream is let go at this time (counter ns); -1: kept.
  std::int64_t release_at = -1;

  // Fills what the device does not hold yet; false when the device is lost.
  auto service = [&](bool prefill) -> bool {
    std::int64_t played = 0, time = 0;
    if (!prefill) {
      const HRESULT h = device->Position(&played, &time);
      if (FAILED(h)) return !Invalidated(h);
    }
    UINT32 padding = 0;
    HRESULT h = device->client->GetCurrentPadding(&padding);
    if (FAILED(h)) return !Invalidated(h);
    const int free = device->fill_frames - static_cast<int>(padding);
    BYTE* data = nullptr;
    if (free > 0 && FAILED(h = device->render->GetBuffer(static_cast<UINT32>(free), &data)))
      return !Invalidated(h);
    bool idle = false;
    int give = free;
    {
      std::lock_guard lock(mutex_);
      ++status_.wakes;
      const std::int64_t now = winapi::CounterNow();
      // Until the position has moved since Start, it says nothing of where the stream plays (the
      // engine signals at once on Start); and a report that goes back is none.
      if (!prefill && played > device->last_played && time > device->last_time) {
        if (device->last_played >= 0) scheduler_->Pulled(time, played);
        device->last_played = played;
        device->last_time = time;
        played_ = played;
      }
      if (free > 0 && !prefill)
        give = static_cast<int>(scheduler_->Due(time, static_cast<std::size_t>(free), device->held_ns, kMaxTrimNs));
      if (give > 0) {
        float* out = device->mix.kind == wasapi::SampleKind::kFloat32 ? reinterpret_cast<float*>(data)
                                                                      : device->scratch.data();
        scheduler_->Next(static_cast<std::size_t>(give), out);
      }
      if (!prefill && scheduler_->IdleAt(now)) {
        scheduler_->Pause(now);
        idle = true;
      }
    }
    if (free > 0) {
      // Less may be released than was asked for: the rest is the next pass's.
      if (give > 0 && device->mix.kind != wasapi::SampleKind::kFloat32)
        wasapi::Convert(device->scratch.data(), static_cast<std::size_t>(give) * device->mix.clip.channels,
                        device->mix.kind, reinterpret_cast<std::byte*>(data));
      h = device->render->ReleaseBuffer(static_cast<UINT32>(give), 0);
      if (FAILED(h)) return !Invalidated(h);
    }
    if (idle) {
      device->client->Stop();
      device->running = false;
      release_at = winapi::CounterNow();
      std::lock_guard lock(mutex_);
      status_.running = false;
    }
    return true;
  };

  // From silence: the queue emptied, the position back at 0, the frames from Rendered() on.
  auto start = [&]() -> bool {
    device->client->Reset();
    UINT64 position = 0, qpc = 0;
    device->clock->GetPosition(&position, &qpc);
    {
      std::lock_guard lock(mutex_);
      device->base = scheduler_->Rendered() - PositionFrames(position, device->frequency, device->mix.clip.rate);
      device->last_played = -1;
      played_ = scheduler_->Rendered();
    }
    if (!service(true)) return false;
    const HRESULT h = device->client->Start();
    if (FAILED(h)) return !Invalidated(h);
    device->running = true;
    std::lock_guard lock(mutex_);
    status_.running = true;
    return true;
  };

  // A new stream on whatever device is the default now.
  auto open = [&](bool first) -> bool {
    if (device->running) device->client->Stop();
    device = std::make_unique<Device>();
    if (!enumerator) return false;
    ClipFormat want;
    {
      std::lock_guard lock(mutex_);
      want = format_;
    }
    std::string error;
    if (FAILED(device->Open(enumerator.Get(), render_event, first ? nullptr : &want, options_.buffer_hns,
                            options_.fill_ns, &error))) {
      device = std::make_unique<Device>();
      if (first) why = error;
      return false;
    }
    Scheduler::Options o;
    o.format = device->mix.clip;
    o.model = Scheduler::Model::kPull;
    device->held_ns = static_cast<std::int64_t>(device->fill_frames) * 1'000'000'000 / device->mix.clip.rate;
    o.latency_ns = options_.latency_ns > 0 ? options_.latency_ns : device->held_ns + kSafetyMarginNs;
    o.idle_ns = options_.idle_ns;
    o.replaces = !first;
    auto fresh = std::make_unique<Scheduler>(o, &log_);
    {
      std::lock_guard lock(mutex_);
      if (first) format_ = device->mix.clip;
      latency_ns_ = o.latency_ns;
      buffer_frames_ = device->buffer_frames;
      name_ = device->name;
      std::swap(scheduler_, fresh);
      ++status_.opens;
      status_.lost = false;
    }
    return true;  // the old scheduler and its clips go here, outside the lock
  };

  const bool opened = open(true) && start();
  {
    std::lock_guard lock(mutex_);
    opened_ = opened;
    why_ = why;
    first_done_ = true;
  }
  opened_cv_.notify_all();

  // Stops the client and drops what it holds: the stream pauses, and the next click starts it
  // again from its first frame.
  auto flush = [&] {
    device->client->Stop();
    device->client->Reset();
    device->running = false;
    std::lock_guard lock(mutex_);
    const std::int64_t now = winapi::CounterNow();
    scheduler_->Pause(now);
    release_at = now + options_.idle_ns;
    status_.running = false;
  };

  // The same device again, for a stream let go while quiet: the scheduler and its frames go on.
  auto reopen = [&]() -> bool {
    ClipFormat want;
    {
      std::lock_guard lock(mutex_);
      want = format_;
    }
    auto fresh = std::make_unique<Device>();
    std::string error;
    if (!enumerator ||
        FAILED(fresh->Open(enumerator.Get(), render_event, &want, options_.buffer_hns, options_.fill_ns, &error)) ||
        fresh->buffer_frames != device->buffer_frames)
      return false;
    device = std::move(fresh);
    std::lock_guard lock(mutex_);
    ++status_.opens;
    return true;
  };

  bool lost = false;
  while (opened) {
    DWORD r = 0;
    if (device->running) {
      DWORD wait = INFINITE;
      {
        std::lock_guard lock(mutex_);
        if (flush_at_ >= 0)
          wait = static_cast<DWORD>(std::max<std::int64_t>(0, flush_at_ + kFlushDelayNs - winapi::CounterNow()) /
                                        1'000'000 + 1);
      }
      if (poll_ns > 0) {
        // Sleep, not a wait on the command event: under Wine that is the host's own sleep, which
        // its server cannot hold up. A command is seen at the next look.
        Sleep(static_cast<DWORD>(std::max<std::int64_t>(1, std::min<std::int64_t>(wait, poll_ns / 1'000'000))));
      } else {
        const HANDLE handles[2] = {render_event, command_event_};
        r = WaitForMultipleObjects(2, handles, FALSE, wait);
      }
    } else {
      // Stopped for want of clicks: nothing wakes us but a click, once the stream is let go.
      // Lost: we look again.
      DWORD wait = INFINITE;
      if (lost)
        wait = static_cast<DWORD>(kRetryNs / 1'000'000);
      else if (release_at >= 0)
        wait = static_cast<DWORD>(std::max<std::int64_t>(0, release_at - winapi::CounterNow()) / 1'000'000 + 1);
      r = WaitForSingleObject(command_event_, wait);
    }
    bool changed = false, wanted = false, flushing = false;
    {
      std::lock_guard lock(mutex_);
      if (quit_) break;
      changed = std::exchange(device_changed_, false);
      wanted = !scheduler_->Paused();
      if (flush_at_ >= 0 && winapi::CounterNow() - flush_at_ >= kFlushDelayNs) {
        flush_at_ = -1;
        flushing = device->running;
      }
    }
    if (flushing) {
      flush();
      continue;
    }
    (void)r;
    if (changed || lost) {
      release_at = -1;
      lost = !(open(false) && start());
      std::lock_guard lock(mutex_);
      status_.lost = lost;
      status_.running = device->running;
      continue;
    }
    bool alive = true;
    if (!device->running) {
      if (wanted) {
        // Opened again with the buffer it had, or else as a new stream, as after a loss.
        alive = (device->client || reopen()) && start();
        release_at = -1;
      } else if (release_at >= 0 && winapi::CounterNow() >= release_at) {
        device->client.Reset();
        device->render.Reset();
        device->clock.Reset();
        release_at = -1;
      }
    } else {
      alive = service(false);
    }
    if (!alive) {
      lost = true;
      device->running = false;
      std::lock_guard lock(mutex_);
      status_.lost = true;
      status_.running = false;
    }
  }

  if (device->running) device->client->Stop();
  device.reset();
  if (registered) enumerator->UnregisterEndpointNotificationCallback(&notifier);
  enumerator.Reset();
  if (render_event != nullptr) CloseHandle(render_event);
  if (SUCCEEDED(com)) CoUninitialize();
}

bool WasapiOutput::Play(std::span<const std::byte>, std::shared_ptr<const Clip> clip, std::int64_t call_time) {
  if (!opened_ || !clip) return false;
  Scheduler::Released released;
  released.reserve(4);
  Placement p;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = scheduler_->Paused() || !status_.running;
    flush_at_ = -1;
    scheduler_->Play(std::move(clip), call_time, winapi::CounterNow(), &released, &p);
  }
  if (wake) Wake();
  return !p.dropped;  // `released` goes here, outside the lock
}

void WasapiOutput::Stop() {
  if (!opened_) return;
  Scheduler::Released released;
  released.reserve(4);
  bool cut = false;
  {
    std::lock_guard lock(mutex_);
    const std::int64_t now = winapi::CounterNow();
    cut = status_.running && scheduler_->SoundsFrom(played_);
    if (cut) flush_at_ = now;
    scheduler_->Stop(now, &released);
  }
  if (cut) Wake();
}

std::vector<Placement> WasapiOutput::TakePlacements() {
  std::vector<Placement> taken;
  if (!opened_) return taken;
  taken.reserve(ScheduleLog::kMaxPlacements);
  std::lock_guard lock(mutex_);
  log_.SwapPlacements(taken);
  return taken;
}

std::vector<TimingRecord> WasapiOutput::TakeReports(std::size_t room) {
  std::vector<TimingRecord> fresh;
  if (!opened_) return fresh;
  fresh.reserve(room);
  std::lock_guard lock(mutex_);
  log_.SwapReports(fresh);
  return fresh;  // what was kept, swapped out
}

std::string WasapiOutput::Name() const {
  std::lock_guard lock(mutex_);
  return "WASAPI shared, " + (opened_ ? name_ : std::string("without a device (calls only)"));
}

std::string WasapiOutput::Why() const {
  std::lock_guard lock(mutex_);
  return why_;
}

WasapiOutput::Status WasapiOutput::GetStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

OutputTiming WasapiOutput::Timing() const {
  OutputTiming t;
  t.name = Name();
  std::lock_guard lock(mutex_);
  t.sounds = opened_;
  t.latency_ns = latency_ns_;
  t.buffer_frames = buffer_frames_;
  if (scheduler_) t.fit = scheduler_->Fit();
  return t;
}

}  // namespace audio
