// The compiled form of a Basic-like procedure or event, held by the record
// that holds its source. kb never looks inside: the language makes the
// program on the first compile and frees it through DeleteTokenisation
// (server/kb/upcalls.h). No program means uncompiled, as a record read from a
// file starts. A copy starts uncompiled too and compiles again from its source
// on first use; a move takes the program along.
#pragma once

#include <memory>

#include "server/kb/upcalls.h"

namespace kq::kb {

class CompiledProgram {
 public:
  CompiledProgram() = default;
  CompiledProgram(const CompiledProgram&) noexcept {}
  CompiledProgram& operator=(const CompiledProgram& other) noexcept {
    if (this != &other) reset();
    return *this;
  }
  CompiledProgram(CompiledProgram&&) noexcept = default;
  CompiledProgram& operator=(CompiledProgram&&) noexcept = default;
  ~CompiledProgram() = default;

  proclang::tTokenisation* get() const { return program_.get(); }
  proclang::tTokenisation& operator*() const { return *program_; }
  proclang::tTokenisation* operator->() const { return program_.get(); }
  explicit operator bool() const { return program_ != nullptr; }
  // Takes ownership of `program`, freeing the one held before.
  void reset(proclang::tTokenisation* program = nullptr) { program_.reset(program); }

 private:
  struct Deleter {
    void operator()(proclang::tTokenisation* program) const {
      proclang::DeleteTokenisation(program);
    }
  };
  std::unique_ptr<proclang::tTokenisation, Deleter> program_;
};

}  // namespace kq::kb
