/*
 * Turns source text into a numbered token table and a flat line list that refers to it.
 * TokeniseProcedure cuts the source at CR LF and passes the lines that are not blank to
 * TokeniseLine, which takes words from NextWord and sorts them into numbers, keywords, operators,
 * texts and names. Names become tokens tied to the variable stack, or procedure tokens, and all
 * results gather in one tTokenisation. Order matters, because a name is looked up among the tokens
 * made so far. Failures are thrown as eTokenError; tokens and variables added before the throw
 * remain.
 */
#include "server/proclang/basic_tokeniser.h"

#include <charconv>
#include <string_view>

#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/proclang/basic_keywords.h"
#include "server/proclang/basic_variables.h"

namespace kq::proclang {
namespace {

// Square brackets and the point are not delimiters, so Price[3] and 1.5 each come out of NextWord
// as one word, while a+b gives three.
bool IsWordDelimiter(char c) {
  if (kb::IsBlankChar(c)) return true;
  switch (c) {
    case '"':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ':':
    case '<':
    case '=':
    case '>':
    case '\\':
      return true;
    default:
      return false;
  }
}

[[noreturn]] void Fail(const std::string& message) {
  throw eTokenError("MAIN TOKENISER : " + message);
}

// Splits at the first `sep` outside quotes, round and square brackets; the
// rest is empty and false is returned when there is none.
bool SplitOutside(std::string_view text, char sep, std::string_view& head, std::string_view& rest) {
  // Both bracket kinds share one depth, which never drops below 0, so a stray closing bracket does
  // not hide later separators. In a(1,2),b the first comma lies at depth 1 and is passed over,
  // giving a(1,2) and b. As text is a copy of the view, callers may pass one variable as both text
  // and rest.
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == sep && depth == 0) {
      head = text.substr(0, i);
      rest = text.substr(i + 1);
      return true;
    }
  }
  head = text;
  rest = {};
  return false;
}

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if (platform::EqualsNoCase(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

tToken NamedToken(uint8_t kind, std::string_view name, int32_t index) {
  tToken t;
  t.kind = kind;
  t.text = std::string(name);
  t.varIndex = index;
  return t;
}

// The variable is stacked first because the token stores its index. If a token of the same kind
// and exact text exists, its number is returned and the new one is dropped.
int32_t DeclareVariableToken(tTokenisation& rec, std::string_view name, uint8_t kind,
                             std::string_view lo1 = {}, std::string_view hi1 = {},
                             std::string_view lo2 = {}, std::string_view hi2 = {}) {
  int32_t index = -1;
  AddStackVariable(rec, name, index, lo1, hi1, lo2, hi2);
  return FindOrAddToken(rec, NamedToken(kind, name, index));
}

void DeclareDims(tTokenisation& rec, std::string_view text) {
  std::string_view rest = text;
  for (;;) {
    std::string_view piece;
    bool more = SplitOutside(rest, ',', piece, rest);
    std::string_view decl = kb::TrimBlanks(piece);
    // The length limit covers the whole declaration, bounds included.
    if (decl.size() > kBasicNameMax) Fail("Identifier Too Long");
    size_t open = decl.find('(');
    std::string_view name = kb::TrimBlanks(decl.substr(0, open));
    if (!kb::IsValidName(name)) Fail("DIM \"" + std::string(name) + "\" Invalid identifier name");
    if (open == std::string_view::npos) {
      DeclareVariableToken(rec, name, kTokVariable);
    } else {
      std::string_view bounds = decl.substr(open + 1);
      if (bounds.empty() || bounds.back() != ')') {
        Fail("DIM -- Array not correctly instantiated...");
      }
      bounds = kb::TrimBlanks(bounds.substr(0, bounds.size() - 1));
      // For b(1 TO 10) the bounds are now "1 TO 10"; TO is found at 2, leaving "1" and "10". They
      // are handed on as text, not evaluated.
      size_t to = FindNoCase(bounds, "TO");
      if (to == std::string_view::npos) Fail("DIM -- TO expected...");
      DeclareVariableToken(rec, name, kTokVariable, kb::TrimBlanks(bounds.substr(0, to)),
                           kb::TrimBlanks(bounds.substr(to + 2)));
    }
    if (!more) break;
  }
}

void ReadFunctionHeader(tTokenisation& rec, std::string_view text) {
  // In (a:N, b:S):N the parameters end at the first closing bracket, and the result type follows
  // the first colon behind it. A type other than N or S leaves resultType as it was.
  size_t close = text.find(')');
  std::string_view params = text.substr(0, close);
  if (close != std::string_view::npos) {
    std::string_view tail = text.substr(close);
    size_t colon = tail.find(':');
    if (colon != std::string_view::npos) {
      std::string type = platform::UpperCase(kb::TrimBlanks(tail.substr(colon + 1)));
      if (type == "N") rec.resultType = kBasicResultNumber;
      if (type == "S") rec.resultType = kBasicResultText;
    }
  }
  params = kb::TrimBlanks(params);
  // The opening bracket has to go, or SplitOutside would stay at depth 1 and find neither commas
  // nor colons.
  if (!params.empty() && params.front() == '(') params.remove_prefix(1);
  std::string_view rest = params;
  for (;;) {
    std::string_view piece;
    bool more = SplitOutside(rest, ',', piece, rest);
    std::string_view name, typeText;
    // A piece without a colon ends the reading without an error; an empty parameter list leaves
    // this way too.
    if (!SplitOutside(kb::TrimBlanks(piece), ':', name, typeText)) return;
    name = kb::TrimBlanks(name);
    typeText = kb::TrimBlanks(typeText);
    char type = typeText.empty() ? 0 : platform::UpperChar(typeText.front());
    int32_t index = -1;
    AddStackVariable(rec, name, index);
    // The first letter of the type decides, in either case. With another letter the variable is
    // stacked but gets no token here.
    if (type == 'S') FindOrAddToken(rec, NamedToken(kTokTextParam, name, index));
    if (type == 'N') FindOrAddToken(rec, NamedToken(kTokNumberParam, name, index));
    if (!more) return;
  }
}

// The word's array bounds for an array item referenced whole.
void ItemBounds(tKqinstance& kq, const kb::TItemRef& ref, std::string& lo1, std::string& hi1,
                std::string& lo2, std::string& hi2) {
  // Single values, and items whose dimensions cannot be had, leave the caller's texts untouched. 5
  // rows and 1 column give 1 to 5 and no second dimension; 2 rows and 3 columns give 1 to 2 and 1
  // to 3.
  int32_t rows = 0, columns = 0;
  if (!kb::GetRefArrayDims(kq, ref, rows, columns)) return;
  if (rows <= 1 && columns <= 1) return;
  lo1 = '1';
  hi1 = std::to_string(rows);
  if (columns > 1) {
    lo2 = '1';
    hi2 = std::to_string(columns);
  }
}

// Last resort for a word that is no known variable: it is looked up among the items of the owner.
// A procedure is recorded by its item id, a method or other item by its name with a stack
// variable. Without an owner the word counts as undeclared.
int32_t ItemNameToken(tTokenisation& rec, std::string_view word) {
  if (word.size() > kBasicNameMax)
    Fail("Implicit identifier \"" + std::string(word) + "\" too Long");
  tKqinstance* kq = rec.owner;
  kb::TItemRef ref;
  bool indexGiven = false;
  if (kq && ResolveBasicName(*kq, word, ref, &indexGiven)) {
    uint32_t flags = kb::GetItemTypeFlags(*kq, ref);
    if (flags & kb::kTypeProcedure) {
      tToken t;
      t.kind = kTokProcedure;
      kb::GetRefItemId(*kq, ref, t.procId);
      return FindOrAddToken(rec, t);
    }
    if (flags & kb::kTypeObjectMethod) return DeclareVariableToken(rec, word, kTokMethod);
    std::string lo1, hi1, lo2, hi2;
    // A word with its own index names one element, so the bounds of the whole array do not apply.
    if ((flags & kb::kTypeArray) && !indexGiven) ItemBounds(*kq, ref, lo1, hi1, lo2, hi2);
    return DeclareVariableToken(rec, word, kTokVariable, lo1, hi1, lo2, hi2);
  }
  // A second lookup by plain name accepts procedures alone; another kind of item found this way is
  // still reported as undeclared.
  if (kq) {
    kb::TItemRef plain;
    if (kb::FindItemByName(*kq, nullptr, word, plain) &&
        (kb::GetItemTypeFlags(*kq, plain) & kb::kTypeProcedure)) {
      tToken t;
      t.kind = kTokProcedure;
      kb::GetRefItemId(*kq, plain, t.procId);
      return FindOrAddToken(rec, t);
    }
  }
  Fail("Undeclared identifier : \"" + std::string(word) +
       "\".  If a variable, DIM command does not exist");
}

// Names are compared with case here, unlike in FindVariableToken. TokeniseLine asks there first
// for plain names, so X after x reuses the token of x.
bool SameToken(const tToken& a, const tToken& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kTokNumber:
      return a.number == b.number;
    case kTokKeyword:
    case kTokOperator:
      return a.code == b.code;
    case kTokProcedure:
      return kb::SameItemId(a.procId, b.procId);
    case kTokVariable:
    case kTokMethod:
    case kTokTextParam:
    case kTokNumberParam:
      return a.text == b.text;
    default:
      return false;
  }
}

}  // namespace

