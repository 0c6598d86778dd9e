// Reads one TIC file into a TicRecord, looking its area up as soon as an Area line is read.
#ifndef KOBRIM_TIC_TIC_READER_H_
#define KOBRIM_TIC_TIC_READER_H_

#include <string>

#include "tic/tic_record.h"

struct TicRun;
class TextReader;

// Reads "<InboundDir>/<name>" into `record`. Marks the matched area used, sets the run's
// replacements_requested on a Replaces line, and reports an undefined area. False, with
// nothing read, when there is no such file; fatal when it cannot be opened or read.
bool ReadTic(TicRun& run, const std::string& name, TicRecord& record);
// The same on text already open; `name` is used in messages only.
void ReadTicText(TicRun& run, const std::string& name, TextReader& reader, TicRecord& record);

#endif  // KOBRIM_TIC_TIC_READER_H_
