// The yardstick of kqclient's start-up: a minimal Qt Widgets program that
// shows a window with one dialog of the example's kinds of widgets and, as
// `kqclient --screenshot FILE` does, writes a PNG of the window once the
// dialog has painted itself, then ends.
//
//   minimal_qt_dialog FILE
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

class Dialog : public QFrame {
 public:
  explicit Dialog(QWidget* parent) : QFrame(parent) {
    setGeometry(190, 150, 420, 300);
    setFrameShape(QFrame::Panel);
    new QLabel("Bicycle", this);
    auto* type = new QListWidget(this);
    type->addItems({"City", "Racing", "Mountain"});
    type->setGeometry(10, 30, 130, 70);
    auto* wheels = new QComboBox(this);
    wheels->addItems({"26", "28"});
    wheels->setGeometry(160, 30, 100, 24);
    const char* brakes[] = {"Rim", "Disc", "Coaster"};
    for (int i = 0; i < 3; ++i)
      (new QRadioButton(brakes[i], this))->setGeometry(280, 30 + i * 24, 120, 22);
    auto* pages = new QTabWidget(this);
    pages->addTab(new QWidget, "Frame");
    pages->addTab(new QWidget, "Extras");
    pages->setGeometry(10, 110, 400, 140);
    const char* buttons[] = {"OK", "Back", "Exit"};
    for (int i = 0; i < 3; ++i)
      (new QPushButton(buttons[i], this))->setGeometry(100 + i * 90, 262, 80, 26);
  }

  std::function<void()> painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    if (painted) QTimer::singleShot(0, this, std::exchange(painted, nullptr));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: minimal_qt_dialog FILE\n", stderr);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QWidget window;
  window.resize(800, 600);
  auto* dialog = new Dialog(&window);
  const QString file = QString::fromLocal8Bit(argv[1]);
  dialog->painted = [&] { QApplication::exit(window.grab().save(file, "PNG") ? 0 : 1); };
  window.show();
  return app.exec();
}