// False means nothing but blanks was left, and both views are then empty. The input is copied, so
// callers may pass the same view as text and rest.
bool NextWord(std::string_view text, std::string_view& word, std::string_view& rest) {
  text = kb::TrimLeftBlanks(text);
  if (text.empty()) {
    word = rest = {};
    return false;
  }
  size_t n = 0;
  while (n < text.size() && !IsWordDelimiter(text[n])) ++n;
  if (n > 0) {
    word = text.substr(0, n);
    if (n < text.size() && kb::IsBlankChar(text[n])) ++n;  // one blank is consumed
    rest = text.substr(n);
    return true;
  }
  // The text starts with a delimiter, which is a word by itself, except that <>, <= and >= stay
  // together. No blank is consumed here, so a text keeps the blanks right after its opening quote.
  size_t len = 1;
  if (text.size() > 1 && ((text[0] == '<' && (text[1] == '>' || text[1] == '=')) ||
                          (text[0] == '>' && text[1] == '='))) {
    len = 2;
  }
  word = text.substr(0, len);
  rest = text.substr(len);
  return true;
}

// Expects the text behind the opening delimiter. A doubled delimiter stands for one: a""b" + c
// yields a"b and leaves " + c" as the rest. If the closing delimiter is missing, rest is not
// touched and the result is false.
bool ReadQuotedText(char delimiter, std::string_view text, std::string& content,
                    std::string_view& rest) {
  content.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != delimiter) {
      content += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == delimiter) {
      content += delimiter;
      ++i;
    } else {
      rest = text.substr(i + 1);
      return true;
    }
  }
  return false;
}

