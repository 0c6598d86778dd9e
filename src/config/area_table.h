// The file areas KoBrim serves, in configuration order, and how a tag finds its area.
#ifndef KOBRIM_CONFIG_AREA_TABLE_H_
#define KOBRIM_CONFIG_AREA_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Console;

constexpr size_t kTagLength = 10;
constexpr size_t kTitleLength = 35;
constexpr size_t kMaxAreas = 255;

struct AreaRecord {
  std::string tag;   // at most 10 characters, upper case; may hold "$" and "*"
  std::string path;  // the area's directory as configured
  uint16_t number = 0;
  bool used = false;  // a TIC file of this run named the area
  std::string title;  // the tag line, or the ULNAME value

  // A record made from an upper-cased tag line: tag its first 10 characters, title its first 35.
  static AreaRecord FromTagLine(std::string_view tag_line);
  // The name of the area's list file in the working directory, which is also the tag handed to
  // the file-base utility: the tag with its first wildcard written as "$". The same before and
  // after a lookup has stored the tag in that form, so known from the configuration alone.
  std::string ListName() const;
};

using AreaTable = std::vector<AreaRecord>;

// Finds the first "$" or "*" in `tag`, turns it into "$" and gives the number of characters
// before it in `prefix_length`. False (and `tag` unchanged) when there is none.
bool FindWildcard(std::string& tag, size_t& prefix_length);
// True when `area` matches the searched tag: exactly, or by the prefix before its first wildcard.
bool TagMatches(const AreaRecord& area, std::string_view searched);
// The position of the first area matching `searched`, storing the first wildcard of every
// visited tag back as "$". False when none matches.
bool FindAreaByTag(AreaTable& areas, std::string_view searched, size_t& position);
// The path and number of the first matching area, or "Did not change" and 30000.
void AreaPathAndNumber(const AreaTable& areas, std::string_view searched, std::string& path,
                       uint16_t& number);
// Lists the areas on the console.
void ShowAreas(const AreaTable& areas, Console& console);

#endif  // KOBRIM_CONFIG_AREA_TABLE_H_
