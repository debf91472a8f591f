#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/thread_count.h"
#include "engine/replication_loop.h"
#include "platform/terminal/program_end.h"
#include "python_job.h"
#include "summary/moments_quantiles.h"

namespace py = pybind11;

namespace mirvo {
namespace {

// Thrown out of a run when Python has a signal to deliver; the exception
// that Python's handler set (KeyboardInterrupt for Ctrl+C) stays pending.
struct RunInterrupted {};

// Python delivers a signal only once the thread that runs Python code asks
// for it. The run's writer, on the calling thread, hears of every piece of
// repetitions; it asks Python every few hundredths of a second, which costs
// nothing beside the repetitions and stops a run well within a second.
class SignalCheckingProgress : public RunProgress {
 public:
  void RepetitionsStarting(std::int32_t) override { Check(); }
  void RepetitionDone(std::int32_t) override { Check(); }
  void RepetitionsEnded() override {}
  void RunFault(std::string_view) override {}
  void Note(std::string_view) override {}

 private:
  static constexpr auto Interval = std::chrono::milliseconds(20);

  void Check() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + Interval;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw RunInterrupted{};
  }

  std::chrono::steady_clock::time_point next_{};
};

// The threads of a run as the command line works them out: the caller's
// count, else MIRVO_THREADS, else every core.
int WorkersOf(const std::optional<int>& threads) {
  if (threads && (*threads < 1 || *threads > MaxWorkers)) {
    throw std::invalid_argument("threads = " + std::to_string(*threads) + " lies outside 1 to " +
                                std::to_string(MaxWorkers));
  }
  return ChooseWorkerCount(threads.value_or(0), std::getenv(ThreadsVariable), AvailableCores());
}

// Runs the job without the GIL; a signal or a fault comes back as Python's
// exception once the GIL is held again.
JobRun RunReleased(const JobParts& parts, const std::optional<int>& threads, bool values, bool summary) {
  const JobSpec job = MakeJob(parts);
  const int workers = WorkersOf(threads);
  SignalCheckingProgress progress;
  try {
    py::gil_scoped_release release;
    return RunJob(job, workers, progress, values, summary);
  } catch (const RunInterrupted&) {
    throw py::error_already_set();
  } catch (const ProgramExit& exit) {
    throw std::runtime_error(exit.report);
  }
}

template <typename T>
py::array_t<T> ArrayOf(const T* data, std::size_t size) {
  py::array_t<T> array(static_cast<py::ssize_t>(size));
  std::copy(data, data + size, array.mutable_data());
  return array;
}

}  // namespace
}  // namespace mirvo

PYBIND11_MODULE(_mirvo, m) {
  using namespace mirvo;
  m.doc() = "The simulation engine behind the mirvo package.";
  m.attr("version") = MIRVO_VERSION;
  m.attr("quantile_probs") = ArrayOf(StandardQuantileProbs.data(), StandardQuantileProbs.size());

  py::class_<JobParts>(m, "JobParts", "A job: counts and the drift functions in use, pieces in hundredths.")
      .def(py::init<>())
      .def_readwrite("fixed_start", &JobParts::FixedStart)
      .def_readwrite("N", &JobParts::N)
      .def_readwrite("T", &JobParts::T)
      .def_readwrite("dims", &JobParts::NonStat)
      .def_readwrite("conditional", &JobParts::CondVarCount)
      .def_readwrite("unrestricted", &JobParts::UnResDrift)
      .def_readwrite("restricted", &JobParts::ResDrift);

  m.def(
      "check_job", [](const JobParts& parts) { CheckJob(MakeJob(parts)); }, py::arg("job"),
      "Raises ValueError with the reason when the job would not run.");
  m.def(
      "job_file_text", [](const JobParts& parts) { return py::bytes(JobFileText(MakeJob(parts))); },
      py::arg("job"), "The job file's 21 lines, as the program writes them.");
  m.def(
      "read_job_text", [](const std::string& contents) { return PartsOf(ReadJobText(contents)); },
      py::arg("contents"), "The job of a job file's contents; ValueError when it would not run.");
  m.def(
      "drift_kind",
      [](const PieceList& pieces) {
        JobParts parts;
        parts.UnResDrift = {pieces};
        return static_cast<int>(DriftKindOf(MakeJob(parts).UnRes(1)));
      },
      py::arg("pieces"), "0 none, 1 constant, 2 linear, 3 mixed, from the first piece.");
  m.def(
      "simulate",
      [](const JobParts& parts, std::optional<int> threads) {
        const JobRun run = RunReleased(parts, threads, true, false);
        return ArrayOf(run.Values.data(), run.Values.size());
      },
      py::arg("job"), py::arg("threads") = py::none(), "The N values of the value file, as singles.");
  m.def(
      "summarize",
      [](const JobParts& parts, std::optional<int> threads) {
        const JobRun run = RunReleased(parts, threads, false, true);
        py::dict result;
        result["N"] = run.N;
        result["unrestricted_kept"] = run.UnResCount;
        result["restricted_kept"] = run.ResCount;
        result["mean"] = run.Summary.mean;
        result["variance"] = run.Summary.variance;
        result["mean_se2"] = run.TwiceStandardError;
        result["probs"] = ArrayOf(run.QuantileProbs.data(), run.QuantileProbs.size());
        result["quantiles"] = ArrayOf(run.Summary.quantiles.data(), run.Summary.quantiles.size());
        return result;
      },
      py::arg("job"), py::arg("threads") = py::none(), "Mean, variance and quantiles of the result file.");
}
