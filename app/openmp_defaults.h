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
// OMP_WAIT_POLICY=active, or set how long threads spin with GOMP_SPINCOUNT;
// whatever the user sets is kept.
//
// The OpenMP run time reads its settings once, when the program is loaded,
// before main() runs. So when neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT is
// set, this sets OMP_WAIT_POLICY to PASSIVE and starts the program anew with
// the same arguments. That needs the running executable (/proc/self/exe) to
// be the program itself: started through the dynamic loader
// ("ld-linux-x86-64.so.2 halvovcz run.ctl", as on a file system mounted
// noexec) it is the loader, which would take the first argument for the
// program, and under valgrind it is valgrind's tool, which cannot run on its
// own. There the run goes on with the run time's own waiting (under
// valgrind, set OMP_WAIT_POLICY yourself). The call returns when nothing is
// started anew (or the new start failed). Before that, when OMP_SCHEDULE is
// not set, row loops are set to take kDefaultRowsPerChunk rows at a time
// (dynamically shared out). `program` is the program started anew: the
// running one, unless a test gives another.
void startWithOpenMpDefaults(char** argv, const char* program = "/proc/self/exe");
