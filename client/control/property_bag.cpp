/*
 * Keeps named text values in memory or in an INI file; both bags scan their keys without regard to
 * letter case, so another spelling still finds the stored value.
 */
#include "client/control/property_bag.h"

#include <QSettings>

#include "client/widgets/qt_text.h"
#include "platform/text_case.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;

// On a miss value stays untouched, which keeps a default the caller put there.
bool MapPropertyBag::Read(const std::string& key, std::string& value) {
  for (const auto& [k, v] : values_) {
    if (kq::platform::EqualsNoCase(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

void MapPropertyBag::Write(const std::string& key, const std::string& value) {
  for (auto& [k, v] : values_) {
    if (kq::platform::EqualsNoCase(k, key)) {
      v = value;
      return;
    }
  }
  // No spelling matched, so order_ stays free of duplicates: writing KQA_File, then kqa_file,
  // leaves one entry, named KQA_File.
  values_[key] = value;
  order_.push_back(key);
}

IniPropertyBag::IniPropertyBag(const std::string& fileName)
    : settings_(
          std::make_unique<QSettings>(QString::fromStdString(fileName), QSettings::IniFormat)) {}

// QSettings is a complete type here, as unique_ptr needs to delete it.
IniPropertyBag::~IniPropertyBag() = default;

bool IniPropertyBag::Read(const std::string& key, std::string& value) {
  for (const QString& k : settings_->childKeys()) {
    if (kq::platform::EqualsNoCase(FromQString(k), key)) {
      value = FromQString(settings_->value(k).toString());
      return true;
    }
  }
  return false;
}

void IniPropertyBag::Write(const std::string& key, const std::string& value) {
  QString name = ToQString(key);
  // Reuses the stored spelling, so a key in another letter case does not add a second entry.
  for (const QString& k : settings_->childKeys())
    if (kq::platform::EqualsNoCase(FromQString(k), key)) name = k;
  settings_->setValue(name, ToQString(value));
}

void IniPropertyBag::Sync() {
  settings_->sync();
}

}  // namespace bremox::control
