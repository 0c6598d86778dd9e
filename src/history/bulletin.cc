#include "history/bulletin.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "history/history_rules.h"
#include "history/retention.h"
#include "os/os.h"
#include "report/console.h"

namespace {

// The width of the name and size columns of a text bulletin.
constexpr size_t kNameWidth = 12;
constexpr size_t kSizeWidth = 10;

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// `text` for a web page: in UTF-8 (from code page 437), with & < > " and ' as references.
std::string Html(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (c < 32 || c >= 127) {
          out += Cp437ToUtf8(c);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out;
}

// The lines of one file in a text bulletin: name, size and date, then the description wrapped
// as a FILES.BBS entry is, from the column after the date on the first line and from the
// layout's column (after its prefix) on the others.
std::vector<std::string> TextLines(const HistoryEntry& e, const ListLayout& layout) {
  std::string head = Padded(e.name, kNameWidth) + " " +
                     RightAligned(std::to_string(e.size), kSizeWidth) + " " + LocalDate(e.time) +
                     " ";
  size_t first = layout.width > head.size() ? layout.width - head.size() : 0;
  size_t indent = layout.column - 1 + layout.prefix.size();
  size_t rest = layout.width > indent ? layout.width - indent : 1;
  std::vector<std::string> texts = WrapText(e.desc, first, rest, layout.max_lines);
  std::vector<std::string> lines;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i == 0) {
      lines.push_back(head + texts[0]);
    } else {
      lines.push_back(std::string(layout.column - 1, ' ') + layout.prefix + texts[i]);
    }
  }
  if (lines.empty()) lines.push_back(head);
  // No line ends in a blank (a description that gave no text leaves the head's).
  for (auto& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  return lines;
}

}  // namespace

ListLayout BulletinLayout(const Settings& settings) {
  ListLayout layout;
  if (!LayoutFromSettings(settings.list_layout, ListFormat::kFilesBbs, layout).empty()) {
    layout = ListLayout();
  }
  return layout;
}

bool IsHtmlBulletin(const std::string& path) {
  std::string folded = os::UpperCase(path);
  auto ends = [&](const std::string& tail) {
    return folded.size() >= tail.size() &&
           folded.compare(folded.size() - tail.size(), tail.size(), tail) == 0;
  };
  return ends(".HTM") || ends(".HTML");
}

std::string NewFilesBulletin(const HistoryIndex& index, const AreaTable& areas, int64_t days,
                             int64_t now, const ListLayout& layout, bool html) {
  const auto& entries = index.entries();
  int64_t since = now - days * kSecondsPerDay;
  // The first area of each list name, the one its files went to.
  std::unordered_map<std::string, size_t> by_name;
  for (size_t a = 0; a < areas.size(); ++a) by_name.emplace(os::UpperCase(areas[a].ListName()), a);
  // The latest entry of each name within the days, by area.
  std::map<size_t, std::map<std::string, size_t>> of_area;
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    if (e.time < since) continue;
    auto area = by_name.find(os::UpperCase(e.area));
    if (area == by_name.end()) continue;
    of_area[area->second][os::UpperCase(e.name)] = i;
  }
  std::string title = "Files placed in the last " + std::to_string(days) + " days";
  std::string as_of = "As of " + LocalDate(now, true);
  std::string text;
  if (html) {
    text = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" + title +
           "</title>\r\n</head>\r\n<body>\r\n<h1>" + title + "</h1>\r\n<p>" + as_of + "</p>\r\n";
  } else {
    text = title + "\r\n" + as_of + "\r\n";
  }
  bool any = false;
  for (const auto& area_files : of_area) {
    const AreaRecord& area = areas[area_files.first];
    std::vector<size_t> files;
    for (const auto& f : area_files.second) {
      // A file placed in this run is there: nothing after the placement removes one (KEEP never
      // kills a file of the run that placed it).
      if (index.PlacedInThisRun(f.second) || StillThere(entries[f.second], area.path)) {
        files.push_back(f.second);
      }
    }
    if (files.empty()) continue;
    any = true;
    std::sort(files.begin(), files.end(), [&](size_t a, size_t b) {
      return entries[a].time != entries[b].time ? entries[a].time > entries[b].time : a > b;
    });
    std::string heading = area.ListName();
    if (!area.title.empty() && area.title != area.tag) heading += ": " + area.title;
    if (html) {
      text += "<h2>" + Html(heading) +
              "</h2>\r\n<table>\r\n<tr><th>Name</th><th>Size</th><th>Date</th>"
              "<th>Description</th></tr>\r\n";
      for (size_t f : files) {
        const HistoryEntry& e = entries[f];
        text += "<tr><td>" + Html(e.name) + "</td><td>" + std::to_string(e.size) + "</td><td>" +
                LocalDate(e.time) + "</td><td>" + Html(e.desc) + "</td></tr>\r\n";
      }
      text += "</table>\r\n";
      continue;
    }
    text +=
        "\r\n" + heading + "\r\n" + std::string(std::min<size_t>(heading.size(), 79), '-') + "\r\n";
    for (size_t f : files) {
      for (const auto& line : TextLines(entries[f], layout)) text += line + "\r\n";
    }
  }
  std::string none = "No files were placed in these days.";
  if (html) {
    if (!any) text += "<p>" + none + "</p>\r\n";
    text += "</body>\r\n</html>\r\n";
  } else if (!any) {
    text += "\r\n" + none + "\r\n";
  }
  return text;
}
