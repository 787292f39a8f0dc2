// Writing what quixrender made: a file appears whole or not at all (a new
// file unnamed until it is whole, a file replaced through a temporary file
// beside it, renamed into place), and every failure, standard output's
// included, is a DOS error number. A signal that ends the process removes
// the temporary files first.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// An output written as it is made. Nothing is created until the first byte
// (or Commit); a device or a FIFO is written through; a new file is made
// unnamed and linked in by Commit; anything else goes to a temporary file
// renamed over the path by Commit. Without Commit nothing is left.
class OutputFile {
 public:
  // `newFolder`: the path's folder was made by this run, so the name is
  // taken to be free and not looked up first (a look that waits while other
  // threads add names to the folder); a file found there all the same when
  // the new one is named is replaced by it.
  explicit OutputFile(std::string path, bool newFolder = false);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered. After the first failure the rest is dropped; Commit reports it.
  void Write(std::string_view bytes);
  // 0, or the DOS number of the first failure (the file is then not there).
  int Commit();
  void Abandon();
  const std::string& Path() const { return path_; }
  bool Failed() const { return error_ != 0; }

 private:
  void Open();
  void OpenTemporary();
  bool OpenUnnamed();
  int Name();
  void Flush();

  std::string path_, temp_, target_;
  std::string buffer_;
  int fd_ = -1;
  int error_ = 0;  // errno
  int slot_ = -1;  // in the table of temporary files a signal removes
  bool opened_ = false, direct_ = false, done_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, named by Commit
  bool newFolder_ = false;
};

// 0, or the DOS number of the failure.
int WriteOutputFile(const std::string& path, std::string_view bytes, bool newFolder = false);
int WriteToDescriptor(int fd, std::string_view bytes);

// From the first temporary file with a name (or progress line) on, every
// signal that would end the process first removes the temporary files still
// open (and wipes the line), then ends it as the signal would have (status
// 128+n in a shell); signals ignored then stay ignored. SIGXFSZ is ignored at
// once: a write past the file size limit then fails as a full disk would.
void RemoveTemporariesOnSignals();
// While set, the handler also wipes the line on this descriptor (a progress
// bar), so the shell's prompt starts clean; -1 for none.
void WipeLineOnSignal(int fd);

}  // namespace qv