// Works like ReadQuotedText with ] as the closing mark, so a]]b] yields the name a]b.
bool ReadBracketName(std::string_view text, std::string& name, std::string_view& rest) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ']') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == ']') {
      name += ']';
      ++i;
    } else {
      rest = text.substr(i + 1);
      return true;
    }
  }
  return false;
}

// Returns a number counted from 1, which leaves 0 free to mean no token. Quoted texts are not
// shared: the same literal written twice gets two tokens.
int32_t FindOrAddToken(tTokenisation& rec, const tToken& token) {
  if (token.kind != kTokText) {
    for (size_t i = 0; i < rec.tokens.size(); ++i) {
      if (SameToken(rec.tokens[i], token)) return static_cast<int32_t>(i + 1);
    }
  }
  rec.tokens.push_back(token);
  return static_cast<int32_t>(rec.tokens.size());
}

// Gives the token number of the variable used as index in a word such as Price[i]. The result is 0
// without a bracket, with an empty or all-digit index as in Price[3], or when no token for i
// exists yet. If ] is missing, the index runs to the end of the word.
int32_t ElementIndexVariable(const tTokenisation& rec, std::string_view word) {
  size_t open = word.find('[');
  if (open == std::string_view::npos) return 0;
  size_t close = word.find(']', open);
  size_t len = close == std::string_view::npos ? std::string_view::npos : close - open - 1;
  std::string_view index = kb::TrimBlanks(word.substr(open + 1, len));
  if (index.empty() || AllDigits(index)) return 0;
  return FindVariableToken(rec, index);
}

