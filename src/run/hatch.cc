/*
 * Turns a hatch command line into a copied file plus a TIC file in the hatch directory, then
 * points the run at that directory. ParseHatch works on the arguments alone and hands problems
 * back as text, while PrepareHatch needs the run's areas and hub settings filled in and ends the
 * run on a problem. The request is checked before any directory is created. The copy comes before
 * the TIC file, because the TIC text takes its size and CRC from the finished copy.
 */
#include "run/hatch.h"

#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/plain_name.h"
#include "base/text_reader.h"
#include "hub/hub_config.h"
#include "os/os.h"
#include "report/report.h"
#include "run/run_state.h"
#include "tic/file_crc32.h"
#include "tic/transfer.h"

namespace {

constexpr size_t kLdescLines = 25;
constexpr size_t kLdescLength = 80;

// Does not return, so the code after a check that calls it may rely on the checked condition.
[[noreturn]] void Refuse(RunState& run, const std::string& message) {
  ErrorAlert(run, 440, "! Cannot hatch: " + message + " !");
  throw RunEnd{1};
}

std::string BaseName(const std::string& path) {
  // Where "/" is the separator, a backslash or colon stays part of the name; elsewhere all three
  // end the directory part, so "C:list.zip" gives "list.zip".
  size_t sep = path.find_last_of(os::Separator() == '/' ? "/" : "/\\:");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// An empty path means no LDesc lines, and lines past the 25th are left unread without a message.
std::vector<std::string> LdescLines(RunState& run, const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  os::File f = os::File::OpenThroughSymlink(path, os::File::Mode::kRead);
  if (!f.is_open()) Refuse(run, "there is no file " + path + " for the LDesc lines");
  TextReader reader(f);
  // Every line counts here, blank ones too: they are the long description as written.
  while (lines.size() < kLdescLines && !reader.AtEnd()) {
    lines.push_back(reader.ReadLine(kLdescLength));
  }
  f.Close();
  return lines;
}

}  // namespace

bool AsksForHatch(int argc, char** argv) {
  return argc > 1 && std::string_view(argv[1]) == "--hatch";
}

std::optional<HatchRequest> ParseHatch(int argc, char** argv, std::string& problem) {
  HatchRequest r;
  r.config = "KoBrim.cfg";
  std::vector<std::string> words;
  // Starts behind argv[1], which AsksForHatch has tested and which is not checked again here.
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Options may stand anywhere among the words, and a repeated one overwrites the earlier value.
    // Any other argument counts as a word, even one that begins with dashes.
    std::string* option = arg == "--replaces" ? &r.replaces
                          : arg == "--ldesc"  ? &r.ldesc_file
                          : arg == "--config" ? &r.config
                                              : nullptr;
    if (option == nullptr) {
      words.emplace_back(arg);
      continue;
    }
    // Only a missing value is caught: in "--ldesc --config x" the file name becomes "--config" and
    // x is a plain word.
    if (i + 1 >= argc) {
      problem = std::string(arg) + " needs a value";
      return std::nullopt;
    }
    *option = argv[++i];
  }
  if (words.size() < 3) {
    problem = "--hatch needs a file, an area tag and a description";
    return std::nullopt;
  }
  r.file = words[0];
  r.area = os::UpperCase(words[1]);
  // Joins the third and later words with single blanks, so an unquoted description works: New,
  // node, list give "New node list".
  for (size_t i = 2; i < words.size(); ++i) r.desc += (i > 2 ? " " : "") + words[i];
  return r;
}

