/*
 * Turns changes to items into text lines in the engine record's changeJournal string and counts
 * value changes. Hooks 3 to 11 raise the valueChanges counter whether or not the switch is on; 2
 * and 12 to 14 leave it alone. With the switch on, a hook builds its fields and passes them
 * through Write to AppendJournalLine, which ends the line and calls the test observer. The switch
 * and the observer are shared by the whole process, while text and counter belong to one engine
 * record.
 */
#include "server/inference/change_journal.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/locale_settings.h"
#include "server/inference/inference_state.h"
#include "server/inference/testing.h"

namespace kq::inference {
namespace {

std::atomic<bool> g_enabled{false};
testing::JournalObserver g_observer;  // installed by tests only

// The TAB goes in front of each field, so the event number starts the line and no TAB trails the
// last field.
std::string Field(const std::string& s) {
  return "\t" + s;
}

void Write(tKqinstance& kq, int event, const std::string& fields) {
  AppendJournalLine(kq, std::to_string(event) + fields);
}

}  // namespace

void SetJournalEnabled(bool on) {
  g_enabled = on;
}
bool JournalEnabled() {
  return g_enabled;
}

// Hands out the counter itself, so a caller that keeps the reference sees later increments and can
// add its own.
uint64_t& JournalChangeCounter(tKqinstance& kq) {
  return Inference(kq).valueChanges;
}

// Refers to the live switch, not a copy: a holder sees each later SetJournalEnabled.
const std::atomic<bool>& JournalSwitch() {
  return g_enabled;
}

void InitChangeJournal(tKqinstance& kq) {
  Inference(kq).changeJournal.clear();
}

void FreeChangeJournal(tKqinstance& kq) {
  Inference(kq).changeJournal.clear();
  // clear() alone keeps the string's buffer; this asks for the memory back as well.
  Inference(kq).changeJournal.shrink_to_fit();
}

// Does not test the switch and does not escape: callers do both. The observer runs after the line
// is stored and gets it without the CR.
void AppendJournalLine(tKqinstance& kq, std::string_view line) {
  Inference(kq).changeJournal.append(line);
  Inference(kq).changeJournal += '\r';
  if (g_observer) g_observer(kq, line);
}

namespace testing {

// Installs the new observer and keeps the old one for the destructor, so nested observers must be
// destroyed in reverse order of creation.
ScopedJournalObserver::ScopedJournalObserver(JournalObserver observer)
    : previous_(std::exchange(g_observer, std::move(observer))) {}

ScopedJournalObserver::~ScopedJournalObserver() {
  g_observer = std::move(previous_);
}

}  // namespace testing

// The parts are joined by VT (0x0B). The second is written unsigned, so -1 appears as 4294967295.
std::string FormatJournalItemId(const kb::TItemId& id) {
  return std::to_string(id.b) + "\x0B" + std::to_string(static_cast<uint32_t>(id.c));
}

// Nine parts joined by LF, with none after the last. The hierarchy id inside uses VT, so the three
// levels stay apart: TAB between fields, LF between parts, VT within an id.
std::string FormatJournalItemRef(const kb::TItemRef& r) {
  std::string s;
  s += std::to_string(r.kind) + "\n";
  s += std::to_string(static_cast<uint32_t>(r.item)) + "\n";
  s += std::to_string(static_cast<uint32_t>(r.instance)) + "\n";
  s += std::to_string(r.node) + "\n";
  s += FormatJournalItemId(r.hierarchy) + "\n";
  s += std::to_string(static_cast<uint32_t>(r.row)) + "\n";
  s += std::to_string(static_cast<uint32_t>(r.column)) + "\n";
  s += std::to_string(r.member) + "\n";
  s += std::to_string(r.subMember);
  return s;
}

// Free text may contain the journal's own separators, so each becomes 0x08 and a digit: a TAB
// between a and b gives a, 0x08, 1, b. 0x08 is itself replaced, by 0x08 and 5, so that a reader
// can undo the escaping without ambiguity.
std::string EscapeJournalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // as one, the 1 would become part of the character code.
        out +=
            "\x08"
            "1";
        break;
      case '\r':
        out +=
            "\x08"
            "2";
        break;
      case '\n':
        out +=
            "\x08"
            "3";
        break;
      case '\x0B':
        out +=
            "\x08"
            "4";
        break;
      case '\x08':
        out +=
            "\x08"
            "5";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const char* JournalBoolText(bool b) {
  return b ? "1" : "0";
}

// Writes a line but does not raise the counter, since marking an item changes no value.
void JournalMarkItem(tKqinstance& kq, const kb::TItemRef& ref) {
  if (g_enabled) Write(kq, 2, Field(FormatJournalItemRef(ref)));
}

void JournalNewInstance(tKqinstance& kq, const kb::TItemId& id) {
  ++Inference(kq).valueChanges;
  if (g_enabled) Write(kq, 3, Field(FormatJournalItemId(id)));
}

void JournalSetItemNumber(tKqinstance& kq, const kb::TItemId& id, int32_t n) {
  ++Inference(kq).valueChanges;
  if (g_enabled)
    Write(kq, 4, Field(FormatJournalItemId(id)) + Field(std::to_string(static_cast<uint32_t>(n))));
}

void JournalSetPromptFor(tKqinstance& kq, const kb::TItemRef& ref, bool flag) {
  ++Inference(kq).valueChanges;
  if (g_enabled) Write(kq, 5, Field(FormatJournalItemRef(ref)) + Field(JournalBoolText(flag)));
}

void JournalSelectValue(tKqinstance& kq, const kb::TItemRef& ref, std::string_view name,
                        bool clearPromptFor, int32_t valueId) {
  ++Inference(kq).valueChanges;
  if (!g_enabled) return;
  // The name is cut to 40 bytes before escaping, so the cut cannot split an escape pair; the
  // escaped field can reach 80 bytes.
  Write(kq, 6,
        Field(FormatJournalItemRef(ref)) + Field(EscapeJournalText(name.substr(0, 40))) +
            Field(std::to_string(valueId)) + Field(JournalBoolText(clearPromptFor)));
}

void JournalSetLogical(tKqinstance& kq, const kb::TItemRef& ref, bool value, bool clearPromptFor) {
  ++Inference(kq).valueChanges;
  if (!g_enabled) return;
  Write(kq, 7,
        Field(FormatJournalItemRef(ref)) + Field(JournalBoolText(value)) +
            Field(JournalBoolText(clearPromptFor)));
}

void JournalAssignValues(tKqinstance& kq, const kb::TItemRef& ref, const kb::TValueList& list,
                         bool clearPromptFor) {
  ++Inference(kq).valueChanges;
  if (!g_enabled) return;
  // The entries vary in number, so the count goes before them and the prompt-for flag comes after
  // the last. Within an entry, VT separates id, name and number, which is why the name must be
  // escaped.
  std::string fields = Field(FormatJournalItemRef(ref)) + Field(std::to_string(list.mode)) +
                       Field(std::to_string(list.count()));
  for (const kb::TValueListEntry& e : list.entries)
    fields += Field(std::to_string(e.id) + "\x0B" + EscapeJournalText(e.name) + "\x0B" +
                    std::to_string(e.number));
  Write(kq, 8, fields + Field(JournalBoolText(clearPromptFor)));
}

namespace {

// Apart from JournalSetNumeric, so that a loop writing numbers while the log
// is off pays for the count alone, not for this line's buffer.
[[gnu::noinline]] void WriteSetNumeric(tKqinstance& kq, const kb::TItemRef& ref,
                                       bool clearPromptFor, double number) {
  char buf[64];
  // Fixed notation with eight decimals: 2.5 is written as 2.50000000.
  kq::platform::SnprintfC(buf, sizeof buf, "%.8f", number);
  Write(kq, 9,
        Field(FormatJournalItemRef(ref)) + Field(buf) + Field(JournalBoolText(clearPromptFor)));
}

}  // namespace

void JournalSetNumeric(tKqinstance& kq, const kb::TItemRef& ref, bool clearPromptFor,
                       double number) {
  ++Inference(kq).valueChanges;
  if (g_enabled) WriteSetNumeric(kq, ref, clearPromptFor, number);
}

void JournalSetText(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text,
                    bool clearPromptFor) {
  ++Inference(kq).valueChanges;
  if (!g_enabled) return;
  // Unlike the name in JournalSelectValue, the text is written at full length.
  Write(kq, 10,
        Field(FormatJournalItemRef(ref)) + Field(EscapeJournalText(text)) +
            Field(JournalBoolText(clearPromptFor)));
}

void JournalClearValue(tKqinstance& kq, const kb::TItemRef& ref) {
  ++Inference(kq).valueChanges;
  if (g_enabled) Write(kq, 11, Field(FormatJournalItemRef(ref)));
}

// This hook and the two below change only invalid marks, so they leave valueChanges as it is: code
// that watches the counter does not notice them.
void JournalResetInvalids(tKqinstance& kq, const kb::TItemId& id) {
  if (g_enabled) Write(kq, 12, Field(FormatJournalItemId(id)));
}

void JournalAddInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value, bool byIndex) {
  if (!g_enabled) return;
  Write(kq, 13,
        Field(FormatJournalItemId(id)) + Field(std::to_string(value)) +
            Field(JournalBoolText(byIndex)));
}

void JournalRemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId) {
  // The value id keeps its sign here, unlike the number in JournalSetItemNumber, which is written
  // unsigned.
  if (g_enabled) Write(kq, 14, Field(FormatJournalItemId(id)) + Field(std::to_string(valueId)));
}

}  // namespace kq::inference