// Ignores case and covers variables and parameters; method and procedure tokens are not found.
int32_t FindVariableToken(const tTokenisation& rec, std::string_view name) {
  for (size_t i = 0; i < rec.tokens.size(); ++i) {
    const tToken& t = rec.tokens[i];
    if ((t.kind == kTokVariable || t.kind == kTokTextParam || t.kind == kTokNumberParam) &&
        t.text.size() == name.size() && platform::EqualsNoCase(t.text, name)) {
      return static_cast<int32_t>(i + 1);
    }
  }
  return 0;
}

// Later tokens move down by one, while the numbers already stored in the line list are not
// adjusted. A number out of range is ignored.
void DeleteToken(tTokenisation& rec, int32_t number) {
  if (number < 1 || number > static_cast<int32_t>(rec.tokens.size())) return;
  rec.tokens.erase(rec.tokens.begin() + (number - 1));
}

void ClearTokens(tTokenisation& rec) {
  while (!rec.tokens.empty()) DeleteToken(rec, 1);
}

void AppendLineEntry(tTokenisation& rec, int32_t value, int32_t line) {
  rec.lines.push_back({value, line});
}

void InsertLineEntry(tTokenisation& rec, int32_t position, int32_t value, int32_t line) {
  // Positions count from 1 and are clamped: in a list of 3 entries, 0 inserts at the front and 9
  // becomes 4, which appends.
  if (position < 1) position = 1;
  if (position > LineEntryCount(rec) + 1) position = LineEntryCount(rec) + 1;
  rec.lines.insert(rec.lines.begin() + (position - 1), tLineEntry{value, line});
}

int32_t LineEntryCount(const tTokenisation& rec) {
  return static_cast<int32_t>(rec.lines.size());
}