void PrepareHatch(RunState& run, const HatchRequest& request) {
  size_t position;
  if (!FindAreaByTag(run.areas, request.area, position)) {
    Refuse(run, "area " + request.area + " is not configured");
  }
  std::string name = BaseName(request.file);
  std::string problem = NameProblem(name);
  if (!problem.empty()) Refuse(run, "the name " + name + " " + problem);
  if (!request.replaces.empty() && !IsPlainName(request.replaces, true)) {
    Refuse(run,
           "the Replaces name " + request.replaces + " " + NameProblem(request.replaces, true));
  }
  std::vector<std::string> ldesc = LdescLines(run, request.ldesc_file);
  // Opened only to find out early whether the file can be read; it is opened again for the copy,
  // and checked again, since it may have gone by then.
  os::File source = os::File::OpenThroughSymlink(request.file, os::File::Mode::kRead);
  if (!source.is_open()) Refuse(run, "there is no file " + request.file);
  source.Close();

  // The file and its TIC file wait in the hatch directory until the TIC pass has placed it: a
  // hatch that ends early is finished by the next one.
  std::string hub_dir = run.hub.dir;
  std::string dir = os::JoinPath(hub_dir, "hatch");
  for (const std::string& d : {hub_dir, dir}) {
    if (!os::EnsurePrivateDirectory(d)) {
      Fatal(os::kAccessDenied, "create", d, "not a private directory of this user");
    }
  }
  std::string copy = os::JoinPath(dir, name);
  // A waiting copy must keep the contents that its own TIC file describes, so a second hatch of
  // the same name is refused.
  if (os::Exists(copy, os::Attr::kFile)) {
    Refuse(run, "a hatch of " + name + " is still waiting in " + dir);
  }
  os::File original = os::File::OpenThroughSymlink(request.file, os::File::Mode::kRead);
  if (!original.is_open()) Refuse(run, "there is no file " + request.file);
  PlaceOptions options;
  options.keep_source = true;  // the original stays where it is
  if (PlaceFile(original, copy, options) != Placement::kCopied) {
    Refuse(run, "it cannot be copied into " + dir);
  }
  original.Close();
  os::File placed = os::File::OpenExact(copy, os::File::Mode::kRead);
  // Taken from the copy, so the TIC file describes the bytes that the run will place even if the
  // original changes meanwhile.
  uint32_t crc = FileCrc32(placed);
  int64_t size = placed.OpenedSize();
  placed.Close();

  std::string text = "Area " + request.area + "\r\n";
  // Without an address of its own the system writes neither Origin nor From; with several, the
  // first one serves for both.
  if (!run.hub.addresses.empty()) {
    std::string us = AddressText(run.hub.addresses.front());
    text += "Origin " + us + "\r\nFrom " + us + "\r\n";
  }
  char crc_text[16];
  // Padded to eight digits: 0x1A2B is written as "00001A2B".
  std::snprintf(crc_text, sizeof crc_text, "%08X", static_cast<unsigned>(crc));
  text += "File " + name + "\r\nSize " + std::to_string(size) + "\r\nCrc " + crc_text +
          "\r\nDesc " + request.desc + "\r\n";
  for (const auto& l : ldesc) text += "LDesc " + l + "\r\n";
  if (!request.replaces.empty()) text += "Replaces " + request.replaces + "\r\n";
  // Tries HATCH000.TIC, HATCH001.TIC and so on in hexadecimal until one can be written as a new
  // file. Results other than kDone and kFailed move on to the next number, up to HATCHFFF.TIC,
  // after which the run ends.
  for (unsigned n = 0;; ++n) {
    char tic[16];
    std::snprintf(tic, sizeof tic, "HATCH%03X.TIC", n);
    std::string why;
    os::Aside written = os::WriteNewFile(os::JoinPath(dir, tic), text, &why);
    if (written == os::Aside::kDone) break;
    if (written == os::Aside::kFailed || n == 0xfff) {
      Fatal(os::kDiskWrite, "write", os::JoinPath(dir, tic), why);
    }
  }
  Report(run, "+ Hatch " + name + " into " + request.area);
  // The run goes on with the hatch directory as its inbound, whose TIC files are this
  // system's: taken from no link, deleted once placed, never set aside.
  run.settings.inbound_dir = dir;
  run.settings.kill_tic = true;
  run.settings.copy_only = false;
  run.settings.bad_tic_dir.clear();
  run.trusted_inbound = true;
}
