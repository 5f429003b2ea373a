#pragma once
// The OpenMP settings both programs start with.

// Rows a thread takes at a time from a row loop, unless the user sets
// OMP_SCHEDULE. The run time's own default hands out one row at a time, so
// that neighbouring rows go to different threads: a loop that reads the rows
// above and below each cell (groundwater sweeps, surface routing) then has
// each row fetched from memory by three cores, and with 8 threads the same
// work took about a third more processor time. Four rows keep most
// neighbours on one core while the chunks stay small enough to share out
// basins whose rows hold very different numbers of cells.
constexpr int kDefaultRowsPerChunk = 4;

// Threads that wait for work sleep instead of spinning: on a machine shared
// with other work (another model run, a compiler, a second user) spinning
// threads take the cores that the threads still working need, and a run with
// many threads becomes many times slower than one with a single thread. A
// user whose machine is the model's alone can ask for spinning with
// OMP_WAIT_POLICY=active; whatever the user sets is kept.
//
// The OpenMP run time reads its settings once, when the program is loaded,
// before main() runs. So when OMP_WAIT_POLICY is not set, this sets it to
// PASSIVE and starts the program anew with the same arguments; it returns
// only when the setting was already there (or the new start failed, in which
// case the run goes on with the run time's own default). Before that, when
// OMP_SCHEDULE is not set, row loops are set to take kDefaultRowsPerChunk
// rows at a time (dynamically shared out). `program` is the
// program started anew: the running one, unless a test gives another.
void startWithOpenMpDefaults(char** argv, const char* program = "/proc/self/exe");
