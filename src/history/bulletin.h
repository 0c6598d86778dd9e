// NEWFILES: the bulletin of the files placed in the last days, written anew after every run that
// placed files, for a BBS to show as a text bulletin (or as a web page).
#ifndef KOBRIM_HISTORY_BULLETIN_H_
#define KOBRIM_HISTORY_BULLETIN_H_

#include <cstdint>
#include <string>

#include "config/area_table.h"
#include "filebase/file_list.h"
#include "history/history_index.h"

// The layout of FILES.BBS entries that the configuration sets (FILELISTWIDTH and the others),
// which the bulletin wraps descriptions by; the defaults where a value is not usable.
ListLayout BulletinLayout(const Settings& settings);

// True when the bulletin `path` is to be a web page: its name ends in ".htm" or ".html" (any
// letter case).
bool IsHtmlBulletin(const std::string& path);

// The bulletin of the files that `index` records as placed within the last `days` days before
// `now` and that are still there (StillThere; a file placed in this run, as
// index.PlacedInThisRun says, is): grouped by area in table order, newest first in each, a file's
// name, size and date with its description wrapped as `layout` wraps a FILES.BBS entry. CR LF
// lines, every byte of a description as it is (code page 437 stays code page 437). With `html`, a
// web page of the same in UTF-8, every text escaped.
std::string NewFilesBulletin(const HistoryIndex& index, const AreaTable& areas, int64_t days,
                             int64_t now, const ListLayout& layout, bool html);

#endif  // KOBRIM_HISTORY_BULLETIN_H_
