#include "server/commands/dll_functions.h"

#include "server/commands/backend_state.h"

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
  std::unique_ptr<tDllFunction>& list = Backends(kq).dllFunctions;
  record->next = std::move(list);
  list = std::move(record);
  return *list;
}

tDllFunction* FindDllFunction(tKqinstance& kq, std::string_view name) {
  for (tDllFunction* f = Backends(kq).dllFunctions.get(); f; f = f->next.get())
    if (SameAsciiName(f->functionName, name)) return f;
  return nullptr;
}

void FreeDllFunction(tKqinstance& kq, tDllFunction* function) {
  for (std::unique_ptr<tDllFunction>* link = &Backends(kq).dllFunctions; *link;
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
  std::unique_ptr<tDllFunction>& list = Backends(kq).dllFunctions;
  while (list) {
    std::unique_ptr<tDllFunction> head = std::move(list);
    list = std::move(head->next);
  }
}

}  // namespace kq::commands
