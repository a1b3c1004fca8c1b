#include "server/commands/dll_functions.h"

#include "server/engine/instance.h"

namespace kq::commands {

namespace {

bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void InitDllFunctions(tKqinstance& kq) {
  FreeDllFunctions(kq);
}

tDllFunction& NewDllFunction(tKqinstance& kq) {
  auto record = std::make_unique<tDllFunction>();
  record->next = std::move(kq.backends.dllFunctions);
  kq.backends.dllFunctions = std::move(record);
  return *kq.backends.dllFunctions;
}

tDllFunction* FindDllFunction(tKqinstance& kq, std::string_view name) {
  for (tDllFunction* f = kq.backends.dllFunctions.get(); f; f = f->next.get())
    if (SameAsciiName(f->functionName, name)) return f;
  return nullptr;
}

void FreeDllFunction(tKqinstance& kq, tDllFunction* function) {
  for (std::unique_ptr<tDllFunction>* link = &kq.backends.dllFunctions; *link;
       link = &(*link)->next) {
    if (link->get() == function) {
      std::unique_ptr<tDllFunction> gone = std::move(*link);
      *link = std::move(gone->next);
      return;
    }
  }
}

void FreeDllFunctions(tKqinstance& kq) {
  // One at a time, so that a long list is not freed by deep recursion.
  while (kq.backends.dllFunctions) {
    std::unique_ptr<tDllFunction> head = std::move(kq.backends.dllFunctions);
    kq.backends.dllFunctions = std::move(head->next);
  }
}

}  // namespace kq::commands
