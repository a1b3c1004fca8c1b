// Text between the engine (Windows-1252 std::string) and Qt (QString), with
// the platform's code-page tables: Latin-1 would get 0x80-0x9F wrong (the
// euro sign, curly quotes, Œ).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace bremox::widgets {

QString ToQString(std::string_view cp1252);
// The same written over `out`, in the room it has when no other string
// shares it.
void AssignQString(QString& out, std::string_view cp1252);
// Characters with no Windows-1252 form become '?'; inputs refuse them first
// (IsCp1252Text), so what is shown is what is stored.
std::string FromQString(const QString& text);
bool IsCp1252Text(const QString& text);

// A native path (what the path layer's ApplicationFilePath and ToNativePath
// give: the file system's UTF-8) as Qt names the file. Never ToQString, which
// reads engine text.
QString NativePathToQString(std::string_view native);

}  // namespace bremox::widgets
