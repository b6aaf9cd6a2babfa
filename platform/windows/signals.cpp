// SPDX-License-Identifier: MIT
#include <windows.h>

#include <atomic>

#include "platform/windows/signal_state.h"

namespace gearflip::signals {
namespace {

std::atomic<bool> g_break{false};
std::atomic<bool> g_ctrl_c{false};
std::atomic<bool> g_child{false};
HANDLE g_wake = nullptr;
bool g_installed = false;
// Held by a Deferral. The handler of a closing console takes it and never
// gives it back: the action's writes finish, and no new one starts.
SRWLOCK g_writes = SRWLOCK_INIT;

BOOL WINAPI OnControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
      if (!g_child) {
        g_ctrl_c = true;
        SetEvent(g_wake);
      }
      return TRUE;
    case CTRL_BREAK_EVENT:
      if (!g_child) {
        g_break = true;
        SetEvent(g_wake);
      }
      return TRUE;
    default:
      // The console is closing, or the user logs off: the system ends the
      // process once this returns (or a few seconds later in any case).
      AcquireSRWLockExclusive(&g_writes);
      return FALSE;
  }
}

}  // namespace

void Install() {
  if (g_installed) return;
  g_installed = true;
  g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool BreakPending() { return g_break; }
void ClearBreak() { g_break = false; }

void* WakeEvent() { return g_wake; }

bool TakeCtrlC() { return g_ctrl_c.exchange(false); }

Deferral::Deferral() { AcquireSRWLockExclusive(&g_writes); }
Deferral::~Deferral() { ReleaseSRWLockExclusive(&g_writes); }

ChildWait::ChildWait() { g_child = true; }
ChildWait::~ChildWait() { g_child = false; }

}  // namespace gearflip::signals
