// New files written on a thread of their own while the caller goes on with its work: the TIC
// files sent on to downlinks are many small files in KoBrim's own directory, and creating them
// costs about as much as placing the files they announce.
#ifndef KOBRIM_HUB_FILE_WRITER_H_
#define KOBRIM_HUB_FILE_WRITER_H_

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  // Writes what is still queued, then ends the thread.
  ~FileWriter();

  // Queues the new file `path` with `text` (os::CreateUnflushed: not yet on the disk). Where no
  // thread can be started it is written at once.
  void Write(std::string path, std::string text);
  // Returns once every file queued so far is written, writing what is still queued here too,
  // beside the thread. Throws the FatalError of the first that could not be written (the files
  // queued after it are not written then), and so at every later call: a batch with a TIC file
  // missing is never sealed.
  void Finish();

 private:
  void Run();
  // Takes the next file off the queue and writes it, the mutex let go meanwhile (`hold` holds it
  // before and after). A failure is kept for Finish, and what is queued is dropped.
  void WriteNext(std::unique_lock<std::mutex>& hold);
  // Writes one file; FatalError when it cannot be done.
  static void WriteNow(const std::string& path, const std::string& text);

  std::mutex mutex_;
  std::condition_variable queued_;  // a file queued, or the end
  std::condition_variable idle_;    // the queue is empty and nothing is being written
  std::deque<std::pair<std::string, std::string>> queue_;
  int writing_ = 0;  // files taken off the queue and not yet written
  bool ending_ = false;
  bool no_thread_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

#endif  // KOBRIM_HUB_FILE_WRITER_H_
