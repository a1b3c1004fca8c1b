/*
 * Builds and frees the linked argument list of a procedure call. Adding an argument appends a heap
 * node and fills the value field of its type; the list owns its nodes until FreeArgList or its
 * destructor deletes them.
 */
#include "server/proclang/argument_lists.h"

namespace kq::proclang {
namespace {

tArgument* AppendArg(tArgumentList& list) {
  // Walks the links rather than the nodes, so an empty list needs no case of its own.
  tArgument** slot = &list.first;
  while (*slot) slot = &(*slot)->next;
  *slot = new tArgument;
  return *slot;
}

}  // namespace

tArgumentList::~tArgumentList() {
  FreeArgList(*this);
}

void InitArgList(tArgumentList& list) {
  FreeArgList(list);  // a list set up twice would otherwise lose its arguments
  list.mismatch = false;
  list.mismatchPosition = 0;
  list.first = nullptr;
}

void AddStringArg(tArgumentList& list, const std::string* text) {
  tArgument* a = AppendArg(list);
  a->argType = kArgText;
  if (text) a->text = *text;
}

void AddNumberArg(tArgumentList& list, double value) {
  tArgument* a = AppendArg(list);
  a->argType = kArgNumber;
  a->number = value;
}

void AddBooleanArg(tArgumentList& list, bool value) {
  tArgument* a = AppendArg(list);
  a->argType = kArgBoolean;
  a->boolean = value;
}

void FreeArgList(tArgumentList& list) {
  while (tArgument* a = list.first) {
    // Unlinked before the delete, so `first` ends as nullptr and freeing again does nothing.
    list.first = a->next;
    delete a;
  }
}

}  // namespace kq::proclang
