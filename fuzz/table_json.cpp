// The reader of table files on any text: the whole reading and the look-up
// of one p-r. The first byte chooses whether the rest is read as it is or
// sealed first with its checksum, so that the content's checks are reached
// as well as the seal's. A table that reads must write and read back the
// same.
#include "tables/table_json.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/checksum.h"
#include "platform/error.h"
#include "tables/table_lookup.h"
#include "fuzz_platform.h"

using namespace mirvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest = AsText(data + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? SealJson(rest) : rest;
  try {
    const Table table = TableFromJsonText(text);
    const std::string written = TableJsonText(table);
    if (TableJsonText(TableFromJsonText(written)) != written) Finding("a table does not read back as it was written");
  } catch (const Error&) {
    // Damaged or no table: refused with the reason.
  }
  try {
    TableForDims(text, 1 + data[0] % 17);
  } catch (const Error&) {
  }
  return 0;
}
