// The reader of a sweep's cell files on any text, under the key
// "0123456789abcdef". The first byte chooses whether the rest is read as it
// is or sealed first with its checksum, so that the content's checks are
// reached. A cell that reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/checksum.h"
#include "tables/table_json.h"
#include "fuzz_platform.h"

using namespace mirvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string key = "0123456789abcdef";
  const std::string rest = AsText(data + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? SealJson(rest) : rest;
  TableCell cell;
  std::optional<TableCell> maxEig;
  if (!CellFromJsonText(text, key, cell, maxEig)) return 0;
  if (CheckSeal(text) != SealState::Matches) Finding("a cell without a matching checksum was taken");
  for (std::size_t i = 1; i < cell.fine.size(); ++i) {
    if (cell.fine[i].value < cell.fine[i - 1].value) Finding("a cell with quantiles out of order was taken");
  }
  const std::string written = CellJsonText(cell, key, maxEig ? &*maxEig : nullptr);
  TableCell back;
  std::optional<TableCell> backMaxEig;
  if (!CellFromJsonText(written, key, back, backMaxEig) ||
      CellJsonText(back, key, backMaxEig ? &*backMaxEig : nullptr) != written) {
    Finding("a cell does not read back as it was written");
  }
  return 0;
}
