#include "sim/replication_loop.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "files/text_files.h"
#include "platform/terminal/program_end.h"
#include "sim/matrix_kernels.h"
#include "sim/replication.h"

namespace mirvo {
namespace {

// The fault ends the program with its code as exit code, so that a script
// sees the failure; the text stays on the screen and goes to standard error.
[[noreturn]] void EndWithFault(std::uint8_t code, RunProgress& progress) {
  const std::string text = MatrixFaultText(code);
  progress.RunFault(text);
  EndProgram(code, text);
}

// The values of a piece of repetitions, gathered by its worker.
class StringOutput : public TextOutput {
 public:
  explicit StringOutput(std::string& text) : text_(text) {}
  void WriteText(std::string_view text) override { text_.append(text); }
  void WriteLineEnd() override { text_.append("\r\n"); }

 private:
  std::string& text_;
};

// One piece of consecutive repetitions and what its worker made of it. It
// belongs to the worker until `ready`, then to the writer until released.
struct Piece {
  std::string values;          // as the value file holds them
  std::int32_t written = 0;    // repetitions whose values are in `values`
  std::uint8_t fault = 0;      // code of a singular matrix in the next one
  std::exception_ptr failure;  // any other failure in the next one
  bool ready = false;
};

// Repetitions per piece: about two milliseconds of work (the estimate in
// nanoseconds: the innovations, the moment sums of the levels, a fixed part),
// so that handing a piece over costs nothing beside it; but at least four
// pieces per worker where N allows, so that the workers finish close
// together.
std::int32_t PieceLength(const SimModel& model, std::int32_t count, int workers) {
  const double nanoseconds =
      static_cast<double>(model.T) *
          (2.2 * model.WalkCount + 0.1 * model.LevelCount * (model.LevelCount + model.NonStat + model.UnResCount)) +
      500.0;
  std::int64_t length = static_cast<std::int64_t>(std::clamp(2.0e6 / nanoseconds, 1.0, 1024.0));
  const std::int64_t balanced = (static_cast<std::int64_t>(count) + 4 * workers - 1) / (4 * workers);
  length = std::max<std::int64_t>(1, std::min(length, balanced));
  return static_cast<std::int32_t>(length);
}

// The workers of one job. Piece c holds the repetitions first + c x length on;
// the workers take the pieces in order, at most Slots() pieces ahead of the
// writer, which takes them back in order. The writer is woken once a batch
// of pieces is ready rather than for each one (and at once for a failure or
// the last pieces), so that it rarely takes a core from the workers.
class RepetitionPipeline {
 public:
  RepetitionPipeline(const SimModel& model, int workers, std::int32_t length, std::int32_t first, std::int32_t last)
      : model_(model), length_(length), first_(first), last_(last),
        pieces_((static_cast<std::int64_t>(last) - first + length) / length),
        batch_(workers), slots_(static_cast<std::size_t>(4 * workers)), works_(static_cast<std::size_t>(workers)) {
    for (Piece& slot : slots_) slot.values.reserve(14 * static_cast<std::size_t>(length) + 64);
    for (RepetitionWork& work : works_) ObtainRepetitionWork(work, model);
    threads_.reserve(works_.size());
    try {
      for (RepetitionWork& work : works_) threads_.emplace_back([this, &work] { Work(work); });
    } catch (const std::system_error&) {
      // Fewer threads than asked still give the same values.
      if (threads_.empty()) throw;
    }
  }

  ~RepetitionPipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopping_.store(true, std::memory_order_relaxed);
    workWanted_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  RepetitionPipeline(const RepetitionPipeline&) = delete;
  RepetitionPipeline& operator=(const RepetitionPipeline&) = delete;

  std::int64_t Pieces() const { return pieces_; }
  std::int32_t FirstOf(std::int64_t piece) const { return static_cast<std::int32_t>(first_ + piece * length_); }

  // Waits until the piece is done; it stays the writer's until Release.
  const Piece& WaitFor(std::int64_t piece) {
    Piece& slot = SlotOf(piece);
    std::unique_lock<std::mutex> lock(mutex_);
    pieceDone_.wait(lock, [&] { return slot.ready && WriterWanted(); });
    return slot;
  }

  void Release(std::int64_t piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      SlotOf(piece).ready = false;
      --ready_;
      released_ = piece + 1;
    }
    workWanted_.notify_one();
  }

 private:
  Piece& SlotOf(std::int64_t piece) { return slots_[static_cast<std::size_t>(piece % Slots())]; }

  // Whether the ready pieces are worth the writer's waking: a batch of them,
  // a failure among them, or no piece left in the workers' hands. Called
  // with the mutex held.
  bool WriterWanted() const { return ready_ >= batch_ || failed_ || inHand_ == 0; }
  std::int64_t Slots() const { return static_cast<std::int64_t>(slots_.size()); }

