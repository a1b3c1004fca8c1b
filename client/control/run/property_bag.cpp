/*
 * Keeps named properties in memory or in a text file, and reads truth values out of their text.
 * Load takes the whole file through ReadRegularFile and cuts it into lines_; Read, ReadAsWritten
 * and Write then work on those lines alone, and Sync joins them again and saves the result. A
 * change therefore reaches the disk only when Sync is called. Lines that Write leaves alone keep
 * their text, so remarks, headers and blank lines survive a round trip.
 */
#include "client/control/run/property_bag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "client/control/base/sav_file.h"
#include "client/widgets/qt_text.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"

namespace bremox::control {

using bremox::widgets::FromQString;

namespace {

// The result is a view into the caller's text and must not outlive it. A carriage return is
// dropped at the end only: " \tA b \r" gives "A b".
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The file's bytes, or false with `error` set. The type is checked on the
// name first, so that opening never waits for a writer of a pipe or touches
// a device; the opened file is checked again in case it was swapped.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "it is a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "it is not a regular file";
    return false;
  }
  // The name may have been swapped since the check above: O_NONBLOCK keeps a pipe from stalling
  // the open, O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of started programs.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::string("the file cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  // From here on a failure clears `ok` instead of returning, so the descriptor is closed on each
  // path.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) error = "it is not a regular file";
  const std::string tooLarge = "it is larger than " + std::to_string(maxBytes) + " bytes";
  // A file of exactly maxBytes still passes; the same limit is applied again to the bytes that
  // really arrive.
  if (ok && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    error = tooLarge;
    ok = false;
  }
  out.clear();
  char buffer[4096];
  while (ok) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before it read anything, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("the file cannot be read (") + std::strerror(errno) + ")";
      ok = false;
    } else if (n == 0) {
      break;
    } else if (out.size() + static_cast<size_t>(n) > maxBytes) {
      error = tooLarge;  // it grew while being read
      ok = false;
    } else {
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // A failed read hands over nothing, not even the part that was read.
  if (!ok) out.clear();
  return ok;
}

}  // namespace

// The whole text must match a word: " yes " is true, while "10" and an empty text give no value,
// which a caller can tell from a plain no.
std::optional<bool> PropertyTruth(std::string_view text) {
  text = Trimmed(text);
  for (const char* word : {"TRUE", "YES", "1", "-1"})
    if (kq::platform::EqualsNoCase(text, word)) return true;
  for (const char* word : {"FALSE", "NO", "0"})
    if (kq::platform::EqualsNoCase(text, word)) return false;
  return std::nullopt;
}

// The map sorts its keys with regard to letter case, so a lookup by find would miss "mode" stored
// as "Mode"; hence the walk. On a miss `value` stays as it was.
bool MapPropertyBag::Read(const std::string& key, std::string& value) {
  for (const auto& [k, v] : values_) {
    if (kq::platform::EqualsNoCase(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

// An existing key keeps its first spelling: writing "Mode" and then "MODE" changes the value under
// "Mode" and adds nothing to order_, so order_ names each entry of values_ once.
void MapPropertyBag::Write(const std::string& key, const std::string& value) {
  for (auto& [k, v] : values_) {
    if (kq::platform::EqualsNoCase(k, key)) {
      v = value;
      return;
    }
  }
  values_[key] = value;
  order_.push_back(key);
}

IniPropertyBag::IniPropertyBag(std::string fileName) : fileName_(std::move(fileName)) {}

bool IniPropertyBag::Load(std::string& error) {
  lines_.clear();
  std::string bytes;
  if (!ReadRegularFile(fileName_, kMaxFileSize, bytes, error)) return false;
  std::string_view text = bytes;
  // The byte order mark would otherwise become part of the first line. Sync does not write it
  // back.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool utf8 = true;
  // Converted for the verdict alone: the encoding is decided once for the whole file, not line by
  // line.
  kq::platform::Utf8ToUtf16(text, &utf8);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without a line break is still taken, and a break at the very end adds no extra
    // empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    Line line{std::string(raw), {}, {}, {}};
    std::string_view content = Trimmed(raw);
    size_t equals = content.find('=');
    // Only the first "=" divides: "a = b=c" gives key "a" and value "b=c". A line such as "=x" is
    // not skipped here, but its key is empty, so the lookups pass over it.
    bool skipped = content.empty() || content.front() == ';' || content.front() == '#' ||
                   content.front() == '[' || equals == std::string_view::npos;
    if (!skipped) {
      std::string_view key = Trimmed(content.substr(0, equals));
      std::string_view value = Trimmed(content.substr(equals + 1));
      line.key = utf8 ? kq::platform::Utf8ToCp1252(key) : std::string(key);
      line.value = utf8 ? kq::platform::Utf8ToCp1252(value) : std::string(value);
      line.utf8 = utf8 ? std::string(value) : kq::platform::Cp1252ToUtf8(value);
    }
    lines_.push_back(std::move(line));
  }
  return true;
}

// Searched from the end, so that of two lines with the same key the later one answers, as it does
// in ReadAsWritten and Write.
bool IniPropertyBag::Read(const std::string& key, std::string& value) {
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (!line->key.empty() && kq::platform::EqualsNoCase(line->key, key)) {
      value = line->value;
      return true;
    }
  }
  return false;
}

bool IniPropertyBag::ReadAsWritten(const std::string& key, std::string& utf8) {
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (!line->key.empty() && kq::platform::EqualsNoCase(line->key, key)) {
      utf8 = line->utf8;
      return true;
    }
  }
  return false;
}

// Changes the line that Read would find. Each break character becomes one blank, so "a\r\nb" is
// kept as "a  b".
void IniPropertyBag::Write(const std::string& key, const std::string& value) {
  std::string oneLine = value;
  for (char& c : oneLine)
    if (c == '\r' || c == '\n') c = ' ';
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (!line->key.empty() && kq::platform::EqualsNoCase(line->key, key)) {
      // Converted before the next statement moves oneLine away.
      line->utf8 = kq::platform::Cp1252ToUtf8(oneLine);
      line->value = std::move(oneLine);
      // An empty text on a line with a key tells Sync to build the line anew; a line added below
      // starts out that way.
      line->text.clear();
      return;
    }
  }
  lines_.push_back({{}, key, oneLine, kq::platform::Cp1252ToUtf8(oneLine)});
}

bool IniPropertyBag::Sync(std::string& error) {
  std::string out;
  for (const Line& line : lines_) {
    // A line without a key goes out as it came, even when empty. A changed line loses the blanks
    // around its "=": "key = old" becomes "key=new".
    if (line.key.empty() || !line.text.empty())
      out += line.text;
    else
      out += kq::platform::Cp1252ToUtf8(line.key) + "=" + kq::platform::Cp1252ToUtf8(line.value);
    // Load removed the line breaks, so each line gets a plain '\n', including a last one that had
    // none.
    out += '\n';
  }
  QString why;
  if (!SaveWholeFile(QFile::decodeName(fileName_.c_str()), out, why)) {
    error = fileName_ + ": " + FromQString(why);
    return false;
  }
  return true;
}

}  // namespace bremox::control
