#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/thread_count.h"
#include "engine/replication_loop.h"
#include "model/job_model.h"
#include "platform/files/posix_files.h"
#include "platform/files/system_clock.h"
#include "platform/terminal/program_end.h"
#include "python_job.h"
#include "run/table_cell.h"
#include "run/table_sweep.h"
#include "tables/table_curve.h"
#include "tables/table_json.h"
#include "tables/table_text.h"
#include "summary/moments_quantiles.h"

namespace py = pybind11;

namespace mirvo {
namespace {

// How often a run asks Python for signals: nothing beside the repetitions,
// and a Ctrl+C stops a run well within a second.
constexpr auto SignalInterval = std::chrono::milliseconds(20);

// Thrown out of a run when Python has a signal to deliver; the exception
// that Python's handler set (KeyboardInterrupt for Ctrl+C) stays pending.
struct RunInterrupted {};

// Python delivers a signal only once the thread that runs Python code asks
// for it. The run's writer, on the calling thread, hears of every piece of
// repetitions and asks Python every SignalInterval.
class SignalCheckingProgress : public RunProgress {
 public:
  void RepetitionsStarting(std::int32_t) override { Check(); }
  void RepetitionDone(std::int32_t) override { Check(); }
  void RepetitionsEnded() override {}
  void RunFault(std::string_view) override {}
  void Note(std::string_view) override {}

 private:
  void Check() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + SignalInterval;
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
  } catch (const Error& fault) {
    throw std::runtime_error(fault.Text());
  }
}

// The table of a design: its sweep runs on a thread of its own while the
// calling thread, without the GIL between looks, asks Python for signals
// every few hundredths of a second; a signal stops the sweep at the cells'
// next piece of repetitions, and the exception Python's handler set
// (KeyboardInterrupt for Ctrl+C) leaves once the sweep has ended.
struct SweepTexts {
  std::string Csv;
  std::string Json;
  std::vector<std::string> Lines;  // skipped cells and notes, for warnings
};

void CheckGrid(const std::vector<int>& values, int low, int high, const char* name) {
  for (int v : values) {
    if (v < low || v > high) {
      throw std::invalid_argument(std::string(name) + " = " + std::to_string(v) + " lies outside " +
                                  std::to_string(low) + " to " + std::to_string(high));
    }
  }
}

SweepTexts RunTableReleased(const JobParts& parts, const std::string& name, const std::vector<int>& dims,
                            const std::vector<int>& lengths, const std::optional<int>& threads,
                            const std::string& prefix, const std::string& statistic) {
  CheckGrid(dims, 1, MaxNonStat, "p-r");
  CheckGrid(lengths, MinSampleLength, MaxSampleLength, "T");
  if (parts.N < 1 || parts.N > MaxRepetitions) {
    throw std::invalid_argument("N = " + std::to_string(parts.N) + " lies outside 1 to " +
                                std::to_string(MaxRepetitions));
  }
  SweepOptions options;
  std::string problem;
  options.design = ReadTableDesign(name, JobFileText(MakeJob(parts)), problem);
  if (!problem.empty()) throw std::invalid_argument(problem);
  options.dims = dims;
  options.lengths = lengths;
  options.N = static_cast<std::int32_t>(parts.N);
  options.workers = WorkersOf(threads);
  options.programVersion = MIRVO_VERSION;
  options.prefix = prefix;
  if (!ParseStatistics(statistic, options.statistics)) {
    throw std::invalid_argument("statistic = \"" + statistic + "\" is none of trace, maxeig, both");
  }
  std::atomic<bool> stop{false};
  options.stop = &stop;
  char* lineBuffer = nullptr;
  std::size_t lineSize = 0;
  std::FILE* lines = open_memstream(&lineBuffer, &lineSize);
  if (lines == nullptr) throw std::runtime_error("no memory for the sweep's messages");
  options.err = lines;

  Table table;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread sweep([&] {
      try {
        PosixFiles files;
        SystemClock clock;
        table = RunSweep(options, files, clock);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ended.notify_all();
    });
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, SignalInterval, [&] { return done; })) break;
      }
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        stop.store(true);
        break;
      }
    }
    sweep.join();
  }
  std::fclose(lines);
  SweepTexts texts;
  std::istringstream text(std::string(lineBuffer, lineSize));
  std::free(lineBuffer);
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) texts.Lines.push_back(line);
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  texts.Csv = TableCsvText(table);
  texts.Json = TableJsonText(table);
  return texts;
}

Table TableOfJsonText(const std::string& text) {
  try {
    return TableFromJsonText(text);
  } catch (const TableFileError& e) {
    throw std::invalid_argument(std::string("the table is damaged: ") + e.what());
  }
}

