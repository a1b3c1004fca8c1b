// Text files of procedures: the numbered files that FOPEN opens and FREAD,
// FWRITE, FRESET and FCLOSE use, kept per loaded application, and the
// buffered line reader and writer under them.
//
// A record (line) ends at CR LF, LF or CR, or at the end of the file; lines
// are written with CR LF. Descriptors are close-on-exec. A failed flush or
// close is reported, never dropped: the caller turns it into its file error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

enum : uint16_t {
  kTextFileRead = 1,
  kTextFileWrite = 2,
  kTextFileAppend = 3,
};

// The longest record a read takes; the rest of a longer line is the next record.
inline constexpr size_t kTextRecordMax = 65530;

// One open file with its own buffer and position.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // closes without reporting; Close() reports

  // Mode 1 reads an existing file from its start, 2 creates or empties it, 3
  // writes at the end of an existing file. False (nothing open) on failure or
  // a directory.
  bool Open(const std::string& path, uint16_t mode);
  bool IsOpen() const { return fd_ >= 0; }
  uint16_t mode() const { return mode_; }
  const std::string& path() const { return path_; }

  // Reading. False on a read error. `atEnd` is true when no record remains.
  bool AtEnd(bool& atEnd);
  // The next record without its line end, at most `max` characters; `cut` is
  // set when the line went on past them. At the end the record is empty.
  bool ReadRecord(std::string& record, size_t max = kTextRecordMax, bool* cut = nullptr);

  // Writing, buffered. False on a write error.
  bool Write(std::string_view text);
  bool Flush();

  // Read: back to the start. Write: emptied. Not for append.
  bool Rewind();
  // Flushes and closes; false when either failed (the file is closed anyway).
  bool Close();

 private:
  bool Fill();  // more input into the buffer; false on a read error
  bool SkipPendingLineFeed();

  int fd_ = -1;
  uint16_t mode_ = 0;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // reading: unread input is [begin_, end_)
  size_t end_ = 0;    // writing: pending output is [0, end_)
  bool eof_ = false;
  bool pendingLineFeed_ = false;  // the last record ended at CR: a LF after it belongs to it
  bool failed_ = false;           // a write failed: Close reports it
};

struct tTextFileNode {
  std::unique_ptr<TextFile> file;
  uint16_t mode = 0;
  uint16_t number = 0;
};

// The open files of one engine record (the back ends' slice holds it).
struct TextFileTable {
  std::vector<tTextFileNode> files;  // newest last
};

// Result codes of the operations.
enum : uint16_t {
  kTextFileDone = 0,
  kTextFileAtEnd = 1,  // reading only
  kTextFileOpenFailed = 2,
  kTextFileUnknown = 3,    // no open file has the number
  kTextFileWrongMode = 4,  // bad open mode, wrong direction, rewinding an append file
  kTextFileIoError = 5,    // testing for the end, rewinding or closing failed
};

// Lifecycle rows: init empties the list; reset and free close every file,
// writing a failed flush to the error log.
void InitTextFiles(tKqinstance& kq);
void CloseAllTextFiles(tKqinstance& kq);

TextFile* FindTextFile(tKqinstance& kq, uint16_t number);
// `name` as application text gives it; it goes through the path layer.
uint16_t OpenTextFile(tKqinstance& kq, std::string_view name, uint16_t mode, uint16_t& number);
// Direction 1 read or 2 write. With 0 or 1 `file` is the open file; 1 when a
// file opened for reading is at its end.
uint16_t CheckTextFile(tKqinstance& kq, uint16_t number, uint16_t direction, TextFile*& file);
uint16_t ResetTextFile(tKqinstance& kq, uint16_t number);
// 5 when the final flush or the close failed; the file is forgotten anyway.
uint16_t CloseTextFile(tKqinstance& kq, uint16_t number);

// A number as procedures store it (truncated toward zero); false when it
// cannot name a file.
bool TextFileNumber(double value, uint16_t& number);

}  // namespace kq::commands
