/*
 * Keeps one line of text for an application in a .sav file named after the application's file.
 * Writing and reading derive the name through the same function, so they meet at the same file.
 * The writer ends the text with CRLF and the reader stops at the first CR or LF, so text that
 * itself holds a line break comes back only up to that break.
 */
#include "client/control/base/sav_file.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "client/widgets/qt_text.h"
#include "platform/paths.h"
#include "platform/whole_files.h"

namespace bremox::control {

using bremox::widgets::FromQString;

std::string SavFileNameOf(const std::string& applicationFile) {
  std::string native = kq::platform::ToNativePath(applicationFile);
  size_t slash = native.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // This finds the last dot of the whole path, directories included, hence the comparison with
  // nameStart. "/a.b/app" becomes "/a.b/app.sav", and "/a/app.v2.dat" becomes "/a/app.v2.sav".
  size_t dot = native.rfind('.');
  // Only a dot inside the file name starts its extension (".profile" has none).
  if (dot == std::string::npos || dot <= nameStart) return native + ".sav";
  return native.substr(0, dot) + ".sav";
}

bool SaveWholeFile(const QString& name, std::string_view bytes, QString& why) {
  std::string reason;
  if (kq::platform::WriteWholeFile(QFile::encodeName(name).toStdString(), bytes, &reason))
    return true;
  // The platform's reason reads inside a sentence; the person sees it after
  // a colon, where it starts a sentence of its own.
  why = QString::fromLocal8Bit(reason);
  if (!why.isEmpty()) why[0] = why[0].toUpper();
  return false;
}

bool WriteSavFile(const std::string& applicationFile, const std::string& text, std::string& error) {
  const std::string native = SavFileNameOf(applicationFile);
  QString why;
  if (!SaveWholeFile(bremox::widgets::NativePathToQString(native), text + "\r\n", why)) {
    error = "Cannot write " + kq::platform::NativePathForMessage(native) + ": " + FromQString(why);
    return false;
  }
  return true;
}

// False with an empty problem means nothing was saved; false with a text means the file was
// refused. An empty file is neither: it gives true and an empty line.
bool ReadSavFirstLine(const std::string& applicationFile, std::string& line, std::string* problem) {
  line.clear();
  std::string why;
  auto refuse = [&](std::string text) {
    if (problem) *problem = std::move(text);
    return false;
  };
  if (problem) problem->clear();
  const std::string native = SavFileNameOf(applicationFile);
  // Built before the open, so this conversion cannot disturb the errno tested below.
  const std::string path = kq::platform::NativePathForMessage(native);  // for messages
  const kq::platform::UniqueFd fd(kq::platform::OpenRegularFile(native));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;  // nothing saved
    if (errno == EISDIR || errno == EINVAL) return refuse(path + " is not a regular file");
    return refuse(path + " cannot be read (" + std::strerror(errno) + ")");
  }
  std::string first;
  char buffer[4096];
  bool ended = false;
  while (why.empty() && !ended) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = path + " cannot be read (" + std::strerror(errno) + ")";
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    // Stopping at CR means an LF that falls into the next chunk need not be read.
    size_t end = chunk.find_first_of("\r\n");
    ended = end != std::string_view::npos;
    first.append(chunk.substr(0, end));
    // Tested after each append, so the text outgrows the limit by at most one buffer before
    // reading stops. A line of exactly kMaxSavLine bytes passes.
    if (first.size() > kMaxSavLine) {
      // Appended piece by piece: GCC 12 takes a literal put before a
      // temporary string for an overread.
      why.append("its first line is longer than ")
          .append(std::to_string(kMaxSavLine))
          .append(" characters");
    }
  }
  if (why.empty() && first.find('\0') != std::string::npos)
    why = "its first line holds a NUL character";
  if (!why.empty()) return refuse(why);
  line = std::move(first);
  return true;
}

}  // namespace bremox::control
