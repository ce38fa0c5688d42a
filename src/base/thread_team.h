// A small team of threads for splitting one job into independent tasks: the
// chunks of a map file's data lines, ranges of pixels. The calling thread
// works too, so a team of one runs every task on the caller, in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

// The most threads a team is asked for (--threads).
inline constexpr int kMaxThreads = 4096;

// The cores this process may run on (its affinity mask, which taskset and
// batch schedulers such as Slurm set); at least 1.
int AvailableCores();

// The thread count that 0 stands for from now on (--threads); 0 again for
// AvailableCores().
void SetDefaultThreads(int threads);

// `requested` when it is 1 or more, else the default: SetDefaultThreads's
// count, or AvailableCores(). At most kMaxThreads.
int ResolveThreads(int requested);

// ResolveThreads(requested), but no more than one thread for every `grain`
// units of `work` (at least one): a small map is not worth thousands.
int ThreadsFor(int requested, int64_t work, int64_t grain);

class ThreadTeam {
 public:
  // Starts threads - 1 workers. A worker that cannot be started (a process
  // or address-space limit) is left out: the others and the caller do its
  // share.
  explicit ThreadTeam(int threads);
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // Threads that take tasks, the caller included.
  int Size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(k) for every k in [0, tasks) and returns once all are done.
  // When tasks raise, the exception of the lowest k is raised here (tasks
  // past a failed one may be skipped): with tasks in file order, that is the
  // first error of the file.
  void Run(int64_t tasks, const std::function<void(int64_t)>& task);

 private:
  void Work();
  void TakeTasks();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  // The job under way (guarded by mutex_, except the task counter).
  const std::function<void(int64_t)>* task_ = nullptr;
  int64_t tasks_ = 0;
  int64_t next_ = 0;
  int64_t failedAt_ = -1;
  std::exception_ptr error_;
};

// Splits [0, n) into about `parts` ranges and runs body(begin, end) on each
// across the team.
void ForRanges(ThreadTeam& team, int64_t n, int64_t parts,
               const std::function<void(int64_t, int64_t)>& body);

}  // namespace tavrel
