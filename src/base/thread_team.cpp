/*
 * Picks thread counts and runs the indexed tasks of a job on a fixed set of worker threads plus
 * the caller. Run publishes the job under mutex_ and bumps generation_. Each worker wakes on
 * wake_, takes indices from next_ in TakeTasks, then decrements busy_ and signals done_. Run takes
 * tasks too and waits for busy_ to reach zero before returning, so the task it points to outlives
 * every use. The destructor sets stop_ and joins all workers.
 */
#include "base/thread_team.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace tavrel {

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A readable, non-empty affinity mask wins over hardware_concurrency, which may report 0; the
  // result is never below 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {
std::atomic<int> defaultThreads{0};
}  // namespace

void SetDefaultThreads(int threads) { defaultThreads.store(std::max(threads, 0)); }

int ResolveThreads(int requested) {
  if (requested < 1) requested = defaultThreads.load();
  return std::min(requested >= 1 ? requested : AvailableCores(), kMaxThreads);
}

int ThreadsFor(int requested, int64_t work, int64_t grain) {
  // One thread per whole grain of work plus one: work 10000 with grain 4096 gives 1 + 2 = 3
  // threads.
  const int64_t most = 1 + std::max<int64_t>(work, 0) / std::max<int64_t>(grain, 1);
  return static_cast<int>(std::min<int64_t>(ResolveThreads(requested), most));
}

ThreadTeam::ThreadTeam(int threads) {
  const int want = std::clamp(threads, 1, kMaxThreads) - 1;
  workers_.reserve(static_cast<size_t>(want));
  for (int k = 0; k < want; ++k) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the team works with those it has
    }
  }
}

ThreadTeam::~ThreadTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadTeam::TakeTasks() {
  for (;;) {
    int64_t k;
    const std::function<void(int64_t)>* task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // No index past the lowest failed one is handed out, but lower indices still run, so the
      // lowest failure is always found.
      if (next_ >= tasks_ || (failedAt_ >= 0 && next_ > failedAt_)) return;
      k = next_++;
      task = task_;
    }
    try {
      (*task)(k);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the exception of the lowest failing index is kept, whichever thread saw its failure
      // first.
      if (failedAt_ < 0 || k < failedAt_) {
        failedAt_ = k;
        error_ = std::current_exception();
      }
    }
  }
}

void ThreadTeam::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // generation_ changes once per Run, so a worker joins each job once even when woken
      // spuriously.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    TakeTasks();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    done_.notify_one();
  }
}

void ThreadTeam::Run(int64_t tasks, const std::function<void(int64_t)>& task) {
  if (tasks <= 0) return;
  // With no workers or a single task, everything runs on the caller in order and exceptions pass
  // straight through.
  if (workers_.empty() || tasks == 1) {
    for (int64_t k = 0; k < tasks; ++k) task(k);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    tasks_ = tasks;
    next_ = 0;
    failedAt_ = -1;
    error_ = nullptr;
    // Every worker is counted, even one that finds nothing left, because each decrements busy_
    // after TakeTasks.
    busy_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  TakeTasks();
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

void ForRanges(ThreadTeam& team, int64_t n, int64_t parts,
               const std::function<void(int64_t, int64_t)>& body) {
  if (n <= 0) return;
  parts = std::clamp<int64_t>(parts, 1, n);
  // Range k is [n*k/parts, n*(k+1)/parts): n 10 and parts 3 give [0,3), [3,6), [6,10).
  team.Run(parts, [&](int64_t k) { body(n * k / parts, n * (k + 1) / parts); });
}

}  // namespace tavrel
