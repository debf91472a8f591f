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
#include <system_error>
#include <thread>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "api/mirvo.h"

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
// for it. The run's writer, on the calling thread, tells of every piece of
// repetitions, and Python is asked every SignalInterval.
class SignalCheck {
 public:
  void operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + SignalInterval;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw RunInterrupted{};
  }

 private:
  std::chrono::steady_clock::time_point next_{};
};

// Runs the job without the GIL; a signal or a fault comes back as Python's
// exception once the GIL is held again.
Simulation RunReleased(const Design& design, const std::optional<int>& threads, bool values, bool summary) {
  const int workers = WorkerCount(threads);
  SignalCheck check;
  try {
    py::gil_scoped_release release;
    return Simulate(design, workers, check, values, summary);
  } catch (const RunInterrupted&) {
    throw py::error_already_set();
  }
}

// The table of a design: its sweep runs on a thread of its own while the
// calling thread, without the GIL between looks, asks Python for signals
// every few hundredths of a second; a signal stops the sweep at the cells'
// next piece of repetitions, and the exception Python's handler set
// (KeyboardInterrupt for Ctrl+C) leaves once the sweep has ended.
TableTexts RunTableReleased(const Design& design, const std::string& name, const std::vector<int>& dims,
                            const std::vector<int>& lengths, const std::optional<int>& threads,
                            const std::string& prefix, const std::string& statistic) {
  TableRequest request;
  request.design = design;
  request.name = name;
  request.dims = dims;
  request.lengths = lengths;
  request.workers = WorkerCount(threads);
  request.prefix = prefix;
  request.statistic = statistic;
  std::atomic<bool> stop{false};
  request.stop = &stop;

  TableTexts texts;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    const auto makeTable = [&] {
      try {
        texts = MakeTable(request);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ended.notify_all();
    };
    std::thread sweep;
    try {
      sweep = std::thread(makeTable);
    } catch (const std::system_error&) {
      // No thread to spare: the calling thread makes the table, and a
      // signal is looked at once it is done.
      makeTable();
      texts.Lines.push_back(
          "mirvo: no thread could be started for the table; it runs on the calling thread, and Ctrl+C waits for it");
    }
    while (sweep.joinable()) {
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
    if (sweep.joinable()) sweep.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return texts;
}

// The p-values of `mirvo pvalue`: the same table check, the same
// distribution at T and the same arithmetic, statistic by statistic.
py::tuple PValuesOfTable(const Table& table, const py::array_t<double, py::array::forcecast>& stats, int dims,
                         std::optional<double> givenT, bool cell) {
  const auto in = stats.unchecked<1>();
  std::vector<double> values(static_cast<std::size_t>(in.shape(0)));
  for (py::ssize_t i = 0; i < in.shape(0); ++i) values[static_cast<std::size_t>(i)] = in(i);
  const double T = givenT.value_or(DefaultPValueT(table, dims));
  const std::vector<PValueOfStatistic> results = PValuesOf(table, dims, T, values, cell);
  const std::string warning = PValueWarning(table, dims, T, cell);
  if (!warning.empty()) {
    py::module_::import("warnings").attr("warn")(warning, py::module_::import("builtins").attr("UserWarning"), 2);
  }
  py::array_t<double> p(in.shape(0));
  py::array_t<double> se(in.shape(0));
  py::list methods;
  auto pOut = p.mutable_unchecked<1>();
  auto seOut = se.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < in.shape(0); ++i) {
    const PValueOfStatistic& result = results[static_cast<std::size_t>(i)];
    pOut(i) = result.p;
    seOut(i) = result.se;
    methods.append(result.Method());
  }
  return py::make_tuple(p, se, methods);
}

py::tuple PValuesOfStats(const std::string& tableText, const py::array_t<double, py::array::forcecast>& stats, int dims,
                         std::optional<double> givenT, const std::string& statistic, bool cell) {
  return PValuesOfTable(StatisticTableOf(ReadTable(tableText), statistic), stats, dims, givenT, cell);
}

// The module's one mapping of the program's errors to Python's: a
// run-time error is a RuntimeError with its "RUN TIME ERROR" line, refused
// input a ValueError, a damaged table a ValueError that says so.
void TranslateError(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Error& error) {
    switch (error.Kind()) {
      case ErrorKind::RunTime:
        PyErr_SetString(PyExc_RuntimeError, error.Text().c_str());
        return;
      case ErrorKind::Damaged:
        PyErr_SetString(PyExc_ValueError, ("the table is damaged: " + error.Message()).c_str());
        return;
      case ErrorKind::Refused:
        PyErr_SetString(PyExc_ValueError, error.Message().c_str());
        return;
    }
  }
}