void TokeniseLine(tTokenisation& rec, std::string_view line, int32_t lineNumber) {
  // The line's entries go in only when the whole line tokenised, behind their header.
  std::vector<int32_t> entries;
  std::string_view rest = line;
  for (;;) {
    // The text before the word is kept for error messages and for reading a bracketed name again
    // from its start.
    std::string_view before = rest;
    std::string_view word;
    // An apostrophe outside a quoted text starts a comment, so the rest of the line is dropped.
    if (!NextWord(rest, word, rest) || word == "'") break;
    int32_t token = 0;
    char first = word.front();
    if (first >= '0' && first <= '9') {
      tToken t;
      t.kind = kTokNumber;
      auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), t.number);
      // The number must use up the whole word, so 12abc is refused rather than read as 12.
      if (ec != std::errc() || end != word.data() + word.size()) {
        throw eTokenError("'" + std::string(word) + "' is not a valid floating point value");
      }
      token = FindOrAddToken(rec, t);
    } else if (int32_t kw = FindKeyword(word); kw != -1) {
      // FUNCTION and DIM consume the rest of the line as declarations. They add no entries
      // themselves, but entries already gathered from the line are kept.
      if (kw == kKwFunction) {
        ReadFunctionHeader(rec, rest);
        break;
      }
      if (kw == kKwDimensionAll) {
        // Takes effect from the next word on: unknown valid names are then declared as variables
        // instead of being looked up as items.
        rec.implicitDeclaration = true;
        continue;
      }
      if (kw == kKwDim) {
        DeclareDims(rec, rest);
        break;
      }
      tToken t;
      t.kind = kTokKeyword;
      t.code = kw;
      token = FindOrAddToken(rec, t);
    } else if (int32_t op = OperatorCode(word); op != -1) {
      tToken t;
      t.kind = kTokOperator;
      t.code = op;
      token = FindOrAddToken(rec, t);
    } else if (word == "\"") {
      tToken t;
      t.kind = kTokText;
      if (!ReadQuotedText('"', rest, t.text, rest)) {
        Fail("Unmatched doublequote in \"" + std::string(before) + "\"");
      }
      token = FindOrAddToken(rec, t);
    } else if (first == '[') {
      // A bracketed name may hold blanks and delimiters: read it from the line.
      std::string_view from = kb::TrimLeftBlanks(before);
      std::string name;
      // For [Unit price] * 2 NextWord stopped at the blank after [Unit; reading again from the
      // bracket gives Unit price and resets rest to " * 2".
      if (!ReadBracketName(from.substr(1), name, rest)) {
        Fail("Unmatched field delimiter in \"" + std::string(before) + "\"");
      }
      token = FindVariableToken(rec, name);
      if (token == 0) continue;  // an unknown bracketed name is dropped quietly
    } else if (ElementIndexVariable(rec, word) != 0) {
      token = DeclareVariableToken(rec, word, kTokVariable);
    } else if (int32_t v = FindVariableToken(rec, word); v != 0) {
      token = v;
    } else if (rec.implicitDeclaration) {
      if (word.size() > kBasicNameMax) {
        Fail("Implicit identifier \"" + std::string(word) + "\" too Long");
      }
      if (!kb::IsValidName(word)) {
        Fail("Invalid implicit identifier name \"" + std::string(word) + "\"");
      }
      token = DeclareVariableToken(rec, word, kTokVariable);
    } else {
      token = ItemNameToken(rec, word);
    }
    entries.push_back(token);
  }
  if (entries.empty()) return;
  // The header holds the number of entries that follow. A line x = 1 adds 3 and then the token
  // numbers of x, = and 1, each with the source line number.
  AppendLineEntry(rec, static_cast<int32_t>(entries.size()), lineNumber);
  for (int32_t t : entries) AppendLineEntry(rec, t, lineNumber);
}

void TokeniseProcedure(tTokenisation& rec, std::string_view source) {
  static constexpr std::string_view kJavaStart = "@JAVA_START";
  static constexpr std::string_view kJavaEnd = "JAVA_END";
  // The source is zero-terminated where it comes from a record.
  if (size_t nul = source.find('\0'); nul != std::string_view::npos) source = source.substr(0, nul);
  int32_t lineNumber = 1;
  std::string line;
  size_t i = 0;
  while (i < source.size()) {
    char c = source[i];
    // CR and LF together end a line; either one alone stays in the text. Blank lines are not
    // tokenised but still raise the line number.
    if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n') {
      if (!kb::IsBlank(line)) TokeniseLine(rec, line, lineNumber);
      line.clear();
      ++lineNumber;
      i += 2;
      continue;
    }
    line += c;
    ++i;
    // The marker is recognised as soon as its last character arrives, and anything before it on
    // the same line is discarded with it.
    if (line.size() >= kJavaStart.size() &&
        platform::EqualsNoCase(std::string_view(line).substr(line.size() - kJavaStart.size()),
                               kJavaStart)) {
      // An embedded Java block is skipped whole; its lines are not counted.
      size_t end = FindNoCase(source, kJavaEnd, i);
      if (end != std::string_view::npos) {
        i = std::min(source.size(), end + kJavaEnd.size() + 2);
      } else {
        i = std::min(source.size(), i + 8);
      }
      line.clear();
    }
  }
  // The last line need not end in CR LF; what remains is tokenised here.
  if (!line.empty() && !kb::IsBlank(line) && FindNoCase(line, kJavaStart) == std::string::npos) {
    TokeniseLine(rec, line, lineNumber);
  }
}

}  // namespace kq::proclang
