#include "tables/table_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/checksum.h"
#include "summary/moments_quantiles.h"

namespace mirvo {
namespace {

using nlohmann::json;

json DriftsToJson(const std::vector<DesignDrift>& drifts) {
  json out = json::array();
  for (const DesignDrift& d : drifts) out.push_back({{"pieces", d.pieces}, {"words", d.words}});
  return out;
}

json SurfaceToJson(const Surface& s) {
  return {{"coef", s.coef}, {"cov", s.cov}, {"rss", s.rss}, {"dof", s.dof}, {"fit_p", s.fitP}, {"thin", s.thin}};
}

json CellToJson(const TableCell& cell) {
  json out = {{"dims", cell.dims}, {"T", cell.T}, {"N", cell.N}};
  if (!cell.skipped.empty()) {
    out["status"] = "skipped";
    out["reason"] = cell.skipped;
    return out;
  }
  out["status"] = "done";
  out["mean"] = JsonSingle(cell.mean);
  out["variance"] = JsonSingle(cell.variance);
  out["mean_se"] = cell.meanSe;
  out["variance_se"] = cell.varianceSe;
  json quantiles = json::array();
  for (float q : cell.quantiles) quantiles.push_back(JsonSingle(q));
  out["quantiles"] = quantiles;
  json value = json::array();
  json se = json::array();
  json thin = json::array();
  for (const FineQuantile& q : cell.fine) {
    value.push_back(JsonSingle(q.value));
    se.push_back(q.se);
    thin.push_back(q.thin);
  }
  out["fine"] = {{"value", value}, {"se", se}, {"thin", thin}};
  out["values_file"] = cell.valuesFile.empty() ? json(nullptr) : json(cell.valuesFile);
  out["seed"] = cell.seed;
  return out;
}

// Reading: every access goes through these, so that a missing field or one
// of the wrong type becomes a TableFileError naming it.
const json& Field(const json& object, const char* name, const std::string& where) {
  if (!object.is_object()) throw TableFileError(where + " is not an object");
  const auto it = object.find(name);
  if (it == object.end()) throw TableFileError(where + " has no \"" + name + "\"");
  return *it;
}

double Number(const json& object, const char* name, const std::string& where) {
  const json& v = Field(object, name, where);
  if (!v.is_number()) throw TableFileError(where + ": \"" + name + "\" is not a number");
  const double x = v.get<double>();
  if (!std::isfinite(x)) throw TableFileError(where + ": \"" + name + "\" is not finite");
  return x;
}

int Integer(const json& object, const char* name, const std::string& where, int low, int high) {
  const json& v = Field(object, name, where);
  if (!v.is_number_integer()) throw TableFileError(where + ": \"" + name + "\" is not a whole number");
  const auto x = v.get<std::int64_t>();
  if (x < low || x > high)
    throw TableFileError(where + ": \"" + name + "\" lies outside " + std::to_string(low) + " to " +
                         std::to_string(high));
  return static_cast<int>(x);
}

std::string Text(const json& object, const char* name, const std::string& where) {
  const json& v = Field(object, name, where);
  if (!v.is_string()) throw TableFileError(where + ": \"" + name + "\" is not a text");
  return v.get<std::string>();
}

std::vector<double> Numbers(const json& object, const char* name, const std::string& where, std::size_t count) {
  const json& v = Field(object, name, where);
  if (!v.is_array() || v.size() != count) {
    throw TableFileError(where + ": \"" + name + "\" is not a list of " + std::to_string(count) + " numbers");
  }
  std::vector<double> out;
  for (const json& x : v) {
    if (!x.is_number() || !std::isfinite(x.get<double>()))
      throw TableFileError(where + ": \"" + name + "\" holds something that is not a number");
    out.push_back(x.get<double>());
  }
  return out;
}

// A simulated figure is a single; a larger number is no figure of a run.
float AsSingle(double x, const char* name, const std::string& where) {
  if (std::abs(x) > std::numeric_limits<float>::max())
    throw TableFileError(where + ": \"" + name + "\" holds a number too large for a simulated figure");
  return static_cast<float>(x);
}

float Single(const json& object, const char* name, const std::string& where) {
  return AsSingle(Number(object, name, where), name, where);
}

std::vector<float> Singles(const json& object, const char* name, const std::string& where, std::size_t count) {
  std::vector<float> out;
  for (double x : Numbers(object, name, where, count)) out.push_back(AsSingle(x, name, where));
  return out;
}

Surface SurfaceFromJson(const json& j, const std::string& where) {
  Surface s;
  const json& coef = Field(j, "coef", where);
  if (!coef.is_array() || coef.size() < 3 || coef.size() > 4)
    throw TableFileError(where + ": \"coef\" needs 3 or 4 numbers");
  s.coef = Numbers(j, "coef", where, coef.size());
  const json& cov = Field(j, "cov", where);
  if (!cov.is_array() || cov.size() != s.coef.size()) throw TableFileError(where + ": \"cov\" does not match \"coef\"");
  for (std::size_t r = 0; r < cov.size(); ++r) {
    s.cov.push_back(Numbers(json{{"row", cov[r]}}, "row", where + " cov", s.coef.size()));
    if (!(s.cov[r][r] >= 0)) throw TableFileError(where + ": a variance of \"cov\" is negative");
  }
  s.rss = Number(j, "rss", where);
  s.dof = Integer(j, "dof", where, 0, 1000);
  s.fitP = Number(j, "fit_p", where);
  // Tables written before surfaces knew their thin cells hold no flag.
  if (const auto thin = j.find("thin"); thin != j.end()) {
    if (!thin->is_boolean()) throw TableFileError(where + ": \"thin\" is not true or false");
    s.thin = thin->get<bool>();
  }
  return s;
}

std::vector<DesignDrift> DriftsFromJson(const json& j, const char* name, const std::string& where) {
  const json& list = Field(j, name, where);
  if (!list.is_array() || list.size() > DriftGroupSize)
    throw TableFileError(where + ": \"" + name + "\" is not a list of drift functions");
  std::vector<DesignDrift> out;
  for (const json& d : list) {
    DesignDrift drift;
    drift.words = Text(d, "words", where + " drift");
    const json& pieces = Field(d, "pieces", where + " drift");
    if (!pieces.is_array() || pieces.size() > DimLinepiece)
      throw TableFileError(where + ": a drift function's pieces are not a list");
    for (const json& p : pieces) {
      const std::vector<double> v = Numbers(json{{"p", p}}, "p", where + " piece", 4);
      // x1, y1, x2, y2 as the job file holds them: whole hundredths, the
      // break points within the sample and the levels within a field.
      const auto whole = [&](double x, int low, int high) {
        if (x != std::floor(x) || x < low || x > high)
          throw TableFileError(where + ": a drift function's piece holds a number that is not a whole " +
                               std::to_string(low) + " to " + std::to_string(high));
        return static_cast<int>(x);
      };
      drift.pieces.push_back({whole(v[0], 0, 100), whole(v[1], MinDriftValue, MaxDriftValue), whole(v[2], 0, 100),
                              whole(v[3], MinDriftValue, MaxDriftValue)});
    }
    out.push_back(std::move(drift));
  }
  return out;
}

// Reads a cell; the checks a damaged file fails: every list whole, the
// quantiles in order, standard errors not negative.
TableCell CellFromJson(const json& j, const std::string& where) {
  TableCell cell;
  cell.dims = Integer(j, "dims", where, 1, MaxNonStat);
  cell.T = Integer(j, "T", where, MinSampleLength, MaxSampleLength);
  cell.N = Integer(j, "N", where, 1, MaxRepetitions);
  const std::string status = Text(j, "status", where);
  if (status == "skipped") {
    cell.skipped = Text(j, "reason", where);
    if (cell.skipped.empty()) throw TableFileError(where + ": a skipped cell without a reason");
    return cell;
  }
  if (status != "done") throw TableFileError(where + ": unknown status \"" + status + "\"");
  cell.mean = Single(j, "mean", where);
  cell.variance = Single(j, "variance", where);
  cell.meanSe = Number(j, "mean_se", where);
  cell.varianceSe = Number(j, "variance_se", where);
  const std::vector<float> q = Singles(j, "quantiles", where, QuantileCount);
  std::copy(q.begin(), q.end(), cell.quantiles.begin());
  if (cell.variance < 0) throw TableFileError(where + ": the variance is negative");
  for (std::size_t i = 1; i < q.size(); ++i) {
    if (q[i] < q[i - 1]) throw TableFileError(where + ": the quantiles are not in order");
  }
  const json& fine = Field(j, "fine", where);
  const std::vector<float> value = Singles(fine, "value", where + " fine", FineProbCount);
  const std::vector<double> se = Numbers(fine, "se", where + " fine", FineProbCount);
  const json& thin = Field(fine, "thin", where + " fine");
  if (!thin.is_array() || thin.size() != FineProbCount)
    throw TableFileError(where + ": \"thin\" is not a list of 221 flags");
  for (std::size_t i = 0; i < FineProbCount; ++i) {
    if (!thin[i].is_boolean()) throw TableFileError(where + ": \"thin\" holds something that is not true or false");
    if (se[i] < 0) throw TableFileError(where + ": a standard error is negative");
    if (i > 0 && value[i] < value[i - 1]) throw TableFileError(where + ": the fine quantiles are not in order");
    cell.fine.push_back({value[i], se[i], thin[i].get<bool>()});
  }
  if (cell.meanSe < 0 || cell.varianceSe < 0) throw TableFileError(where + ": a standard error is negative");
  const json& kept = Field(j, "values_file", where);
  if (kept.is_string()) {
    cell.valuesFile = kept.get<std::string>();
  } else if (!kept.is_null()) {
    throw TableFileError(where + ": \"values_file\" is neither a file name nor null");
  }
  // Cells written before seeds were recorded hold none.
  if (const auto seed = j.find("seed"); seed != j.end()) {
    if (!seed->is_number_unsigned() || seed->get<std::uint64_t>() > 0xffffffffu)
      throw TableFileError(where + ": \"seed\" is no generator state (a whole number below 2^32)");
    cell.seed = static_cast<std::uint32_t>(seed->get<std::uint64_t>());
  }
  return cell;
}

json CellsToJson(const std::vector<TableCell>& cells) {
  json out = json::array();
  for (const TableCell& cell : cells) out.push_back(CellToJson(cell));
  return out;
}

json SurfacesToJson(const std::vector<DimsSurfaces>& all) {
  json out = json::array();
  for (const DimsSurfaces& s : all) {
    json quantiles = json::array();
    for (const Surface& q : s.quantiles) quantiles.push_back(SurfaceToJson(q));
    out.push_back({{"dims", s.dims},
                   {"mean", SurfaceToJson(s.mean)},
                   {"variance", SurfaceToJson(s.variance)},
                   {"quantiles", quantiles}});
  }
  return out;
}

// The "cells" and "surfaces" of `holder` (the file, or its "maxeig"), one
// cell for each p-r and T of the table's grid; `part` is empty for the
// file's own, "maxeig: " for the others, and starts the messages.
void CellsAndSurfacesFromJson(const json& holder, const Table& table, const std::string& part,
                              std::vector<TableCell>& cells, std::vector<DimsSurfaces>& surfaces) {
  const std::string where = part.empty() ? "the table" : part.substr(0, part.size() - 2);
  const json& list = Field(holder, "cells", where);
  if (!list.is_array() || list.size() != table.dims.size() * table.lengths.size()) {
    throw TableFileError(part + "it" + " does not hold one cell for each p-r and T of its grid");
  }
  std::size_t c = 0;
  for (int dims : table.dims) {
    for (int T : table.lengths) {
      const std::string place = part + "cell " + std::to_string(c + 1);
      TableCell cell = CellFromJson(list[c++], place);
      if (cell.dims != dims || cell.T != T)
        throw TableFileError(place + " is not at the p-r and T of its place in the grid");
      cells.push_back(std::move(cell));
    }
  }
  const json& fits = Field(holder, "surfaces", where);
  if (!fits.is_array()) throw TableFileError(part + "its \"surfaces\" are not a list");
  for (const json& s : fits) {
    DimsSurfaces ds;
    const std::string place = part + "a surface";
    ds.dims = Integer(s, "dims", place, 1, MaxNonStat);
    const bool twice =
        std::any_of(surfaces.begin(), surfaces.end(), [&](const DimsSurfaces& o) { return o.dims == ds.dims; });
    if (std::find(table.dims.begin(), table.dims.end(), ds.dims) == table.dims.end() || twice) {
      throw TableFileError(part + "a surface of p-r " + std::to_string(ds.dims) + " that the grid does not hold once");
    }
    ds.mean = SurfaceFromJson(Field(s, "mean", place), place + " of the mean");
    ds.variance = SurfaceFromJson(Field(s, "variance", place), place + " of the variance");
    const json& q = Field(s, "quantiles", place);
    if (!q.is_array() || q.size() != FineProbCount)
      throw TableFileError(place + ": \"quantiles\" is not a list of 221 fits");
    for (const json& fit : q) ds.quantiles.push_back(SurfaceFromJson(fit, place + " of a quantile"));
    surfaces.push_back(std::move(ds));
  }
}

// The maximum-eigenvalue cell must be the trace cell's twin: the same
// place, N and status.
bool SameCellPlace(const TableCell& a, const TableCell& b) {
  return a.dims == b.dims && a.T == b.T && a.N == b.N && a.skipped.empty() == b.skipped.empty();
}

}  // namespace

double JsonSingle(float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  double shortest = 0;
  std::from_chars(buffer, result.ptr, shortest);
  // Rounding the decimal to a double first could, in principle, cross a
  // midpoint between singles; the exact double of the single never does.
  return static_cast<float>(shortest) == value ? shortest : static_cast<double>(value);
}

std::string TableJsonText(const Table& table) {
  json design = {{"name", table.design.name},
                 {"job_file", table.design.jobFile},
                 {"fixed_start", table.design.fixedStart},
                 {"N", table.design.N},
                 {"conditional_variables", table.design.conditionalVariables},
                 {"unrestricted", DriftsToJson(table.design.unrestricted)},
                 {"restricted", DriftsToJson(table.design.restricted)},
                 {"words", DescribeDesign(table.design)}};
  json probs = json::array();
  for (const FineProb& p : FineProbs()) probs.push_back(p.p);
  json standard = json::array();
  for (float p : StandardQuantileProbs) standard.push_back(JsonSingle(p));
  json out = {{"format", "mirvo-table"},
              {"format_version", TableFormatVersion},
              {"program_version", table.programVersion},
              {"design", design},
              {"grid", {{"dims", table.dims}, {"T", table.lengths}}},
              {"probabilities", probs},
              {"standard_probabilities", standard},
              {"order_statistic_z", OrderStatisticZ},
              {"statistic", StatisticName(table.statistic)},
              {"cells", CellsToJson(table.cells)},
              {"surfaces", SurfacesToJson(table.surfaces)}};
  if (!table.maxEigCells.empty()) {
    out["maxeig"] = {{"cells", CellsToJson(table.maxEigCells)}, {"surfaces", SurfacesToJson(table.maxEigSurfaces)}};
  }
  return SealJson(out.dump(1) + "\n");
}

Table TableFromJsonText(const std::string& text, bool sealChecked) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw TableFileError("it is not a JSON file (or it was cut short)");
  // A table of an older program has no seal; one whose seal does not match
  // was changed after it was written.
  if (!sealChecked && CheckSeal(text) == SealState::Broken) {
    throw TableFileError("its checksum does not match its content: it was changed or damaged after it was written");
  }
  const std::string top = "the table";
  if (!j.is_object() || !j.contains("format") || j["format"] != "mirvo-table") {
    throw TableFileError("it is not a table file (its \"format\" is not \"mirvo-table\")");
  }
  const int version = Integer(j, "format_version", top, 0, 1000000);
  // Version 1 is the same file of the trace statistic alone.
  if (version != 1 && version != TableFormatVersion)
    throw TableFileError("its format version " + std::to_string(version) + " is not 1 or " +
                         std::to_string(TableFormatVersion));
  Table table;
  table.programVersion = Text(j, "program_version", top);
  const json& d = Field(j, "design", top);
  table.design.name = Text(d, "name", "the design");
  table.design.jobFile = Text(d, "job_file", "the design");
  const json& fixed = Field(d, "fixed_start", "the design");
  if (!fixed.is_boolean()) throw TableFileError("the design: \"fixed_start\" is not true or false");
  table.design.fixedStart = fixed.get<bool>();
  table.design.N = Integer(d, "N", "the design", 1, MaxRepetitions);
  table.design.conditionalVariables = Integer(d, "conditional_variables", "the design", 0, MaxWalkCount);
  table.design.unrestricted = DriftsFromJson(d, "unrestricted", "the design");
  table.design.restricted = DriftsFromJson(d, "restricted", "the design");

