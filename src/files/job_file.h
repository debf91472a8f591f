#pragma once

#include <cstdint>
#include <string>

#include "platform/files/clock.h"
#include "platform/files/file_service.h"
#include "run/job_model.h"
#include "run/program_state.h"
#include "sim/sim_model.h"

namespace mirvo {

class TextScreen;

// Line 1 of every job file.
inline constexpr const char* JobFileHeader =
    "93.8.12 is the input file version. Be careful with the format of this file.";

// Result codes of ReadJobFile, and the messages the pages show for them.
inline constexpr std::uint8_t JobFileRead = 0;           // no message
inline constexpr std::uint8_t JobFileMissing = 10;       // cannot be opened, or empty: message 12
inline constexpr std::uint8_t JobFileBadFormat = 11;     // header, line 3 or a number: message 13
inline constexpr std::uint8_t JobFileBadPieceCount = 12; // line 2: message 19

// name + ".IN"
std::string JobFileName(const std::string& name);

// Writes the 21 lines of the job file name + ".IN" from state.Job, then
// queues the name on state.JobQueue. False when the queue was full (the
// file stays written; a caller with a screen shows message 14). The lines
// go to a temporary file that replaces an older job file only once it is
// complete; a file that cannot be created or written ends the program and
// leaves the older file as it was.
bool WriteJobFile(ProgramState& state, const std::string& name);

// Fills `job` from name + ".IN" for the editor and gives a result code; the
// job name is left alone, and once the code is not 0 no further field is
// stored. Never ends the program.
std::uint8_t ReadJobFile(FileService& files, const std::string& name, JobSpec& job);

// The part of LoadJobForRun that reads the file: fills the model's job
// fields with the low-bit truncations of the run (T 16 bits, the counts and
// the pieces 8 bits), the counts WalkCount and LevelCount, and pieceCount
// from line 2 (3 for "*", the digit 1..7, 0 for anything else, in which case
// no pieces are read and all are zero). Line 3 other than "0" or "1" leaves
// the model's FixedStart as it was. The result is empty when the file was
// read and its values, taken as written in full 32 bits before any
// narrowing, lie within the editor's limits (N 0 to 1,000,000, T 2 to 800,
// the counts, levels -100 to 100, piece ends in order up to 100); else what
// went wrong, naming the value as written. The fields read before then
// keep their new (narrowed) values.
std::string ReadJobForRun(FileService& files, const std::string& name, SimModel& model, int& pieceCount);

// Whether a job held in a model can run: the limits of ReadJobForRun on the
// model's values, then what the engine's fixed sizes need. A hand-edited job file can hold
// anything; one that fails is not run. Empty when the job can run, else
// the reason in one line, for the page that queues jobs and for the skip
// line of a run.
std::string CheckJobForRun(const SimModel& model, int pieceCount);

// ReadJobForRun into a model of its own, then CheckJobForRun: empty when the
// file name + ".IN" would run.
std::string CheckJobFile(FileService& files, const std::string& name);

// Prepares a queued job's run: ReadJobForRun into state.Model, the quantile
// table and QuantileLast, JobStart from the clock, then CheckJobForRun.
// Empty when the job is ready to run, else why it must be skipped.
std::string LoadJobForRun(ProgramState& state, const std::string& name);

// The job's two progress lines, at column 50 of rows 23 and 24: the text
// This is the Job "NAME.IN" and the start time h:m:s, each number in two
// columns.
void ShowJobStart(TextScreen& screen, const std::string& name, const DateTime& start);

}  // namespace mirvo
