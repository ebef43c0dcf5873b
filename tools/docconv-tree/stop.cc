// The stop: the signal handlers, the flag they set, and the wake-ups that
// end every wait. A stop signal cuts short the call of the thread it lands
// on; but a thread may be just about to wait when the flag is set, and the
// workers, which block the stop signals, would not be cut short at all. So
// at a stop a timer starts, which sends the main thread the wake-up signal
// every few milliseconds, and the main thread's handler sends it on to
// every thread woken at a stop: no thread waits longer than a tick once the
// flag is set. The wake-up's handler does nothing but be there, without
// SA_RESTART, so that the call it lands in fails with EINTR (or returns
// what it did so far), and the caller looks at the flag. SIGURG, whose
// default is to be ignored, so that one sent where no handler waits for it
// does no harm.
#include "tools/docconv-tree/stop.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

namespace tree {

std::atomic<int> Interrupted{0};

namespace {

constexpr int WakeUp = SIGURG;
constexpr long TickNanoseconds = 20 * 1000 * 1000;
// The threads woken at a stop: at most 1,024 workers, the thread that tells
// the documents done, and room to spare. A slot holds a thread id, or 0.
constexpr size_t MostWoken = 1100;
std::atomic<int> Woken[MostWoken];

int MainThread = 0;
timer_t Ticker;
bool Ticking = false;  // the timer was made

// Only system calls: this runs in the handlers. A thread id of a thread
// gone reaches no other process: tgkill names this one.
void WakeThreads() {
  const pid_t process = getpid();
  for (const std::atomic<int>& slot : Woken) {
    const int thread = slot.load(std::memory_order_relaxed);
    if (thread != 0) tgkill(process, thread, WakeUp);
  }
}

// Sent on by the main thread only, and only at a stop: one sent from
// outside is no stop.
void OnWakeUp(int) {
  const int saved = errno;
  if (Interrupted && gettid() == MainThread) WakeThreads();
  errno = saved;
}

void OnSignal(int signal) {
  const int saved = errno;
  Interrupted = signal;
  if (Ticking) {
    const struct itimerspec every = {{0, TickNanoseconds}, {0, TickNanoseconds}};
    timer_settime(Ticker, 0, &every, nullptr);
  }
  WakeThreads();
  errno = saved;
}

}  // namespace

void CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = OnWakeUp;
  sigaction(WakeUp, &action, nullptr);
  MainThread = gettid();
  struct sigevent tick {};
  tick.sigev_notify = SIGEV_THREAD_ID;
  tick.sigev_signo = WakeUp;
  tick._sigev_un._tid = MainThread;
  Ticking = timer_create(CLOCK_MONOTONIC, &tick, &Ticker) == 0;
  action.sa_handler = OnSignal;
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes a write fail, which is told, rather than end
  // the run midway.
  signal(SIGXFSZ, SIG_IGN);
}

void EndBySignal() {
  signal(Interrupted, SIG_DFL);
  raise(Interrupted);
  abort();
}

void BlockAllButWakeUp(sigset_t* old) {
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, WakeUp);
  pthread_sigmask(SIG_SETMASK, &all, old);
}

int WakeAtStop() {
  thread_local bool woken = false;
  if (woken) return 0;
  const int thread = gettid();
  for (std::atomic<int>& slot : Woken) {
    int free = 0;
    if (slot.compare_exchange_strong(free, thread)) {
      woken = true;
      return thread;
    }
  }
  return 0;
}

void StopWaking(int thread) {
  if (thread == 0) return;
  for (std::atomic<int>& slot : Woken) {
    int held = thread;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

}  // namespace tree
