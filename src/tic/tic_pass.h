// The TIC pass: scan the inbound directory, process each TIC file, then the closing passes.
#ifndef KOBRIM_TIC_TIC_PASS_H_
#define KOBRIM_TIC_TIC_PASS_H_

struct TicRun;

// Queues the names of the inbound directory's TIC files, numbering them on the console.
void ScanInbound(TicRun& run);
// The whole pass: scan, ProcessTic for each, replacement pass when asked for, import pass.
void RunTicPass(TicRun& run);

#endif  // KOBRIM_TIC_TIC_PASS_H_
