// The server as the widgets of a dialog window reach it: the engine's members
// that load, check and write their values. The dialog implements it over its
// link to the engine; tests implement it with a script. Each member returns
// the engine's 16-bit status (0 success) and writes its out arguments back.
#pragma once

#include <cstdint>
#include <string>

#include "client/widgets/grid_server.h"

namespace bremox::widgets {

class TDialogServer : public TGridServer {
 public:
  virtual int16_t GetLogicalInfo(const std::string& item, std::string& values, std::string& valids,
                                 std::string& selection) = 0;
  virtual int16_t GetValidValues(const std::string& attribute, std::string& valids) = 0;
  virtual int16_t GetValidState(const std::string& item, bool& valid) = 0;
  virtual int16_t EvaluateAttribute(const std::string& attribute) = 0;
  virtual int16_t GetUSCdata(const std::string& item, int16_t selector, std::string& data) = 0;
  virtual int16_t DoProcedure(const std::string& item, int32_t runMode, double& value) = 0;
  virtual bool IsDlgControlVisible(const std::string& controlName, bool& multiLine) = 0;
  virtual bool GetPrecisionType() = 0;
  virtual bool CheckForDisplay(const std::string& item, int32_t& decimals) = 0;
};

}  // namespace bremox::widgets