  void Work(RepetitionWork& work) {
    for (;;) {
      std::int64_t piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workWanted_.wait(lock, [&] { return stop_ || next_ >= pieces_ || next_ < released_ + Slots(); });
        if (stop_ || next_ >= pieces_) return;
        piece = next_++;
        ++inHand_;
      }
      Piece& slot = SlotOf(piece);
      const std::int32_t first = FirstOf(piece);
      const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(length_, last_ - first + 1));
      Run(work, first, count, slot);
      bool wake;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = true;
        ++ready_;
        --inHand_;
        if (slot.fault != 0 || slot.failure) failed_ = true;
        wake = WriterWanted();
      }
      if (wake) pieceDone_.notify_one();
    }
  }

  // Repetitions first .. first + count - 1 into the slot, up to the first
  // that fails.
  void Run(RepetitionWork& work, std::int32_t first, std::int32_t count, Piece& slot) {
    slot.values.clear();
    slot.written = 0;
    slot.fault = 0;
    slot.failure = nullptr;
    StringOutput out(slot.values);
    try {
      StartRepetition(model_, work, first);
      for (std::int32_t k = 0; k < count; ++k) {
        // The writer stops the job (a fault before this piece, a full disk):
        // what is left of the piece is not wanted.
        if (stopping_.load(std::memory_order_relaxed)) return;
        WriteValue(out, RunRepetition(model_, work));
        ++slot.written;
      }
    } catch (const SingularMatrix& fault) {
      slot.fault = fault.code;
    } catch (...) {
      slot.failure = std::current_exception();
    }
  }

  const SimModel& model_;
  const std::int32_t length_;
  const std::int32_t first_;
  const std::int32_t last_;
  const std::int64_t pieces_;
  const int batch_;
  std::vector<Piece> slots_;
  std::vector<RepetitionWork> works_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable workWanted_;  // a slot came free, or stop
  std::condition_variable pieceDone_;   // a piece is ready for the writer
  std::int64_t next_ = 0;               // the next piece to take
  std::int64_t released_ = 0;           // pieces the writer is done with
  int ready_ = 0;                       // pieces done and not yet released
  int inHand_ = 0;                      // pieces taken and not yet done
  bool failed_ = false;                 // a piece met a failure
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
};

void RunSequential(SimModel& model, std::int32_t first, std::int32_t last, TextWriter& values,
                   RunProgress& progress) {
  // PrepareJob left the generator at repetition 1.
  if (first > 1) StartRepetition(model, model.Work, first);
  for (std::int32_t rep = first; rep <= last; ++rep) {
    float v = 0;
    try {
      v = RunRepetition(model, model.Work);
    } catch (const SingularMatrix& fault) {
      // The values of the repetitions before stay readable on disk.
      values.Flush();
      EndWithFault(fault.code, progress);
    }
    WriteValue(values, v);
    progress.RepetitionDone(rep - first + 1);
  }
}

void RunParallel(const SimModel& model, int workers, std::int32_t length, std::int32_t first, std::int32_t last,
                 TextWriter& values, RunProgress& progress) {
  RepetitionPipeline pipeline(model, workers, length, first, last);
  for (std::int64_t piece = 0; piece < pipeline.Pieces(); ++piece) {
    const Piece& done = pipeline.WaitFor(piece);
    values.WriteText(done.values);
    if (done.written > 0) progress.RepetitionDone(pipeline.FirstOf(piece) + done.written - first);
    if (done.fault != 0 || done.failure) {
      // Pieces are written in order and a piece stops at its first failure,
      // so this is the lowest failing repetition; the values before it stay
      // readable on disk. The workers are stopped and joined before the end.
      values.Flush();
      const std::uint8_t fault = done.fault;
      const std::exception_ptr failure = done.failure;
      if (failure) std::rethrow_exception(failure);
      EndWithFault(fault, progress);
    }
    pipeline.Release(piece);
  }
}

}  // namespace

void WriteValue(TextOutput& out, float value) {
  out.WriteReal(value, 12, 6);
  out.WriteText("  ");
}

int ParseThreadCount(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > MaxWorkers) return 0;
  return value;
}

int AvailableCores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

int ChooseWorkerCount(int requested, const char* environment, int cores) {
  if (requested > 0) return std::min(requested, MaxWorkers);
  if (environment != nullptr) {
    const int fromEnvironment = ParseThreadCount(environment);
    if (fromEnvironment > 0) return fromEnvironment;
  }
  return std::clamp(cores, 1, MaxWorkers);
}

void RunReplications(SimModel& model, FileService& files, Clock& clock, RunProgress& progress,
                     const RepetitionRange& range) {
  // The whole job: a job file may give N <= 0, which has no repetitions.
  const bool whole = range.First == 1 && range.Last < 0;
  const std::int32_t first = range.First;
  const std::int32_t last = whole ? std::max<std::int32_t>(model.N, 0) : range.Last;
  if (!whole && (first < 1 || last < first || last > model.N)) {
    throw std::out_of_range("RunReplications: repetitions beyond 1..N");
  }
  const std::int32_t count = last - first + 1;
  ObtainJobSeries(model);
  try {
    PrepareJob(model, clock);
  } catch (const SingularMatrix& fault) {
    EndWithFault(fault.code, progress);
  }

  progress.RepetitionsStarting(count);
  TextWriter values(files, range.FileName, range.Mode);
  int workers = ChooseWorkerCount(model.Workers, std::getenv(ThreadsVariable), AvailableCores());
  if (count > 0 && workers > 1) {
    const std::int32_t length = PieceLength(model, count, workers);
    const std::int64_t pieces = (static_cast<std::int64_t>(count) + length - 1) / length;
    workers = static_cast<int>(std::min<std::int64_t>(workers, pieces));
    if (workers > 1) {
      RunParallel(model, workers, length, first, last, values, progress);
    } else {
      RunSequential(model, first, last, values, progress);
    }
  } else {
    RunSequential(model, first, last, values, progress);
  }
  progress.RepetitionsEnded();
  if (whole || last == model.N) values.WriteLineEnd();
  values.Close();
  ReleaseJobSeries(model);
}

}  // namespace mirvo