// The p-values of `mirvo pvalue`: the same table check, the same
// distribution at T and the same arithmetic, statistic by statistic.
py::tuple PValuesOfTable(const Table& table, const py::array_t<double, py::array::forcecast>& stats, int dims,
                         std::optional<double> givenT) {
  if (std::find(table.dims.begin(), table.dims.end(), dims) == table.dims.end()) {
    throw std::invalid_argument("the table holds no p-r " + std::to_string(dims));
  }
  const double T = givenT.value_or(DefaultCurveT(table, dims));
  if (std::isnan(T) || T < MinSampleLength) {
    throw std::invalid_argument("T = " + FormatSignificant(T, 6) + " is neither a sample length from 2 on nor inf");
  }
  QuantileCurve curve;
  std::string source;
  std::string problem;
  if (!CurveAt(table, dims, T, curve, source, problem)) throw std::invalid_argument(problem);
  const auto in = stats.unchecked<1>();
  py::array_t<double> p(in.shape(0));
  py::array_t<double> se(in.shape(0));
  py::list methods;
  auto pOut = p.mutable_unchecked<1>();
  auto seOut = se.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < in.shape(0); ++i) {
    if (!std::isfinite(in(i)))
      throw std::invalid_argument("a statistic is not a number: " + FormatSignificant(in(i), 6));
    PValue result;
    try {
      result = PValueOf(curve, in(i));
    } catch (const std::exception& e) {
      throw std::invalid_argument(std::string("no p-value from this distribution: ") + e.what());
    }
    pOut(i) = result.p;
    seOut(i) = result.se;
    methods.append(source + "-" + result.method);
  }
  return py::make_tuple(p, se, methods);
}

// The table of a table file's text for the look-ups of one statistic.
Table LoadedTableOf(const std::string& tableText, const std::string& statisticName) {
  Statistic statistic = Statistic::Trace;
  if (!ParseStatistic(statisticName, statistic)) {
    throw std::invalid_argument("statistic = \"" + statisticName + "\" is neither trace nor maxeig");
  }
  return TableOfStatistic(TableOfJsonText(tableText), statistic);
}

py::tuple PValuesOf(const std::string& tableText, const py::array_t<double, py::array::forcecast>& stats, int dims,
                    std::optional<double> givenT, const std::string& statisticName) {
  return PValuesOfTable(LoadedTableOf(tableText, statisticName), stats, dims, givenT);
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
      "job_file_text", [](const JobParts& parts) { return py::bytes(JobFileText(MakeJob(parts))); }, py::arg("job"),
      "The job file's 21 lines, as the program writes them.");
  m.def(
      "read_job_text", [](const std::string& contents) { return PartsOf(ReadJobText(contents)); }, py::arg("contents"),
      "The job of a job file's contents; ValueError when it would not run.");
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
  m.def(
      "run_table",
      [](const JobParts& parts, const std::string& name, const std::vector<int>& dims, const std::vector<int>& lengths,
         std::optional<int> threads, const std::string& prefix, const std::string& statistic) {
        const SweepTexts texts = RunTableReleased(parts, name, dims, lengths, threads, prefix, statistic);
        return py::make_tuple(texts.Csv, texts.Json, texts.Lines);
      },
      py::arg("job"), py::arg("name"), py::arg("dims"), py::arg("lengths"), py::arg("threads"), py::arg("prefix"),
      py::arg("statistic") = "both",
      "The sweep of mirvo table for the job's design at N: (CSV text, JSON text, skipped cells and notes).");
  m.def(
      "table_csv_text", [](const std::string& text) { return TableCsvText(TableOfJsonText(text)); },
      py::arg("table_json"), "The CSV file of a table file's text, checked as mirvo pvalue checks it.");
  m.def("pvalue", &PValuesOf, py::arg("table_json"), py::arg("stats"), py::arg("dims"), py::arg("T") = py::none(),
        py::arg("statistic") = "trace", "(p, se, methods) of each statistic, as mirvo pvalue gives them.");
  // A table read and checked once, its statistic taken, so that many
  // look-ups do not each parse its file again.
  py::class_<Table>(m, "LoadedTable", "A table file's text, read and checked once for many look-ups.")
      .def(py::init(&LoadedTableOf), py::arg("table_json"), py::arg("statistic") = "trace");
  m.def("pvalue", &PValuesOfTable, py::arg("table"), py::arg("stats"), py::arg("dims"), py::arg("T") = py::none(),
        "(p, se, methods) of each statistic from a LoadedTable.");
}
