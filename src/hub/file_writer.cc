/*
 * Creates queued files on one background thread, started by the first Write, while the caller goes
 * on. Paths and texts pass through queue_ under mutex_, and both the thread and Finish drain it
 * through WriteNext, which counts the files in hand in writing_. The first failure stays in
 * failure_ until Finish throws it in the caller's thread.
 */
#include "hub/file_writer.h"

#include <system_error>

#include "base/fatal.h"
#include "os/os.h"

FileWriter::~FileWriter() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void FileWriter::WriteNow(const std::string& path, const std::string& text) {
  std::string why;
  os::Aside done = os::CreateUnflushed(path, text, &why);
  if (done == os::Aside::kTaken) Fatal(os::kDiskWrite, "create", path, "the name is taken");
  if (done != os::Aside::kDone) Fatal(os::kDiskWrite, "create", path, why);
}

void FileWriter::Write(std::string path, std::string text) {
  if (!thread_.joinable() && !no_thread_) {
    try {
      thread_ = std::thread(&FileWriter::Run, this);
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
  }
  if (no_thread_) {
    WriteNow(path, text);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.emplace_back(std::move(path), std::move(text));
  }
  queued_.notify_one();
}

void FileWriter::Finish() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!queue_.empty()) WriteNext(hold);
  // An empty queue is not enough: the thread may still be writing a file it took off, which
  // writing_ counts.
  idle_.wait(hold, [this] { return queue_.empty() && writing_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    queued_.wait(hold, [this] { return !queue_.empty() || ending_; });
    // Tested instead of ending_, so that the thread ends only once the queue is drained.
    if (queue_.empty()) return;
    WriteNext(hold);
  }
}

void FileWriter::WriteNext(std::unique_lock<std::mutex>& hold) {
  std::pair<std::string, std::string> next = std::move(queue_.front());
  queue_.pop_front();
  ++writing_;
  hold.unlock();
  std::exception_ptr failed;
  try {
    WriteNow(next.first, next.second);
  } catch (const FatalError&) {
    // Kept, as an exception that left Run would terminate the program.
    failed = std::current_exception();
  }
  hold.lock();
  --writing_;
  if (failed) {
    // What follows a failure is not written: the caller ends the run at Finish.
    if (!failure_) failure_ = failed;
    queue_.clear();
  }
  if (queue_.empty() && writing_ == 0) idle_.notify_all();
}
