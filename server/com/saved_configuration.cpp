#include "server/com/saved_configuration.h"

#include <functional>
#include <map>
#include <vector>

#include "platform/text_case.h"
#include "server/com/server_state.h"
#include "server/com/thin_client_texts.h"
#include "server/commands/cud_statements.h"
#include "server/dialogs/stops.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/arguments.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

// The longest argument text a command handler takes.
constexpr size_t kArgumentMax = 65535;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The parts between the ":" that stand outside double quotes.
std::vector<std::string_view> AnswerParts(std::string_view answers) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] == '"') {
      quoted = !quoted;  // a doubled quote toggles twice
    } else if (answers[i] == ':' && !quoted) {
      parts.push_back(answers.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(answers.substr(start));
  return parts;
}

// `"a"` or `"a","b"`, quotes doubled inside.
bool ReadQuotedNames(std::string_view v, std::vector<std::string>& names) {
  size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < v.size() && v[i] == ' ') ++i;
  };
  for (;;) {
    skipBlanks();
    if (i == v.size() || v[i] != '"') return false;
    std::string name;
    for (++i;; ++i) {
      if (i == v.size()) return false;
      if (v[i] != '"') {
        name += v[i];
      } else if (i + 1 < v.size() && v[i + 1] == '"') {
        name += '"';
        ++i;
      } else {
        ++i;
        break;
      }
    }
    names.push_back(std::move(name));
    skipBlanks();
    if (i == v.size()) return true;
    if (v[i] != ',') return false;
    ++i;
  }
}

std::string InApostrophes(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// A procedure entry names a procedure, never a value.
bool IsProcedureEntry(std::string_view name, std::string_view value) {
  if (platform::UpperCase(name) != "PROC" || value.empty()) return false;
  const char c = value.front();
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A part of the line quoted in a message, cut to a readable length: the
// file can hold anything.
std::string QuotedPart(std::string_view part) {
  constexpr size_t kShown = 60;
  std::string shown(part.substr(0, kShown));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return "\"" + shown + (part.size() > kShown ? "...\"" : "\"");
}

}  // namespace

bool SavedAnswersAsCud(std::string_view answers, std::string& cud, std::string& refused,
                       const std::function<bool(std::string_view)>& takesSeveral) {
  cud.clear();
  refused.clear();
  // Each item's entry, in the order of its last answer; a later answer to the
  // same item (the name upper-cased, cell indices included) replaces the
  // earlier one, found by its key so that a long line stays cheap.
  std::vector<std::string> entries;
  std::map<std::string, size_t> latest;
  for (const std::string_view raw : AnswerParts(answers)) {
    const std::string_view part = Trim(raw);
    if (part.empty() || platform::UpperCase(part) == "OK") continue;
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
      refused = std::string(part);
      return false;
    }
    const std::string_view name = Trim(part.substr(0, equals));
    const std::string_view value = Trim(part.substr(equals + 1));
    if (IsProcedureEntry(name, value)) continue;
    std::string literal;
    if (!value.empty() && value.front() == '"') {
      std::vector<std::string> names;
      if (!ReadQuotedNames(value, names)) {
        refused = std::string(part);
        return false;
      }
      if (names.size() == 1 && !(takesSeveral && takesSeveral(name))) {
        literal = InApostrophes(names.front());
      } else {
        literal = "[";
        for (const std::string& n : names) {
          if (literal.size() > 1) literal += ',';
          literal += InApostrophes(n);
        }
        literal += ']';
      }
    } else {
      literal = std::string(value);  // a number; the literal check reads it
    }
    const std::string key = platform::UpperCase(name);
    if (const auto found = latest.find(key); found != latest.end()) {
      entries[found->second].clear();
      latest.erase(found);
    }
    if (literal.empty()) continue;
    latest[key] = entries.size();
    entries.push_back(std::string(name) + "=" + literal);
  }
  for (const std::string& e : entries) {
    if (e.empty()) continue;
    if (!cud.empty()) cud += ',';
    cud += e;
  }
  return true;
}

bool ApplySavedAnswers(tKqinstance& kq, std::string_view answers, std::string& problem) {
  problem.clear();
  std::string cud;
  std::string refused;
  proclang::tProcContext context;
  proclang::InitProcContext(context, {});
  // A multiple choice holding one value is written as a single one; the
  // assignment wants a list all the same.
  const auto takesSeveral = [&](std::string_view name) {
    kb::TItemRef ref;
    uint32_t flags = 0;
    kb::tError ignored;
    return name.size() <= kArgumentMax &&
           proclang::ResolveVariable(kq, name.data(), static_cast<uint16_t>(name.size()), context,
                                     ref, flags, ignored) &&
           (flags & kb::kTypeMultiSelect);
  };
  if (!SavedAnswersAsCud(answers, cud, refused, takesSeveral)) {
    problem = QuotedPart(refused) + " is not a saved answer";
    return false;
  }
  if (!IsLiteralCudText(cud, refused)) {
    problem = QuotedPart(refused) + " is not an item and a literal value";
    return false;
  }
  if (cud.empty()) return true;
  // Prompt 0: the answers stand as after the dialog's OK that gave them (a
  // confirmed dialog clears the prompt flag of its known items), so a later
  // DO of an item keeps a saved answer instead of deriving it again; the
  // dialogs the agenda asks come up holding them all the same.
  const std::string argument = InApostrophes(cud) + ",0";
  if (argument.size() > kArgumentMax) {
    problem = "it is too long";
    return false;
  }
  kb::tError error;
  // DECODECUD stops at the first entry it cannot assign, the ones before it
  // set: every entry is checked first, so that a line that cannot be applied
  // changes nothing. Literal values make the check exact.
  if (!commands::CheckDecodeCud(kq, cud, context, error) ||
      !commands::DecodeCudCommand(kq, argument.c_str(), static_cast<uint16_t>(argument.size()),
                                  context, error)) {
    problem = error.message;
    return false;
  }
  return true;
}

void ApplyPendingSavedAnswers(tKqinstance& kq) {
  ServerObjectState& server = Server(kq);
  if (!server.savedAnswersPending || !kb::IsEngineThread(kq)) return;
  server.savedAnswersPending = false;
  std::string problem;
  if (!ApplySavedAnswers(kq, server.cudText, problem))
    dialogs::SendMessageStop(kq, SavedAnswersNotAppliedText(problem));
}

std::string SavedAnswersNotAppliedText(const std::string& problem) {
  return "The saved configuration was not used: " + problem +
         ". The consultation starts without it.";
}

}  // namespace kq::com