// The rank test of `mirvo rank`, on a thread of its own while the calling
// thread asks Python for signals, as a table's sweep does: (report, CSV,
// JSON, lines for warnings).
py::tuple RankTestReleased(const py::array_t<double, py::array::c_style | py::array::forcecast>& values,
                           const std::vector<std::string>& names, const std::vector<std::string>& timeIndex,
                           RankTestRequest request, const std::optional<int>& threads) {
  if (values.ndim() != 2) throw Error::Refused("the data must be a 2-D array: observations by series");
  if (static_cast<py::ssize_t>(names.size()) != values.shape(1)) {
    throw Error::Refused("one name per series is needed");
  }
  RankSeries series;
  series.Names = names;
  series.TimeIndex = timeIndex;
  series.Values.assign(values.data(), values.data() + values.size());
  request.Workers = WorkerCount(threads);
  std::atomic<bool> stop{false};
  request.Stop = &stop;
  char* lineBuffer = nullptr;
  std::size_t lineSize = 0;
  std::FILE* lines = open_memstream(&lineBuffer, &lineSize);
  if (lines == nullptr) throw Error::RunTime(OutOfMemoryError, "no memory for the rank test's messages");
  request.Messages = lines;

  RankTestReport report;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread test([&] {
      try {
        report = RankTestOf(series, request);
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
    test.join();
  }
  std::fclose(lines);
  py::list notes;
  std::istringstream text(std::string(lineBuffer, lineSize));
  std::free(lineBuffer);
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) notes.append(line);
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return py::make_tuple(report.Text, report.Csv, report.Json, notes);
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
  m.attr("quantile_probs") = ArrayOf(ResultQuantileProbs().data(), ResultQuantileProbs().size());
  py::register_exception_translator(&TranslateError);

  py::class_<Design>(m, "JobParts", "A job: counts and the drift functions in use, pieces in hundredths.")
      .def(py::init<>())
      .def_readwrite("fixed_start", &Design::FixedStart)
      .def_readwrite("N", &Design::N)
      .def_readwrite("T", &Design::T)
      .def_readwrite("dims", &Design::NonStat)
      .def_readwrite("conditional", &Design::CondVarCount)
      .def_readwrite("unrestricted", &Design::UnResDrift)
      .def_readwrite("restricted", &Design::ResDrift);

  m.def(
      "check_job", [](const Design& design) { CheckDesign(design); }, py::arg("job"),
      "Raises ValueError with the reason when the job would not run.");
  m.def(
      "job_file_text", [](const Design& design) { return py::bytes(JobFileTextOf(design)); }, py::arg("job"),
      "The job file's 21 lines, as the program writes them.");
  m.def(
      "read_job_text", [](const std::string& contents) { return DesignOfJobFile(contents); }, py::arg("contents"),
      "The job of a job file's contents; ValueError when it would not run.");
  m.def(
      "drift_kind", [](const PieceList& pieces) { return DriftKindOf(pieces); }, py::arg("pieces"),
      "0 none, 1 constant, 2 linear, 3 mixed, from the first piece.");
  m.def(
      "simulate",
      [](const Design& design, std::optional<int> threads) {
        const Simulation run = RunReleased(design, threads, true, false);
        return ArrayOf(run.Values.data(), run.Values.size());
      },
      py::arg("job"), py::arg("threads") = py::none(), "The N values of the value file, as singles.");
  m.def(
      "summarize",
      [](const Design& design, std::optional<int> threads) {
        const Simulation run = RunReleased(design, threads, false, true);
        py::dict result;
        result["N"] = run.N;
        result["unrestricted_kept"] = run.UnResCount;
        result["restricted_kept"] = run.ResCount;
        result["mean"] = run.Mean;
        result["variance"] = run.Variance;
        result["mean_se2"] = run.TwiceStandardError;
        result["probs"] = ArrayOf(ResultQuantileProbs().data(), ResultQuantileProbs().size());
        result["quantiles"] = ArrayOf(run.Quantiles.data(), run.Quantiles.size());
        return result;
      },
      py::arg("job"), py::arg("threads") = py::none(), "Mean, variance and quantiles of the result file.");
  m.def(
      "run_table",
      [](const Design& design, const std::string& name, const std::vector<int>& dims, const std::vector<int>& lengths,
         std::optional<int> threads, const std::string& prefix, const std::string& statistic) {
        const TableTexts texts = RunTableReleased(design, name, dims, lengths, threads, prefix, statistic);
        return py::make_tuple(texts.Csv, texts.Json, texts.Lines);
      },
      py::arg("job"), py::arg("name"), py::arg("dims"), py::arg("lengths"), py::arg("threads"), py::arg("prefix"),
      py::arg("statistic") = "both",
      "The sweep of mirvo table for the job's design at N: (CSV text, JSON text, skipped cells and notes).");
  m.def(
      "table_csv_text", [](const std::string& text) { return TableCsvTextOf(ReadTable(text)); }, py::arg("table_json"),
      "The CSV file of a table file's text, checked as mirvo pvalue checks it.");
  m.def("pvalue", &PValuesOfStats, py::arg("table_json"), py::arg("stats"), py::arg("dims"), py::arg("T") = py::none(),
        py::arg("statistic") = "trace", py::arg("cell") = false,
        "(p, se, methods) of each statistic, as mirvo pvalue gives them.");
  // A table read and checked once, its statistic taken, so that many
  // look-ups do not each parse its file again.
  py::class_<Table>(m, "LoadedTable", "A table file's text, read and checked once for many look-ups.")
      .def(py::init([](const std::string& text, const std::string& statistic) {
             return StatisticTableOf(ReadTable(text), statistic);
           }),
           py::arg("table_json"), py::arg("statistic") = "trace");
  m.def("pvalue", &PValuesOfTable, py::arg("table"), py::arg("stats"), py::arg("dims"), py::arg("T") = py::none(),
        py::arg("cell") = false, "(p, se, methods) of each statistic from a LoadedTable.");

  py::class_<RankTestRequest>(m, "RankRequest", "What a rank test asks beside the data.")
      .def(py::init<>())
      .def_readwrite("lags", &RankTestRequest::Lags)
      .def_readwrite("case", &RankTestRequest::Case)
      .def_readwrite("unrestricted", &RankTestRequest::Unrestricted)
      .def_readwrite("restricted", &RankTestRequest::Restricted)
      .def_readwrite("exogenous", &RankTestRequest::Exogenous)
      .def_readwrite("rank", &RankTestRequest::Rank)
      .def_readwrite("N", &RankTestRequest::N)
      .def_readwrite("lengths", &RankTestRequest::Lengths)
      .def_readwrite("cache", &RankTestRequest::CacheDirectory)
      .def_readwrite("bootstrap", &RankTestRequest::Bootstrap)
      .def_readwrite("bootstrap_kind", &RankTestRequest::BootstrapKind)
      .def_readwrite("seed", &RankTestRequest::Seed);
  m.def("rank_test", &RankTestReleased, py::arg("values"), py::arg("names"), py::arg("time_index"), py::arg("request"),
        py::arg("threads") = py::none(), "The rank test of mirvo rank: (report, CSV text, JSON text, notes).");
}
