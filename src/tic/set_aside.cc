#include "tic/set_aside.h"

#include "base/fatal.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/tic_run.h"

namespace {

// Numbers tried before giving up on free names: a directory with that many set-aside copies of
// one name needs the operator more than another copy.
constexpr unsigned kMaxNumber = 9999;

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of(std::string("/") + os::Separator());
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string NumberedName(const std::string& name, unsigned n) {
  if (n == 0) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool SetAside(TicRun& run, const std::string& tic_name, const std::string& file_path,
              const std::string& reason) {
  const std::string& dir = run.settings.bad_tic_dir;
  if (dir.empty()) return false;
  const std::string& inbound = run.settings.inbound_dir;
  std::string tic_path = os::JoinPath(inbound, tic_name);
  std::string why;
  auto cannot = [&](const std::string& what) {
    ErrorAlert(run, 440,
               "! Cannot set aside " + tic_name + " in " + dir + ": " + what + "; it stays in " +
                   inbound + " !");
    return false;
  };

  // The delivered file first, then the reason, then the TIC file: until the TIC file has gone,
  // everything can still be put back, and a TIC file never leaves without its file and reason.
  std::string file_name, file_moved_to;
  if (!file_path.empty()) {
    file_name = BaseName(file_path);
    for (unsigned n = 0;; ++n) {
      if (n > kMaxNumber) return cannot("no free name for " + file_name);
      std::string to = os::JoinPath(dir, NumberedName(file_name, n));
      os::Aside a = os::MoveAside(file_path, to, &why);
      if (a == os::Aside::kFailed) return cannot(why);
      if (a == os::Aside::kDone) {
        file_moved_to = to;
        break;
      }
    }
  }
  auto put_back = [&]() {
    std::string ignored;
    if (!file_moved_to.empty()) os::MoveAside(file_moved_to, file_path, &ignored);
  };
  std::string text = tic_name + ": " + reason;
  if (!file_moved_to.empty()) text += "; its file " + file_name + " is " + BaseName(file_moved_to);
  text += "\r\n";
  for (unsigned n = 0;; ++n) {
    if (n > kMaxNumber) {
      put_back();
      return cannot("no free name for " + tic_name);
    }
    std::string tic_to = os::JoinPath(dir, NumberedName(tic_name, n));
    std::string why_path = tic_to + ".why";
    if (os::FindEntry(tic_to).kind != os::Entry::kNone) continue;
    // As private as the TIC file it speaks for, which may hold a password.
    os::Aside a = os::WriteNewFile(why_path, text, &why, tic_path);
    if (a == os::Aside::kTaken) continue;
    if (a == os::Aside::kFailed) {
      put_back();
      return cannot(why);
    }
    a = os::MoveAside(tic_path, tic_to, &why);
    if (a == os::Aside::kDone) {
      Report(run, "! " + tic_name + " set aside in " + dir + " as " + BaseName(tic_to) +
                      (file_moved_to.empty() ? "" : ", its file as " + BaseName(file_moved_to)) +
                      ": " + reason);
      return true;
    }
    try {
      os::DeleteIfExists(why_path);
    } catch (const FatalError&) {
      // A reason file left without its TIC file says no more than the report below.
    }
    if (a == os::Aside::kFailed) {
      put_back();
      return cannot(why);
    }
  }
}
