// The configuration file: keywords on lines of their own, values on the lines after them.
#ifndef KOBRIM_CONFIG_CONFIG_READER_H_
#define KOBRIM_CONFIG_CONFIG_READER_H_

struct RunState;
class TextReader;

// Reads the file named by the run's config_file_name (found ignoring case) into its settings
// and area table. Ends the run with exit code 1 (RunEnd) when the file does not exist, and after
// the whole file is read when it holds no INBOUND; malformed area numbers are fatal (106, 201).
// Warns when the inbound directory does not exist, and takes it as it exists (ignoring case)
// when it does. Under NOLOG closes and deletes the log once the file is read.
void ReadConfig(RunState& run);
// Applies the configuration text of `reader` to the run (everything ReadConfig does between
// opening and closing the file), with a warning for each line that is a keyword but for its
// letter case or trailing blanks, and for each area entry that is cut, left out or doubtful.
void ReadConfigText(RunState& run, TextReader& reader);

#endif  // KOBRIM_CONFIG_CONFIG_READER_H_
