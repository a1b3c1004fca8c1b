// The description of a generated dialog for the client's benchmarks, with
// its items in the fake engine's model, and the same dialog built in bare Qt
// as the client's peer.
#pragma once

#include <QFont>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>
#include <string>

#include "tests/support/fake_kq_server.h"

namespace kq::bench {

// Controls in thirds: lists, radio buttons (groups of four) and buttons,
// alternating between the two pages.
inline std::string Description(bremox::testing::FakeModel& m, int controls) {
  std::string d = "V,0,0,5,0,0,1,0,2,2000,3,2000,5,\"Bench\"";
  // The pages' own pairs are not in the count.
  d += ",V,16,1,5,0,0,1,0,2,1900,3,1900,66,2,67,1,68,\"One\",67,2,68,\"Two\"";
  for (int i = 0; i < controls; ++i) {
    std::string id = std::to_string(10 + i), page = std::to_string(1 + i % 2);
    std::string x = std::to_string(10 + (i % 10) * 150), y = std::to_string(30 + (i / 10) * 30);
    std::string pos = ",0," + x + ",1," + y + ",2," + std::to_string(10 + (i % 10) * 150 + 140) +
                      ",3," + std::to_string(30 + (i / 10) * 30 + 25) + ",43," + page;
    switch (i % 3) {
      case 0: {
        std::string item = "List" + std::to_string(i);
        m.itemTypes[item] = 1;
        m.logicalValues[item] = "A,A,B,B,C,C";
        m.validValues[item] = "\"A\",\"B\"";
        m.values[item] = "\"A\"";
        d += ",V,3," + id + ",6" + pos + ",18,\"" + item + "\"";
        break;
      }
      case 1: {
        std::string item = "Group" + std::to_string(i / 12);
        m.itemTypes[item] = 1;
        m.logicalValues[item] = "A,A,B,B,C,C,D,D";
        m.validValues[item] = "\"A\",\"B\",\"C\",\"D\"";
        m.values[item] = "\"A\"";
        d += ",V,10," + id + ",8" + pos + ",5,\"" + std::string(1, "ABCD"[i % 4]) + "\",18,\"" +
             item + "\",26,\"" + std::string(1, "ABCD"[i % 4]) + "\"";
        break;
      }
      default:
        d += ",V,6," + id + ",7" + pos + ",5,\"Button\",20,5";
        break;
    }
  }
  return d;
}

// The widgets Description's dialog becomes, built straight in Qt on `host`
// and shown: the floor the client's construction is measured against.
// `asTheClient` adds what the client must do beyond that and bare Qt can do
// as well: the dialog's own font (Liberation Sans at 11 pixels) and an
// accessible name on every field; the client's lists also show each value's
// validity and hide refused ones, which bare Qt has no widget for.
inline QWidget* BuildBareDialog(QWidget* host, int controls, bool asTheClient = false) {
  auto* frame = new QWidget(host);
  if (asTheClient) {
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    frame->setFont(font);
  }
  auto* tabs = new QTabWidget(frame);
  QWidget* pages[2] = {new QWidget, new QWidget};
  tabs->addTab(pages[0], "One");
  tabs->addTab(pages[1], "Two");
  tabs->setGeometry(0, 0, 1900, 1900);
  for (int i = 0; i < controls; ++i) {
    QWidget* w;
    QString name;
    if (i % 3 == 0) {
      auto* list = new QListWidget(pages[i % 2]);
      list->addItems({"A", "B", "C"});
      w = list;
      name = QStringLiteral("List%1").arg(i);
    } else if (i % 3 == 1) {
      w = new QRadioButton("A", pages[i % 2]);
      name = QStringLiteral("A");
    } else {
      w = new QPushButton("Button", pages[i % 2]);
      name = QStringLiteral("Button");
    }
    if (asTheClient) w->setAccessibleName(name);
    w->setGeometry(10 + (i % 10) * 150, 30 + (i / 10) * 30, 140, 25);
  }
  frame->setGeometry(0, 0, 2000, 2000);
  frame->show();
  return frame;
}

}  // namespace kq::bench
