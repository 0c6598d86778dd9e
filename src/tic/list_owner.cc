#include "tic/list_owner.h"

#include "base/fatal.h"
#include "os/os.h"
#include "report/report.h"
#include "tic/tic_pass_state.h"
#include "tic/tic_run.h"

namespace {

// Whether list files must be shown to be KoBrim's: told once per run.
bool NeedProof(const TicRun& run, ListProof& proof) {
  if (proof.needed < 0) proof.needed = os::SameDirectory(run.settings.inbound_dir, ".") ? 1 : 0;
  return proof.needed == 1;
}

std::string SecondName(const std::string& list) { return os::JoinPath(kListHardLinkDir, list); }

void TellForeign(TicRun& run, ListProof& proof, const std::string& list, const std::string& what) {
  if (!proof.foreign_told.insert(list).second) return;
  Report(run, "? " + list + " in the working directory was not written by KoBrim as a list file: " +
                  what + " ?");
}

[[noreturn]] void CannotHardLink(TicRun& run, const std::string& path) {
  ErrorAlert(run, 440,
             "! The working directory is the INBOUND directory, and its file system cannot link "
             "the list files into " +
                 std::string(kListHardLinkDir) +
                 ": KoBrim cannot tell its list files from delivered files there !");
  Fatal(os::kAccessDenied, "link", path);
}

void MakeHardLinkDir(TicRun& run) {
  if (!os::EnsurePrivateDirectory(kListHardLinkDir)) {
    ErrorAlert(run, 440,
               "! " + std::string(kListHardLinkDir) +
                   " in the working directory is not a private directory of KoBrim's !");
    Fatal(os::kAccessDenied, "create", kListHardLinkDir);
  }
}

}  // namespace

bool PrepareListFile(TicRun& run, ListProof& proof, const std::string& list) {
  if (!NeedProof(run, proof) || proof.ready.count(list) != 0) return true;
  MakeHardLinkDir(run);
  std::string second = SecondName(list);
  if (os::ExistsExactly(list)) {
    if (!os::SameFile(list, second)) {
      TellForeign(run, proof, list, "its area's TIC files wait until it is removed");
      return false;
    }
  } else {
    // A second name without its list file: the utility took the list, or the list was never
    // hard-linked (it was empty then). Either way nothing of it is waiting.
    os::DeleteIfExists(second);
    os::File made = os::File::OpenExact(second, os::File::Mode::kCreate);
    made.Close();
    // The second name is on the disk before the list file's own name can be.
    os::SyncDirectoryEntries(kListHardLinkDir);
    switch (os::HardLinkFile(second, list)) {
      case os::HardLinked::kLinked:
        break;
      case os::HardLinked::kExists:
        os::DeleteIfExists(second);
        TellForeign(run, proof, list, "its area's TIC files wait until it is removed");
        return false;
      case os::HardLinked::kUnsupported:
        os::DeleteIfExists(second);
        CannotHardLink(run, list);
    }
  }
  proof.ready.insert(list);
  return true;
}

bool ListFileIsOurs(TicRun& run, ListProof& proof, const std::string& list) {
  if (!NeedProof(run, proof)) return true;
  if (os::SameFile(list, SecondName(list))) return true;
  TellForeign(run, proof, list, "it is not imported");
  return false;
}

void AfterImport(TicRun& run, ListProof& proof, const std::string& list) {
  if (!NeedProof(run, proof)) return;
  std::string second = SecondName(list);
  if (!os::ExistsExactly(list)) {
    os::DeleteIfExists(second);
    return;
  }
  if (os::SameFile(list, second)) return;
  // The utility wrote the lines it could not take back as a new file: that is still the list
  // KoBrim handed it, and the next run hands it on again.
  os::DeleteIfExists(second);
  if (os::HardLinkFile(list, second) == os::HardLinked::kLinked)
    os::SyncDirectoryEntries(kListHardLinkDir);
}
