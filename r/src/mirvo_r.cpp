// The R package's glue: R values to the core's public interface and back.
// Nothing here computes; every number comes from the core.

#include <Rcpp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <R_ext/Utils.h>

#include "api/mirvo.h"

namespace {

// How often a long computation asks R for an interrupt: Ctrl+C stops it
// well within a second.
constexpr auto InterruptInterval = std::chrono::milliseconds(20);

// The unused pointer is there because R_ToplevelExec calls a function of this shape.
void AskForInterrupt(void*) { R_CheckUserInterrupt(); }

// Whether the user interrupted. R_CheckUserInterrupt jumps out of its caller
// on an interrupt; inside R_ToplevelExec that jump ends there, so no C++
// frame of ours is skipped.
bool UserInterrupted() { return R_ToplevelExec(AskForInterrupt, nullptr) == FALSE; }

// Runs `work` on a thread of its own while R's thread looks for an
// interrupt; on one, `stop` is set, the work is waited for (it stops at its
// next piece) and R's interrupt is raised once it has ended, so nothing is
// left half-done. The work's own failure comes back as it was thrown.
template <typename Result, typename Work>
Result RunInterruptibly(std::atomic<bool>& stop, Work work) {
  // The packaged task catches what the work throws and keeps it in the future. An exception
  // leaving a bare thread function would end the whole R process instead.
  std::packaged_task<Result()> task(std::move(work));
  std::future<Result> done = task.get_future();
  // From here the work runs off R's thread, so it must not touch R objects or call R's API.
  std::thread worker(std::move(task));
  bool interrupted = false;
  while (done.wait_for(InterruptInterval) != std::future_status::ready) {
    // After the first interrupt R is not asked again, but the loop keeps waiting in steps of 20
    // ms. Returning early is not possible: the work may hold references to the caller's variables,
    // stop among them.
    if (!interrupted && UserInterrupted()) {
      interrupted = true;
      stop.store(true);
    }
  }
  // The thread must be joined before anything is thrown, because destroying a joinable std::thread
  // ends the process.
  worker.join();
  // An interrupt wins over whatever the work ended with. The future is not read then, so a Stopped
  // or even a finished result stays inside it and is dropped.
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return done.get();
}

// Thrown out of a simulation when R asked it to stop.
struct Stopped {};

std::string Text(const std::exception& e) {
  // The core's own error type carries its message in Text(), so it is looked for first; other
  // exceptions give what().
  if (const auto* error = dynamic_cast<const mirvo::Error*>(&e)) return error->Text();
  return e.what();
}

// R's error for a failure of the core: the core's words, nothing else.
template <typename Body>
auto Guarded(Body body) -> decltype(body()) {
  // The interrupt is passed on unchanged, so that Rcpp raises it as R's interrupt and not as an
  // ordinary error that tryCatch(error = ) would take.
  try {
    return body();
  } catch (const Rcpp::internal::InterruptedException&) {
    throw;
  } catch (const std::exception& e) {
    Rcpp::stop(Text(e));
  }
}

// Reading as double accepts both R's integers and its doubles: 400L and 400 pass, while 2.5, NA
// and Inf are refused. The limit of 1e15 lies below 2^53, where doubles still hold every whole
// number exactly, and well inside 64 bits, so the cast loses nothing. Whether the number suits the
// job is not judged here.
std::int64_t Whole(SEXP value, const char* name) {
  const double number = Rcpp::as<double>(value);
  if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e15) {
    Rcpp::stop(std::string(name) + " must be a whole number");
  }
  return static_cast<std::int64_t>(number);
}

// Each list element is one function, and each matrix row one of its pieces. A matrix without rows
// gives a function without pieces; the number of rows is not limited here.
std::vector<mirvo::PieceList> GroupOf(const Rcpp::List& group) {
  std::vector<mirvo::PieceList> functions;
  for (R_xlen_t f = 0; f < group.size(); ++f) {
    const Rcpp::IntegerMatrix pieces = group[f];
    if (pieces.ncol() != 3) Rcpp::stop("a drift function's pieces are the columns y1, x2, y2");
    mirvo::PieceList list;
    for (int p = 0; p < pieces.nrow(); ++p) list.push_back({pieces(p, 0), pieces(p, 1), pieces(p, 2)});
    functions.push_back(std::move(list));
  }
  return functions;
}

