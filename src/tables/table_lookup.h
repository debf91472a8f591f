#pragma once

#include <string>

#include "tables/table_data.h"

namespace mirvo {

// The table of a table file's text as a look-up at p-r `dims` needs it: the
// grid, the design and the cells and surfaces of that p-r, read and checked
// as TableFromJsonText reads them, the other p-r's cells and surfaces only
// skipped over (a table of many p-r is mostly theirs, and parsing them
// would take most of a look-up). The grid then holds `dims` alone. Where
// the text is not a table that can be read so, or has no p-r `dims`, the
// whole text is read by TableFromJsonText, with its reports.
Table TableForDims(const std::string& text, int dims);

}  // namespace mirvo
