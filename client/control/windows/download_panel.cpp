/*
 * Shows the state of a download on a panel laid over its parent widget. The constructor makes all
 * child widgets once, and the Show methods switch between started, decompressing and stopped by
 * hiding and showing them. No separate state is stored: Relayout tells the stopped panel, which
 * fills the parent, from the centred ones by whether stopInfo_ is hidden. Positions and sizes come
 * from the parent, so the panel must have one.
 */
#include "client/control/windows/download_panel.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/control/deploy/deploy_version.h"
#include "client/widgets/pictures.h"
#include "client/widgets/qt_text.h"
#include "platform/paths.h"

namespace bremox::control {

using bremox::widgets::ToQString;

namespace {

template <size_t N>
QString Lines(const char* const (&lines)[N]) {
  QStringList list;
  for (const char* l : lines) list << QString::fromLatin1(l);
  return list.join('\n');
}

// The parent owns the label. One without text takes its object name as accessible name until
// SetText gives it a real one.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text.isEmpty() ? QString::fromLatin1(name) : text);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

void SetText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

}  // namespace

TDownloadPanel::TDownloadPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("dloadpanel");
  setAccessibleName("Download");
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  logo_ = new QLabel(this);
  logo_->setObjectName("Logo");
  logo_->setAccessibleName("Logo");
  logo_->setAlignment(Qt::AlignCenter);
  logo_->hide();
  layout->addWidget(logo_);
  info_ = MakeLabel(this, "Info", Lines(kInfoLines));
  decomInfo_ = MakeLabel(this, "DecomInfo", Lines(kDecomInfoLines));
  stopInfo_ = MakeLabel(this, "StopInfo", Lines(kStopInfoLines));
  progress_ = new QProgressBar(this);
  progress_->setObjectName("Progress");
  progress_->setAccessibleName("Progress");
  progress_->setRange(0, 100);
  progLine1_ = MakeLabel(this, "ProgLine1", QString());
  progLine2_ = MakeLabel(this, "ProgLine2", QString());
  for (QWidget* w : std::initializer_list<QWidget*>{info_, decomInfo_, stopInfo_, progress_,
                                                    progLine1_, progLine2_})
    layout->addWidget(w);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName("Cancel");
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  cancel_->hide();
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  // The button only passes the request on; the panel itself neither changes state nor hides.
  connect(cancel_, &QPushButton::clicked, this, &TDownloadPanel::cancelRequested);
  layout->addStretch(1);
  decomInfo_->hide();
  stopInfo_->hide();
  resize(360, 220);
  hide();
}

void TDownloadPanel::SetLogo(const std::string& logoLocation) {
  std::string file = LocalLogoPicture(logoLocation);
  // No file name gives a null image too, so one test below hides the logo in both cases.
  QImage image = file.empty() ? QImage() : bremox::widgets::LoadPicture(file);
  if (image.isNull()) {
    logo_->clear();
    logo_->hide();
    return;
  }
  // Fitted into 320 by 80 with its proportions kept: a 640 by 80 picture becomes 320 by 40.
  logo_->setPixmap(QPixmap::fromImage(image.scaled(320, 80, Qt::KeepAspectRatio)));
  logo_->show();
}

// Grows with the contents but not below 360 by 220. At that size in an 800 by 600 parent it sits
// at 220, 190; along a side where the parent is too small it starts at 0, so the beginning stays
// visible.
void TDownloadPanel::Centre() {
  QWidget* owner = parentWidget();
  resize(sizeHint().expandedTo(QSize(360, 220)));
  int left = owner->width() > width() ? (owner->width() - width()) / 2 : 0;
  int top = owner->height() > height() ? (owner->height() - height()) / 2 : 0;
  move(left, top);
}

void TDownloadPanel::Relayout() {
  // Tests the panel's own hidden flag, which does not depend on whether the parent window is on
  // the screen.
  if (isHidden()) return;
  if (!stopInfo_->isHidden())
    setGeometry(parentWidget()->rect());
  else
    Centre();
}

void TDownloadPanel::ShowStarted(const std::string& appFile) {
  decomInfo_->hide();
  stopInfo_->hide();
  // The file name replaces the middle line, while the first and third keep their fixed text.
  SetText(info_, QStringList{kInfoLines[0], ToQString(kq::platform::ExtractFileName(appFile)),
                             kInfoLines[2]}
                     .join('\n'));
  info_->show();
  progress_->setRange(0, 0);  // indeterminate until a length is known
  progress_->show();
  progLine1_->clear();
  progLine2_->clear();
  progLine1_->show();
  progLine2_->show();
  cancel_->show();
  Centre();
  show();
  raise();
}

void TDownloadPanel::ShowProgress(const TDownloadProgress& progress) {
  TProgressTexts texts = DownloadProgressTexts(progress);
  // A negative position stands for unknown progress and turns the bar indeterminate.
  if (texts.position < 0) {
    progress_->setRange(0, 0);
  } else {
    // The range comes first, since the bar ignores a value outside its current range, as 50 would
    // be after 0 to 0.
    progress_->setRange(0, 100);
    progress_->setValue(texts.position);
  }
  SetText(progLine1_, ToQString(texts.line1));
  SetText(progLine2_, ToQString(texts.line2));
}

void TDownloadPanel::ShowDecompressing(const std::string& appFile) {
  progress_->setRange(0, 100);
  progress_->setValue(100);
  info_->hide();
  progLine1_->hide();
  progLine2_->hide();
  progress_->hide();
  cancel_->show();
  std::string name = kq::platform::ExtractFileName(appFile);
  // Lowers ASCII letters only, so SETUP.EXE becomes setup.exe and the bytes of other characters
  // stay intact.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  SetText(decomInfo_,
          QStringList{kDecomInfoLines[0], ToQString(name), kDecomInfoLines[2]}.join('\n'));
  decomInfo_->show();
  Centre();
  show();
  raise();
}

void TDownloadPanel::ShowStopped() {
  info_->hide();
  decomInfo_->hide();
  progress_->hide();
  progLine1_->hide();
  progLine2_->hide();
  cancel_->hide();
  // Relayout recognises the stopped state by this label, and ShowStarted and ShowDecompressing
  // work with it hidden.
  stopInfo_->show();
  setGeometry(parentWidget()->rect());
  show();
  raise();
}

}  // namespace bremox::control
