#pragma once

#include <cstdint>

#include "model/job_model.h"
#include "engine/series.h"

namespace mirvo {

struct ProgramState;

// The independence test samples every drift function on a grid of at most
// this many steps.
inline constexpr int MaxGridLength = 200;

// Page 3, "Page 3  *  Edit Drift Function": gives each drift function in use
// a kind, and leaves only once the functions are linearly independent; the
// job is then written to its job file and queued.
void DriftFunctionsPage(ProgramState& state);

// Kind 1 rebuilds the function as the constant 1.00, kind 2 as the line from
// 0 to 1.00, kind 3 keeps the pieces (a function without pieces gets piece 1
// ending at 1.00) and opens the Mixed drift page, which may lower `count`;
// kind 0 changes nothing.
void ApplyDriftKind(ProgramState& state, DriftFunction& f, std::int32_t& count, std::int32_t kind);

// True when the job's drift functions in use, sampled on the grid, are
// linearly independent: every pivot of the Cholesky factor of their moment
// matrix is greater than 0.0, with no tolerance. No functions count as
// independent.
bool DriftTermsIndependent(const JobSpec& job);

// T' = min(T, 200); a T below 0 (possible only from a hand-edited job file)
// gives an empty grid.
std::uint16_t GridLength(std::int32_t T);

// Appends row rowCount + 1 of `rows` (which must have been obtained): the
// function in hundredths at the grid points 0..gridLength, each piece
// stepping from its start value by its slope per grid step. A piece of zero
// length covers its one grid point with its y1.
void SampleDriftFunction(const DriftFunction& f, std::uint16_t gridLength, SeriesSet& rows, int& rowCount);

}  // namespace mirvo
