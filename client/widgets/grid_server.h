// The server members the value grids call. The grids read and write many
// cells on their own, so they reach the server through this narrow face; the
// dialog window implements it over its link to the engine.
#pragma once

#include <cstdint>
#include <string>

namespace bremox::widgets {

class TGridServer {
 public:
  virtual ~TGridServer() = default;
  // Each returns the member's 16-bit status; 0 is success.
  virtual int16_t GetValue(const std::string& name, std::string& value) = 0;
  virtual int16_t SetValue(const std::string& name, const std::string& value) = 0;
  virtual int16_t GetItemType(const std::string& name, int32_t& type, int32_t& extra) = 0;
  virtual int16_t GetAttributeValues(const std::string& item, bool descriptions,
                                     std::string& values) = 0;
  virtual int16_t ExpandEmbeddedString(std::string& text) = 0;
};

}  // namespace bremox::widgets
