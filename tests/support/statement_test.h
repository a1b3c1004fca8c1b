// The base of the fixtures that run one command handler at a time: the call
// as the runner makes it, with the arguments standing in a longer procedure
// text, the place of a failure as text, and the values of items by name.
// Header only: it is a GoogleTest fixture, and the support library does not
// link GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server/kb/items/item_table.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

using StatementHandler = bool (*)(tKqinstance&, const char*, uint16_t, proclang::tProcContext&,
                                  kb::tError&);

class StatementTest : public ::testing::Test {
 protected:
  // The engine record of the fixture's loaded application.
  virtual tKqinstance& kq() = 0;

  // Runs the handler over `arguments`, followed in the text by the next
  // command as in a procedure; the handler must leave the text as it was.
  bool Run(StatementHandler handler, const std::string& arguments) {
    error_ = kb::tError();
    text_ = arguments + "@MESSAGE 'next line'";
    return Call(handler, 0, arguments.size());
  }
  // The same inside a whole command ("@X arguments"), with the error record
  // spanning that command beforehand, as the runner leaves it.
  bool RunInCommand(StatementHandler handler, const std::string& arguments) {
    error_ = kb::tError();
    text_ = "@X " + arguments + "@MESSAGE 'next line'";
    error_.errorStart = text_.data();
    error_.errorEnd = text_.data() + 3 + arguments.size() - 1;
    return Call(handler, 3, arguments.size());
  }

  // The error's place as text; "" when the record has none.
  std::string Place() const {
    if (!error_.errorStart || !error_.errorEnd) return "";
    return std::string(error_.errorStart, error_.errorEnd + 1);
  }

  virtual kb::TItemRef Ref(const std::string& name) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq(), nullptr, name, ref)) << name;
    return ref;
  }
  std::string Text(const std::string& name) {
    std::string text;
    kb::GetValueText(kq(), Ref(name), text);
    return text;
  }
  double Number(const std::string& name) {
    double n = -999;
    kb::GetNumericValue(kq(), Ref(name), n);
    return n;
  }

  proclang::tProcContext context_;
  kb::tError error_;
  std::string text_;  // the text last run; error places point into it

 private:
  bool Call(StatementHandler handler, size_t offset, size_t length) {
    const std::string before = text_;
    const bool ok =
        handler(kq(), text_.data() + offset, static_cast<uint16_t>(length), context_, error_);
    EXPECT_EQ(text_, before) << text_;
    return ok;
  }
};

}  // namespace kq::testing
