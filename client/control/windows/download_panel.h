// The panel the control shows while it deploys its application: what it is
// doing, a progress bar with the transfer's figures, the stop notice of a
// refused archive, and the host's logo when that is a local picture.
#pragma once

#include <QFrame>
#include <string>

#include "client/control/deploy/download_progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace bremox::control {

class TDownloadPanel : public QFrame {
  Q_OBJECT

 public:
  explicit TDownloadPanel(QWidget* parent);

  // The logo (property-bag key "LOGO"): shown only when it names a local
  // picture file; anything else leaves the logo hidden.
  void SetLogo(const std::string& logoLocation);

  // The transfer has started: "Downloading application" with the file's name.
  void ShowStarted(const std::string& appFile);
  void ShowProgress(const TDownloadProgress& progress);
  // The archive is in: "Decompressing application" with the file's name.
  void ShowDecompressing(const std::string& appFile);
  // The archive was refused: the stop notice fills the control.
  void ShowStopped();
  // Places the panel again after the control changed size.
  void Relayout();

 signals:
  // The person pressed Cancel while the archive was fetched or unpacked.
  void cancelRequested();

 public:
  QLabel* info() const { return info_; }
  QLabel* decomInfo() const { return decomInfo_; }
  QLabel* stopInfo() const { return stopInfo_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* progLine1() const { return progLine1_; }
  QLabel* progLine2() const { return progLine2_; }
  QLabel* logo() const { return logo_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void Centre();

  QLabel* logo_ = nullptr;
  QLabel* info_ = nullptr;
  QLabel* decomInfo_ = nullptr;
  QLabel* stopInfo_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progLine1_ = nullptr;
  QLabel* progLine2_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace bremox::control
