// The run-wide switches and the inbound directory, as the configuration sets them.
#ifndef KOBRIM_CONFIG_SETTINGS_H_
#define KOBRIM_CONFIG_SETTINGS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/link.h"

// A HOOK entry: a program run for each delivered file of matching areas and names.
struct HookEntry {
  bool before = false;    // BEFORE: before the file is placed; else AFTER it is placed
  std::string area_tag;   // upper case; "*" or a wildcard as in AREA
  std::string file_mask;  // DOS wildcards, compared ignoring case
  std::string command;    // the command line as configured, macros unexpanded
  size_t line = 0;        // the line of the configuration file that began the entry
};

// How long a hook may run (HOOKTIMEOUT) unless configured, in seconds.
constexpr int kDefaultHookTimeout = 120;

struct Settings {
  std::string inbound_dir;
  bool inbound_set = false;  // an INBOUND keyword was read
  size_t inbound_line = 0;   // the line of the configuration file that gave inbound_dir
  bool kill_tic = false;
  bool replace_all = false;
  bool copy_only = false;
  bool uploader_by_area = false;
  bool use_diz = false;
  bool rename_to_arc_type = false;
  bool log_enabled = true;
  // The value of FILELIST: which file list the bundled file-base utility keeps in each area
  // directory (KoBrim itself does nothing with it).
  std::string file_list;
  // How the bundled file-base utility lays out the entries of the file list (FILELISTWIDTH,
  // FILELISTCOLUMN, FILELISTPREFIX, FILELISTLINES, FILELISTCOUNTER, FILELISTMULTILINE,
  // FILELISTFOR, FILELISTMARKER): the value lines as they stand, for the utility to check;
  // KoBrim itself does nothing with them.
  struct ListLayoutValues {
    std::optional<std::string> width;
    std::optional<std::string> column;
    std::optional<std::string> prefix;
    std::optional<std::string> lines;
    bool counter = false;
    bool multi_line = false;
    // FILELISTFOR: the reader whose preset the values above refine.
    std::optional<std::string> for_reader;
    // FILELISTMARKER: every DESCRIPT.ION entry in the multi-line form.
    bool marker = false;
  } list_layout;
  // USELDESC: a TIC file's LDesc lines go into the list line when no description came from
  // the archive.
  bool use_ldesc = false;
  // LINK entries: when there is at least one, only TIC files from these systems, with their
  // passwords, are taken.
  std::vector<Link> links;
  // QUIETIDLE: a run that finds no TIC file shows "! No TIC files found" on the console only,
  // so that runs started every few minutes do not fill the log with it.
  bool quiet_idle = false;
  // BADTIC: where TIC files that can never be processed are set aside with their files ("":
  // they wait in the inbound directory).
  std::string bad_tic_dir;
  size_t bad_tic_line = 0;  // the line of the configuration file that gave bad_tic_dir
  // HOOK entries, in configuration order, and HOOKTIMEOUT.
  std::vector<HookEntry> hooks;
  int hook_timeout = kDefaultHookTimeout;
  // REPORT: the file that an account of every run is written to ("": none).
  std::string report_file;
  // DUPES, KEEP, NEWFILES and NEWFILESDAYS: the value lines as they stand, each with the line of
  // the configuration file that gave it, for the history (history/history_rules.h) to check.
  struct HistoryValues {
    struct Value {
      std::string text;
      size_t line = 0;
    };
    std::optional<Value> dupes;  // days
    struct Keep {
      Value area;   // an area tag, wildcards as in AREA
      Value mask;   // a DOS file mask
      Value limit;  // a count ("5") or an age in days ("30d")
    };
    std::vector<Keep> keep;
    std::optional<Value> new_files;       // the bulletin's file
    std::optional<Value> new_files_days;  // days
  } history;
  // The file-echo node's keywords (ADDRESS, OUTBOUND, DOWNLINK, PASSTHROUGH): their value lines
  // as they stand, each with its line number, for the hub to read and check (src/hub/).
  struct HubValues {
    struct Value {
      std::string text;
      size_t line = 0;
    };
    struct Downlink {
      Value tag;
      Value address;  // the address, optionally followed by a flavour word
    };
    std::vector<Value> addresses;  // the first is the main address
    std::optional<Value> outbound;
    std::vector<Downlink> downlinks;
    std::vector<Value> pass_through;
  } hub;
};

#endif  // KOBRIM_CONFIG_SETTINGS_H_
