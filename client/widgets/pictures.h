// Pictures of dialogs and reports. The format is decided from the file's
// content, not its name, and a picture whose decoded size would pass the
// allocation limit is refused before it is decoded.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

namespace bremox::widgets {

// The decoded size a picture may take, in megabytes.
inline constexpr int kPictureAllocationLimitMb = 128;
// A picture file larger than this is not read at all.
inline constexpr qint64 kPictureFileLimitBytes = 64 * 1024 * 1024;

// Loads a picture named as application text names it (through the path
// layer). A null image, with `error` set, when it cannot be read.
QImage LoadPicture(const std::string& name, std::string* error = nullptr);

// What is drawn for a control (framed boxes, the looks of hot spots) is at
// least 1 x 1 and at most this many pixels a side, whatever size a
// description gives the control.
inline constexpr int kMaxDrawnPictureSide = 4096;
QSize BoundedPictureSize(QSize size);

// The decoders of dialog pictures.
enum class PictureDecoder { Jpeg, Gif, Bmp };

// The JPEG, GIF and BMP signatures at the start of the file decide; a file
// with none of them goes by its last extension (".jpg", ".gif"; anything else
// is read as BMP), so "picture.jpg.bmp" holding a BMP is read as one.
PictureDecoder ChoosePictureDecoder(std::string_view fileName, std::string_view head);

enum class PictureLoad {
  Loaded,
  NotShown,  // a BMP that dialogs do not show, or a damaged one: nothing is drawn
  Failed,    // the framed box with the name stands in
};

// Loads a dialog picture from a native path. BMP files go through the
// platform's dialog BMP reader, JPEG and GIF through Qt's readers with the
// allocation limit. `error` says why when the result is not Loaded.
PictureLoad LoadDialogPicture(const std::string& nativePath, QImage& image, std::string& error);

// The stand-in for a picture that cannot be shown: the owner's colour, a
// black frame one pixel wide and the text in black, centred horizontally,
// its top one font height above the middle.
QImage FramedPictureBox(QSize size, const QColor& background, const QFont& font,
                        const QString& text);

// The looks of a hot spot over the picture under it: the picture inverted,
// and the picture under a diagonal cross hatch of black lines edged in white.
QImage InvertedPicture(const QImage& under);
QImage HatchedPicture(const QImage& under);

}  // namespace bremox::widgets
