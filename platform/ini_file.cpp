/*
 * Holds an INI file in memory as ordered sections of ordered entries, and writes changes back to
 * disk. The constructor reads and parses the file, and the Read functions then answer from memory.
 * WriteString, DeleteKey and EraseSection all go through Update, which loads a second IniFile from
 * the same path, edits that, takes over its sections and saves them if they differ. A read error
 * is kept in the object and blocks Save.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/whole_files.h"

namespace kq::platform {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Lines are split at "\n" alone, so the "\r" of a CR LF ending is removed here.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

IniFile::IniFile(std::string_view path) : path_(FindExistingNativeFile(path)) {
  std::string text;
  if (!ReadWholeFile(path_, text, kIniFileMax, &readError_)) {
    // Only a file that does not exist clears the error. Any other failure, such as a denied
    // permission, keeps it, and Save then refuses to write.
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) readError_.clear();  // missing: empty
    return;
  }
  Parse(text);
}

// Replaces the sections held so far. Comments, blank lines and lines without "=" are not stored,
// so Serialise does not give them back.
void IniFile::Parse(std::string_view text) {
  sections_.clear();
  Section* current = nullptr;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // The last line may lack a newline; dropping all the remaining text then ends the loop.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // "[Main]" has its "]" at 5, so 4 characters are taken; without a "]" the rest of the line
      // is the name.
      std::string name(
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      // A header that repeats an earlier name continues that section. `current` is set anew at
      // each header, because emplace_back may move the sections and leave an older pointer
      // dangling.
      current = const_cast<Section*>(Find(name));
      if (!current) current = &sections_.emplace_back(Section{name, {}});
      continue;
    }
    // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c".
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;  // lines outside a section
    std::string key(Trim(line.substr(0, eq)));
    std::string value(Trim(line.substr(eq + 1)));
    bool seen = false;
    for (const Entry& e : current->entries) seen = seen || EqualsNoCase(e.key, key);
    if (!seen) current->entries.push_back({key, value});  // the first of duplicates counts
  }
}

// Writes CR LF line ends and a blank line after each section; Parse reads this form back.
std::string IniFile::Serialise() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const Entry& e : s.entries) out += e.key + "=" + e.value + "\r\n";
    out += "\r\n";
  }
  return out;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const Section& s : sections_)
    if (EqualsNoCase(s.name, section)) return &s;
  return nullptr;
}

const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (EqualsNoCase(e.key, key)) return &e;
  return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const {
  return Find(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const Entry* e = Find(section, key);
  if (!e) return std::string(fallback);
  std::string_view v = e->value;
  // The length test keeps a lone quote, which is both first and last character, as it is.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
  std::string v = ReadString(section, key, "");
  if (v.empty()) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  // "12abc" gives 12, and text with no leading number gives the fallback. strtoll clamps a number
  // too large for it to the end of its range, which the INT32 limits then reject as well.
  if (end == v.c_str() || n < INT32_MIN || n > INT32_MAX) return fallback;
  return static_cast<int32_t>(n);
}

// Words are not understood: "true" has no leading number and gives the fallback.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const Section& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries) out.push_back(e.key);
  return out;
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  auto* s = const_cast<Section*>(Find(section));
  if (!s) s = &sections_.emplace_back(Section{std::string(section), {}});
  // Looked up after the section is in place; a section just added has no entries, so the key is
  // appended to it.
  auto* e = const_cast<Entry*>(Find(section, key));
  if (e)
    e->value = std::string(value);
  else
    s->entries.push_back({std::string(key), std::string(value)});
}

void IniFile::SetKeyDeleted(std::string_view section, std::string_view key) {
  if (auto* s = const_cast<Section*>(Find(section)))
    std::erase_if(s->entries, [&](const Entry& e) { return EqualsNoCase(e.key, key); });
}

void IniFile::SetSectionErased(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return EqualsNoCase(s.name, section); });
}

bool IniFile::Update(const std::function<void(IniFile&)>& change) {
  // The folder is locked rather than the file, which each write replaces by
  // another; flock is held per open folder, so other processes wait as well.
  std::string target;
  int error = 0;
  if (!FollowLinksForWriting(path_, target, error)) target = path_;
  // "/etc/a.ini" gives "/etc", "/a.ini" gives "/" and "a.ini" gives ".".
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  UniqueFd lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Where folders cannot be locked (some network file systems) the write
  // still goes ahead, as one write.
  if (lock.get() >= 0) {
    // A signal can interrupt the wait for the lock, which is then tried again; any other error
    // ends the loop.
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // Read only after the lock is taken: with an earlier reading, a change another writer made in
  // between would be overwritten by the save.
  IniFile current(path_);
  readError_ = current.readError_;
  // On a read error `change` is not called, and the sections held here stay as they were.
  if (!readError_.empty()) {
    writeError_ = readError_;
    return false;
  }
  const std::vector<Section> before = current.sections_;
  change(current);
  // Taken over even when `change` altered nothing, so this object also picks up what others wrote
  // since it last read the file.
  sections_ = std::move(current.sections_);
  writeError_.clear();
  if (sections_ == before) return true;
  return Save();
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // The edit goes to `ini`, the copy just read under the lock, and not to this object.
  return Update([&](IniFile& ini) { ini.SetString(section, key, value); });
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  return Update([&](IniFile& ini) { ini.SetKeyDeleted(section, key); });
}

bool IniFile::EraseSection(std::string_view section) {
  return Update([&](IniFile& ini) { ini.SetSectionErased(section); });
}

// Replaces the whole file with the sections held here and takes no lock itself; Update calls it
// while its own lock is still in scope.
bool IniFile::Save() const {
  if (!readError_.empty()) {
    writeError_ = readError_;
    return false;
  }
  writeError_.clear();
  return WriteWholeFile(path_, Serialise(), &writeError_);
}

}  // namespace kq::platform
