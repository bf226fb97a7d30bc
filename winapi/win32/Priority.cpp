// Windows grants sound programs their scheduling through the multimedia class scheduler: a
// thread that joins the "Pro Audio" task runs ahead of ordinary ones on a busy machine, with no
// privilege needed. No broker is involved, so the installed one is never asked.
#include "winapi/Priority.h"

#include <windows.h>

#include <mutex>

namespace winapi {

namespace {

using SetCharacteristics = HANDLE(WINAPI*)(LPCWSTR task, LPDWORD index);

// avrt.dll is loaded when first needed and kept: the task stays joined for the thread's life.
SetCharacteristics JoinTask() {
  static const SetCharacteristics join = [] {
    HMODULE avrt = LoadLibraryExW(L"avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (avrt == nullptr) return SetCharacteristics{nullptr};
    return reinterpret_cast<SetCharacteristics>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
  }();
  return join;
}

std::mutex g_broker_mutex;
PriorityBroker* g_broker = nullptr;

}  // namespace

std::int64_t CurrentThreadId() { return static_cast<std::int64_t>(GetCurrentThreadId()); }

void RaiseThreadPriority() {
  thread_local bool raised = false;
  if (raised) return;
  raised = true;
  DWORD index = 0;
  if (const SetCharacteristics join = JoinTask(); join != nullptr && join(L"Pro Audio", &index) != nullptr) return;
  // Without the scheduler service: the highest priority a process of normal class may give.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

void SetPriorityBroker(PriorityBroker* broker) {
  std::lock_guard<std::mutex> lock(g_broker_mutex);
  g_broker = broker;
}

}  // namespace winapi