// Fields are looked up by name, so the order of the R list does not matter, but a missing name
// throws. Callers run this inside Guarded and on R's thread, since it reads R objects.
mirvo::Design DesignOf(const Rcpp::List& job) {
  mirvo::Design design;
  design.FixedStart = Rcpp::as<bool>(job["fixed_start"]);
  design.NonStat = Whole(job["dims"], "dims");
  design.T = Whole(job["T"], "T");
  design.N = Whole(job["N"], "N");
  design.CondVarCount = Whole(job["conditional"], "conditional");
  design.UnResDrift = GroupOf(job["unrestricted"]);
  design.ResDrift = GroupOf(job["restricted"]);
  return design;
}

// The reverse of GroupOf: one three-column matrix per function, one row per piece, so a list made
// here can be handed back to DesignOf.
Rcpp::List GroupList(const std::vector<mirvo::PieceList>& group) {
  Rcpp::List functions(group.size());
  for (std::size_t f = 0; f < group.size(); ++f) {
    Rcpp::IntegerMatrix pieces(static_cast<int>(group[f].size()), 3);
    for (std::size_t p = 0; p < group[f].size(); ++p) {
      for (int c = 0; c < 3; ++c) pieces(static_cast<int>(p), c) = static_cast<int>(group[f][p][c]);
    }
    functions[f] = pieces;
  }
  return functions;
}

// A threads value of 0 means no number was given and becomes an empty optional, leaving the choice
// to WorkerCount. Other values, negative ones included, are handed over as they are.
int Workers(int threads) { return mirvo::WorkerCount(threads == 0 ? std::nullopt : std::optional<int>(threads)); }

mirvo::Simulation SimulateInterruptibly(const mirvo::Design& design, int threads, bool values, bool summary) {
  // Checking on R's thread first means a refused design raises its error before a worker thread is
  // started.
  mirvo::CheckDesign(design);
  const int workers = Workers(threads);
  std::atomic<bool> stop{false};
  try {
    // Capturing by reference is sound because RunInterruptibly does not return, or throw once the
    // thread runs, until the work has ended.
    return RunInterruptibly<mirvo::Simulation>(stop, [&] {
      return mirvo::Simulate(
          design, workers,
          [&] {
            // Throwing is how the simulation is told to end: R's thread sets the flag, and the
            // next call of this function sends Stopped out through Simulate and into the future.
            if (stop.load()) throw Stopped{};
          },
          values, summary);
    });
  } catch (const Stopped&) {
    // Only a stop R asked for throws this, and then the interrupt is raised
    // before; it never reaches here.
    throw Rcpp::internal::InterruptedException();
  }
}

}  // namespace

// [[Rcpp::export(.mirvo_check_job)]]
bool CheckJob(Rcpp::List job) {
  // The answer is true or an R error with the reason; false is not returned.
  return Guarded([&] {
    mirvo::CheckDesign(DesignOf(job));
    return true;
  });
}

// [[Rcpp::export(.mirvo_job_file_text)]]
std::string JobFileText(Rcpp::List job) {
  return Guarded([&] {
    const mirvo::Design design = DesignOf(job);
    // The design is checked before its text is made, so a job that would be refused raises its
    // reason instead of yielding a file.
    mirvo::CheckDesign(design);
    return mirvo::JobFileTextOf(design);
  });
}

// [[Rcpp::export(.mirvo_job_of_text)]]
Rcpp::List JobOfText(std::string contents) {
  return Guarded([&] {
    const mirvo::Design design = mirvo::DesignOfJobFile(contents);
    // The names are those DesignOf reads, so this list can go straight into the other entry
    // points: dims stands for NonStat and conditional for CondVarCount.
    return Rcpp::List::create(
        Rcpp::Named("fixed_start") = design.FixedStart, Rcpp::Named("dims") = static_cast<int>(design.NonStat),
        Rcpp::Named("T") = static_cast<int>(design.T), Rcpp::Named("N") = static_cast<int>(design.N),
        Rcpp::Named("conditional") = static_cast<int>(design.CondVarCount),
        Rcpp::Named("unrestricted") = GroupList(design.UnResDrift),
        Rcpp::Named("restricted") = GroupList(design.ResDrift));
  });
}

// [[Rcpp::export(.mirvo_simulate)]]
Rcpp::NumericVector SimulateValues(Rcpp::List job, int threads) {
  // The R list is turned into a plain C++ design here, on R's thread, so that the worker thread
  // deals with no R object.
  const mirvo::Design design = Guarded([&] { return DesignOf(job); });
  const mirvo::Simulation run = Guarded([&] { return SimulateInterruptibly(design, threads, true, false); });
  return Rcpp::NumericVector(run.Values.begin(), run.Values.end());
}

