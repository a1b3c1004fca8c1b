/*
 * Writes and reads the saved line beside an application file; both directions take the path from
 * SavFileNameOf, so they meet on the same file.
 */
#include "client/control/sav_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "client/widgets/qt_text.h"
#include "platform/paths.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;

std::string SavFileNameOf(const std::string& applicationFile) {
  std::string native = kq::platform::ToNativePath(applicationFile);
  size_t slash = native.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // In "/a.b/plan" the last dot is at 2 and the name starts at 5, so the result is
  // "/a.b/plan.sav".
  size_t dot = native.rfind('.');
  // Only a dot inside the file name starts its extension (".profile" has none).
  if (dot == std::string::npos || dot <= nameStart) return native + ".sav";
  return native.substr(0, dot) + ".sav";
}

bool WriteSavFile(const std::string& applicationFile, const std::string& text, std::string& error) {
  std::string path = SavFileNameOf(applicationFile);
  QSaveFile file(ToQString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    error = "Cannot write " + path + ": " + FromQString(file.errorString());
    return false;
  }
  std::string line = text + "\r\n";
  // The target changes only in commit; a return before it leaves an earlier file as it was.
  if (file.write(line.data(), static_cast<qint64>(line.size())) !=
          static_cast<qint64>(line.size()) ||
      !file.commit()) {
    error = "Cannot write " + path + ": " + FromQString(file.errorString());
    return false;
  }
  return true;
}

bool ReadSavFirstLine(const std::string& applicationFile, std::string& line) {
  QFile file(ToQString(SavFileNameOf(applicationFile)));
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Reads at most 1 MiB, so a longer line is cut. An empty file still counts as read and gives an
  // empty line.
  QByteArray first = file.readLine(1 << 20);
  while (first.endsWith('\n') || first.endsWith('\r')) first.chop(1);
  line.assign(first.constData(), static_cast<size_t>(first.size()));
  return true;
}

}  // namespace bremox::control