  const json& grid = Field(j, "grid", top);
  for (const char* name : {"dims", "T"}) {
    const json& list = Field(grid, name, "the grid");
    if (!list.is_array() || list.empty()) throw TableFileError(std::string("the grid: \"") + name + "\" is not a list");
    std::vector<int>& target = std::string(name) == "dims" ? table.dims : table.lengths;
    for (const json& v : list) {
      const int x = Integer(json{{"v", v}}, "v", std::string("the grid's ") + name, 1, MaxSampleLength);
      if (!target.empty() && x <= target.back())
        throw TableFileError(std::string("the grid's ") + name + " are not increasing");
      target.push_back(x);
    }
  }
  const std::vector<double> probs = Numbers(j, "probabilities", top, FineProbCount);
  for (std::size_t i = 0; i < FineProbCount; ++i) {
    if (probs[i] != FineProbs()[i].p) throw TableFileError("its probabilities are not the 221 of the fine grid");
  }
  if (version > 1 && !ParseStatistic(Text(j, "statistic", top), table.statistic))
    throw TableFileError("its \"statistic\" is neither \"trace\" nor \"maxeig\"");
  CellsAndSurfacesFromJson(j, table, "", table.cells, table.surfaces);
  if (version > 1 && j.contains("maxeig")) {
    if (table.statistic != Statistic::Trace)
      throw TableFileError("it holds a second \"maxeig\" beside its statistic \"maxeig\"");
    CellsAndSurfacesFromJson(Field(j, "maxeig", top), table, "maxeig: ", table.maxEigCells, table.maxEigSurfaces);
    for (std::size_t c = 0; c < table.cells.size(); ++c) {
      if (!SameCellPlace(table.cells[c], table.maxEigCells[c]))
        throw TableFileError("maxeig: cell " + std::to_string(c + 1) + " is not the twin of the trace's cell " +
                             std::to_string(c + 1) + " (its N or status differs)");
    }
  }
  return table;
}