// [[Rcpp::export(.mirvo_summarize)]]
Rcpp::List Summarize(Rcpp::List job, int threads) {
  const mirvo::Design design = Guarded([&] { return DesignOf(job); });
  // With values off and summary on, the single values are not brought back to R, only the figures
  // made from them.
  const mirvo::Simulation run = Guarded([&] { return SimulateInterruptibly(design, threads, false, true); });
  const auto& probs = mirvo::ResultQuantileProbs();
  return Rcpp::List::create(Rcpp::Named("N") = run.N, Rcpp::Named("unrestricted_kept") = run.UnResCount,
                            Rcpp::Named("restricted_kept") = run.ResCount, Rcpp::Named("mean") = run.Mean,
                            Rcpp::Named("variance") = run.Variance, Rcpp::Named("mean_se2") = run.TwiceStandardError,
                            Rcpp::Named("probs") = Rcpp::NumericVector(probs.begin(), probs.end()),
                            Rcpp::Named("quantiles") = Rcpp::NumericVector(run.Quantiles.begin(), run.Quantiles.end()));
}

// [[Rcpp::export(.mirvo_table)]]
Rcpp::List MakeTable(Rcpp::List job, std::vector<int> dims, std::vector<int> lengths, int threads, std::string prefix,
                     std::string statistic) {
  mirvo::TableRequest request;
  request.statistic = statistic;
  request.design = Guarded([&] { return DesignOf(job); });
  request.dims = std::move(dims);
  request.lengths = std::move(lengths);
  request.workers = Guarded([&] { return Workers(threads); });
  // Has to be noted now, because prefix is filled in below and would no longer tell a temporary
  // folder from one the user chose.
  const bool temporary = prefix.empty();
  std::string directory;
  if (temporary) {
    // Without out=, the cells live in a folder that goes with the call.
    const Rcpp::Function tempfile("tempfile");
    // R's tempfile only makes up an unused name; the folder exists once dir.create has run.
    directory = Rcpp::as<std::string>(tempfile("mirvo-table-"));
    const Rcpp::Function createDirectory("dir.create");
    createDirectory(directory);
    prefix = directory + "/DESIGN";
  }
  const std::size_t slash = prefix.find_last_of('/');
  // The name is the part after the last slash: "out/cells/A" gives "A", and a prefix without a
  // slash is taken whole.
  request.name = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  request.prefix = prefix;
  std::atomic<bool> stop{false};
  // The request keeps only a pointer to this local flag, which is enough because RunInterruptibly
  // waits for the work before this function can be left.
  request.stop = &stop;
  auto removeTemporary = [&] {
    // With a prefix from the user this does nothing, so files the user asked for are never
    // deleted.
    if (!temporary) return;
    const Rcpp::Function unlink("unlink");
    unlink(directory, Rcpp::Named("recursive") = true);
  };
  mirvo::TableTexts texts;
  // Catching everything is needed for the folder to go after an interrupt as well as after an
  // error. By then the worker has been joined, so no cell is being written while the folder is
  // removed, and unlink is called on R's thread.
  try {
    texts =
        Guarded([&] { return RunInterruptibly<mirvo::TableTexts>(stop, [&] { return mirvo::MakeTable(request); }); });
  } catch (...) {
    removeTemporary();
    throw;
  }
  removeTemporary();
  return Rcpp::List::create(Rcpp::Named("csv") = texts.Csv, Rcpp::Named("json") = texts.Json,
                            Rcpp::Named("notes") = texts.Lines);
}

// [[Rcpp::export(.mirvo_table_handle)]]
SEXP TableHandle(std::string json) {
  return Guarded([&] {
    // The true registers a finalizer, so R's garbage collector deletes the table once no R object
    // refers to the handle; nothing here may delete it by hand.
    Rcpp::XPtr<mirvo::Table> handle(new mirvo::Table(mirvo::ReadTable(json)), true);
    return static_cast<SEXP>(handle);
  });
}

// [[Rcpp::export(.mirvo_table_csv)]]
std::string TableCsv(SEXP handle) {
  Rcpp::XPtr<mirvo::Table> table(handle);
  // R saves an external pointer without its address, so a handle from a reloaded session comes
  // back null. Testing before the table is used lets the message tell the user what to do.
  if (table.get() == nullptr) Rcpp::stop("the table's handle is gone (a saved session): read the table again");
  return Guarded([&] { return mirvo::TableCsvTextOf(*table); });
}

