// The configuration file: keywords on lines of their own, values on the lines after them.
#ifndef KOBRIM_CONFIG_CONFIG_READER_H_
#define KOBRIM_CONFIG_CONFIG_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "config/area_table.h"
#include "config/settings.h"

class TextReader;
struct Reporter;

// What a configuration file sets: the switches and the inbound directory, and the areas.
struct Configuration {
  Settings settings;
  AreaTable areas;
};

// What the reader has to say about the text it reads; the default says nothing.
class ConfigMessages {
 public:
  virtual ~ConfigMessages() = default;
  // A line taken otherwise than it looks, with the number of its line (counting from 1).
  virtual void Warning(size_t /*line_number*/, const std::string& /*text*/) {}
  // An area entry that is left out: a duplicate, a missing directory, one too many.
  virtual void AreaLeftOut(const std::string& /*message*/) {}
};

// The reader's messages as the run shows them: a warning names the file and the line,
// "! Warning: <configuration file> line <n>: <text>"; an area left out is an error alert with
// tone 440.
class ReportedConfigMessages : public ConfigMessages {
 public:
  ReportedConfigMessages(Reporter& reporter, const std::string& file_name)
      : reporter_(reporter), file_name_(file_name) {}
  void Warning(size_t line_number, const std::string& text) override;
  void AreaLeftOut(const std::string& message) override;

 private:
  Reporter& reporter_;
  std::string file_name_;
};

// Applies the configuration text of `reader` to `config`, line by line, with a warning for each
// line that is a keyword but for its letter case or trailing blanks, and for each area entry
// that is cut, left out or doubtful. Malformed area numbers are fatal (106, 201).
void ParseConfig(TextReader& reader, Configuration& config, ConfigMessages& messages);
// The configuration of `reader` on its own, silently.
Configuration ParseConfig(TextReader& reader);
// The areas that a reader needs, by the tag line (upper-cased) and number of an area entry.
using WantedAreas = std::function<bool(const std::string& tag_line, uint16_t number)>;
// The configuration of `reader`, silently, for a reader that needs only some of the areas: the
// directory of an area entry is looked at only when `wanted` takes it; the other entries are
// taken as if their directories existed, with their directories as written. True when the
// wanted areas are then exactly, and in the same order, those of the whole configuration; false
// when that depends on an entry not looked at (a duplicate tag of one, a full table): the
// caller reads the whole configuration instead. Without `keep_others`, the entries `wanted`
// rejects are not kept in the table at all (they still count for duplicate tags and the table's
// bound), for a reader that needs only the wanted areas.
bool ParseConfig(TextReader& reader, const WantedAreas& wanted, Configuration& config,
                 bool keep_others = true);

// The keywords of `s` that set the file list the bundled file-base utility keeps (FILELIST and
// the layout keywords read with it), as configuration text: what the utility is handed in its
// environment so that it need not read the whole configuration (see ReadListLayoutKeyword).
std::string ListFormText(const Settings& s);

// Reads the file `file_name` (found ignoring case) into `config`, with the reader's messages
// reported to `reporter` (ReportedConfigMessages). Ends the run with exit code 1 (RunEnd)
// when the file does not exist, and after the whole file is read when it holds no INBOUND.
// Warns when the inbound directory does not exist, and takes it as it exists (ignoring case)
// when it does. Under NOLOG closes and deletes the log once the file is read.
void ReadConfig(Reporter& reporter, const std::string& file_name, Configuration& config);

#endif  // KOBRIM_CONFIG_CONFIG_READER_H_