std::string CellJsonText(const TableCell& cell, const std::string& key, const TableCell* maxEig) {
  json out = CellToJson(cell);
  out["format"] = "mirvo-cell";
  out["key"] = key;
  if (maxEig != nullptr) out["maxeig"] = CellToJson(*maxEig);
  return SealJson(out.dump() + "\n");
}

bool CellFromJsonText(const std::string& text, const std::string& key, TableCell& cell,
                      std::optional<TableCell>& maxEig) {
  // A cell is taken only whole and as it was written: any change is damage.
  if (CheckSeal(text) != SealState::Matches) return false;
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  try {
    if (Text(j, "format", "the cell") != "mirvo-cell" || Text(j, "key", "the cell") != key) return false;
    TableCell read = CellFromJson(j, "the cell");
    std::optional<TableCell> second;
    if (j.contains("maxeig")) {
      second = CellFromJson(j["maxeig"], "the cell's maxeig");
      if (!SameCellPlace(read, *second)) return false;
    }
    cell = std::move(read);
    maxEig = std::move(second);
  } catch (const TableFileError&) {
    return false;
  }
  return true;
}

bool CellFromJsonText(const std::string& text, const std::string& key, TableCell& cell) {
  std::optional<TableCell> maxEig;
  return CellFromJsonText(text, key, cell, maxEig);
}

std::string CellKey(const std::string& programVersion, const TableDesign& design, int dims, int T, std::int32_t N,
                    std::uint32_t seed) {
  std::uint64_t hash = Fnv1a64("mirvo table cell\n" + programVersion + "\n");
  hash = Fnv1a64(design.jobFile, hash);
  hash = Fnv1a64(std::string("\n") + std::to_string(dims) + " " + std::to_string(T) + " " + std::to_string(N), hash);
  // A clock start's cell is the cell of its seed; a fixed start's key stays
  // as it was before seeds were chosen.
  if (!design.fixedStart) hash = Fnv1a64(" seed " + std::to_string(seed), hash);
  return HashDigits(hash);
}

}  // namespace mirvo
