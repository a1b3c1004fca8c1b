// Named values that a host keeps for the control between sessions. Key names
// compare without regard to letter case. Values are engine text.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class QSettings;

namespace bremox::control {

class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // False when the bag has no such key.
  virtual bool Read(const std::string& key, std::string& value) = 0;
  virtual void Write(const std::string& key, const std::string& value) = 0;
};

// A property bag held in memory.
class MapPropertyBag : public PropertyBag {
 public:
  bool Read(const std::string& key, std::string& value) override;
  void Write(const std::string& key, const std::string& value) override;
  // The keys in the order they were first written.
  const std::map<std::string, std::string>& values() const { return values_; }
  const std::vector<std::string>& order() const { return order_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> order_;
};

// A property bag in an INI file (the keys of its general section).
class IniPropertyBag : public PropertyBag {
 public:
  explicit IniPropertyBag(const std::string& fileName);
  ~IniPropertyBag() override;
  bool Read(const std::string& key, std::string& value) override;
  void Write(const std::string& key, const std::string& value) override;
  void Sync();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace bremox::control
