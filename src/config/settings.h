// The run-wide switches and the inbound directory, as the configuration sets them.
#ifndef KOBRIM_CONFIG_SETTINGS_H_
#define KOBRIM_CONFIG_SETTINGS_H_

#include <cstddef>
#include <string>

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
};

#endif  // KOBRIM_CONFIG_SETTINGS_H_