// [[Rcpp::export(.mirvo_pvalue)]]
Rcpp::List PValue(SEXP handle, std::vector<double> stats, int dims, double T, std::string statistic) {
  Rcpp::XPtr<mirvo::Table> table(handle);
  if (table.get() == nullptr) Rcpp::stop("the table's handle is gone (a saved session): read the table again");
  const std::vector<mirvo::PValueOfStatistic> answers =
      Guarded([&] { return mirvo::PValuesOf(mirvo::StatisticTableOf(*table, statistic), dims, T, stats); });
  // The three columns are sized by the answers and filled by the same index, so row i of each
  // belongs to answer i.
  Rcpp::NumericVector p(answers.size());
  Rcpp::NumericVector se(answers.size());
  Rcpp::CharacterVector method(answers.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    p[i] = answers[i].p;
    se[i] = answers[i].se;
    method[i] = answers[i].source + "-" + answers[i].method;
  }
  return Rcpp::List::create(Rcpp::Named("p") = p, Rcpp::Named("se") = se, Rcpp::Named("method") = method);
}

// [[Rcpp::export(.mirvo_rank_test)]]
Rcpp::List RankTest(Rcpp::NumericMatrix values, std::vector<std::string> names, std::vector<std::string> timeIndex,
                    Rcpp::List options) {
  mirvo::RankSeries series;
  series.Names = std::move(names);
  series.TimeIndex = std::move(timeIndex);
  // Both factors are widened before multiplying, because the product of two int dimensions could
  // overflow.
  series.Values.reserve(static_cast<std::size_t>(values.nrow()) * static_cast<std::size_t>(values.ncol()));
  // R stores a matrix column by column, while the series is filled row by row. Rows (1, 2) and (3,
  // 4) become 1, 2, 3, 4, so the value at a row and column sits at row * ncol + column.
  for (int row = 0; row < values.nrow(); ++row) {
    for (int column = 0; column < values.ncol(); ++column) series.Values.push_back(values(row, column));
  }
  mirvo::RankTestRequest request;
  request.Source = Rcpp::as<std::string>(options["source"]);
  request.Lags = Rcpp::as<int>(options["lags"]);
  request.Case = Rcpp::as<std::string>(options["case"]);
  request.Unrestricted = Rcpp::as<std::vector<std::string>>(options["unrestricted"]);
  request.Restricted = Rcpp::as<std::vector<std::string>>(options["restricted"]);
  request.Exogenous = Rcpp::as<std::vector<std::string>>(options["exogenous"]);
  request.Rank = Rcpp::as<int>(options["rank"]);
  request.N = Rcpp::as<int>(options["N"]);
  request.CacheDirectory = Rcpp::as<std::string>(options["cache"]);
  request.Bootstrap = Rcpp::as<int>(options["bootstrap"]);
  request.BootstrapKind = Rcpp::as<std::string>(options["bootstrap_kind"]);
  // R has no 64-bit integer type, so the seed arrives as a double, which holds whole numbers
  // exactly up to 2^53.
  request.Seed = static_cast<std::uint64_t>(Rcpp::as<double>(options["seed"]));
  if (Rcpp::as<bool>(options["progress"])) {
    request.Messages = stderr;
    request.ShowProgress = true;
  }
  // The test calls back on R's thread between its pieces of work, so the
  // interrupt is looked for there.
  auto next = std::chrono::steady_clock::now();
  // Since next starts at the present time, the first call asks R at once; later calls return early
  // until 20 ms have passed since the last question. Calls at 0, 5 and 21 ms ask at 0 and 21. The
  // time is captured by reference so that it carries over from call to call.
  request.Poll = [&next] {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) return;
    next = now + InterruptInterval;
    if (UserInterrupted()) throw Stopped{};
  };
  const mirvo::RankTestReport report = Guarded([&] {
    request.Workers = Workers(Rcpp::as<int>(options["threads"]));
    // Stopped is no std::exception, so Guarded would let it through as a type R knows nothing of;
    // it is changed into R's interrupt here.
    try {
      return mirvo::RankTestOf(series, request);
    } catch (const Stopped&) {
      throw Rcpp::internal::InterruptedException();
    }
  });
  return Rcpp::List::create(Rcpp::Named("report") = report.Text, Rcpp::Named("csv") = report.Csv,
                            Rcpp::Named("json") = report.Json);
}

// [[Rcpp::export(.mirvo_version)]]
std::string Version() { return MIRVO_VERSION; }

// [[Rcpp::export(.mirvo_as_singles)]]
Rcpp::NumericVector AsSingles(Rcpp::NumericVector values) {
  // A new vector is needed because a NumericVector shares its memory with the R object, and
  // writing in place would change the caller's data. Each value is rounded to single and widened
  // again, so 0.1 comes back as about 0.1000000015.
  Rcpp::NumericVector singles(values.size());
  for (R_xlen_t i = 0; i < values.size(); ++i) singles[i] = static_cast<float>(values[i]);
  return singles;
}
