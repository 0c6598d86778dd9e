// Which list files in the working directory KoBrim wrote. Where the inbound directory is the
// working directory, other systems' files arrive beside the list files, and a delivered file
// named like one must never be handed to the file-base utility as a list. There every list file
// KoBrim writes has a second name in the private directory ".kobrim-lists" (a hard link, made
// and put on the disk before the list file's own name appears): a list file is KoBrim's exactly
// when it is the same file as that second name. The second name also keeps the file's identity
// from being reused while it stands, and is removed once the utility has taken the list. Where
// the inbound is elsewhere nothing else writes there, and every list file is KoBrim's.
#ifndef KOBRIM_TIC_LIST_OWNER_H_
#define KOBRIM_TIC_LIST_OWNER_H_

#include <string>

struct ListProof;
struct TicRun;

// The private directory of the second names.
constexpr const char kListHardLinkDir[] = ".kobrim-lists";

// Before a file is placed for the list file `list`: true when the list file is KoBrim's and may
// be appended to (made, with its second name, when missing). False, reported once per run,
// when a file of that name that KoBrim did not write stands there; the TIC file then waits.
// Fatal when the working directory cannot hold the second names.
bool PrepareListFile(TicRun& run, ListProof& proof, const std::string& list);
// True when the existing list file `list` may be handed to the file-base utility; a file of
// that name that KoBrim did not write is reported once per run and left alone.
bool ListFileIsOurs(TicRun& run, ListProof& proof, const std::string& list);
// After the utility ran on `list`, or when there is no list file of that name: the second name
// goes once the list file is gone, and follows the list the utility left when it rewrote it.
void AfterImport(TicRun& run, ListProof& proof, const std::string& list);

#endif  // KOBRIM_TIC_LIST_OWNER_H_
