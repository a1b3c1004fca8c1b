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
#include <utility>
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

// What stat says of a file: which file it is and when and how it last
// changed. Equal stamps are how a kept key index knows its file is unchanged.
struct TextFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;  // ctime: moves with every write and every utime, and cannot be set back
  bool operator==(const TextFileStamp&) const = default;
};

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
  // After Open failed: why, in a few words ("permission denied", "is a folder").
  const std::string& openFailure() const { return openFailure_; }
  bool IsOpen() const { return fd_ >= 0; }
  uint16_t mode() const { return mode_; }
  const std::string& path() const { return path_; }

  // Reading. False on a read error. `atEnd` is true when no record remains.
  bool AtEnd(bool& atEnd);
  // The next record without its line end, at most `max` bytes of the file;
  // `cut` is set when the line went on past them. At the end the record is
  // empty. A record whose bytes are well-formed UTF-8 is converted to engine
  // text, any other is Windows-1252 as it stands; a byte order mark at the
  // file's start is no part of the first record. False on a read error, and
  // on a UTF-8 character with no Windows-1252 form, which refused() names.
  bool ReadRecord(std::string& record, size_t max = kTextRecordMax, bool* cut = nullptr);
  // After ReadRecord failed: the character it refused, 0 for a read error.
  char32_t refused() const { return refused_; }

  // Reading: the file offset where the next record starts, and a jump to
  // one such offset (as RecordOffset gave it). False on a read error.
  bool RecordOffset(uint64_t& offset);
  bool Seek(uint64_t offset);
  // The open file's stamp now; false when fstat fails or the file is no
  // regular file (a pipe or a device has nothing to keep an index of).
  bool Stamp(TextFileStamp& stamp) const;
  // Which file this is, as it was opened.
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }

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
  bool ReadBytes(std::string& record, size_t max, bool* cut);

  int fd_ = -1;
  uint16_t mode_ = 0;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t bufferAt_ = 0;  // reading: the file offset of buffer_[0]
  size_t readSize_ = 0;    // reading: the most the next read asks for
  size_t begin_ = 0;       // reading: unread input is [begin_, end_)
  size_t end_ = 0;         // writing: pending output is [0, end_)
  bool eof_ = false;
  bool pendingLineFeed_ = false;  // the last record ended at CR: a LF after it belongs to it
  bool failed_ = false;           // a write failed: Close reports it
  char32_t refused_ = 0;          // reading: the character the last record was refused for
  std::string openFailure_;
};

struct tTextFileNode {
  std::unique_ptr<TextFile> file;
  uint16_t mode = 0;
  uint16_t number = 0;
};

// READLN's key index of one file: for one field and one kind of key, the
// offset of the first record holding each key, so that a look-up reads one
// record instead of scanning from the start. Text keys are kept as hashes
// (16 bytes a key whatever its length); the record at the offset is read and
// compared with the key before it is taken, so a collision or a change the
// stamp missed only costs a scan.
inline constexpr uint64_t kNoTextRecord = UINT64_MAX;
struct TextKeyIndex {
  TextFileStamp stamp;
  uint16_t field = 0;  // 1-based
  bool numeric = false;
  // Too many keys for the budget: the file is scanned, and the marker keeps
  // it from being read in full again until it changes.
  bool tooLarge = false;
  std::vector<std::pair<uint64_t, uint64_t>> keys;  // (key, offset), by key
  uint64_t shortAt = kNoTextRecord;  // the first record with fewer fields than `field`
  uint64_t lastUse = 0;
};

struct TextKeyIndexes {
  std::vector<TextKeyIndex> indexes;
  uint64_t uses = 0;
  // A file changed within this time of a look-up may change again without
  // its stamp showing it (timestamps are taken from a coarse clock and some
  // file systems keep seconds): its index is not built, the file is scanned.
  // Tests and the benchmark lower it to index the files they have just written.
  int64_t settleNs = 2'000'000'000;
};

// The open files of one engine record (the back ends' slice holds it).
struct TextFileTable {
  std::vector<tTextFileNode> files;  // newest last
  TextKeyIndexes keyIndexes;         // READLN's, by file
};

// Key indexes are kept within these bounds per engine record; the least
// recently used goes first.
inline constexpr size_t kTextKeyIndexMaxFiles = 8;
inline constexpr size_t kTextKeyIndexMaxKeys = 1 << 20;  // 16 MiB of (key, offset)

// The index of `field` and the key kind for a file with exactly this stamp,
// or nullptr. Indexes of the same file with another stamp are dropped.
TextKeyIndex* FindTextKeyIndex(tKqinstance& kq, const TextFileStamp& stamp, uint16_t field,
                               bool numeric);
// Keeps `index`, dropping the least recently used beyond the bounds.
TextKeyIndex& KeepTextKeyIndex(tKqinstance& kq, TextKeyIndex index);
// Whether a file with this stamp changed long enough ago for its stamp to
// show the next change; `nowNs` is the wall clock taken before the stamp.
bool TextFileSettled(tKqinstance& kq, const TextFileStamp& stamp, int64_t nowNs);
int64_t TextFileClockNs();
// The engine wrote to, emptied or closed a file: its indexes go.
void ForgetTextKeyIndexes(tKqinstance& kq, const TextFile& file);
void ForgetTextKeyIndex(tKqinstance& kq, const TextKeyIndex& index);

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
// writing a failed flush to the error log, and drop every key index.
void InitTextFiles(tKqinstance& kq);
void CloseAllTextFiles(tKqinstance& kq);

TextFile* FindTextFile(tKqinstance& kq, uint16_t number);
// `name` as application text gives it; it goes through the path layer.
// When the file cannot be opened, `why`, when given, says why.
uint16_t OpenTextFile(tKqinstance& kq, std::string_view name, uint16_t mode, uint16_t& number,
                      std::string* why = nullptr);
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
