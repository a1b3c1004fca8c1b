/*
 * Turns the word after an "@" into the numeric code of a command. A constant table pairs words
 * with codes; a hash index is built from it on the first lookup and shared from then on.
 * RecogniseCommand checks the view, upper-cases and trims a private copy of the word, and searches
 * the index before it asks for a declared external function. CommandKeywords hands out the table
 * itself, so both ways in work from one list of words.
 */
#include "server/proclang/command_keywords.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

using Keyword = tCommandKeyword;

// Words must be in capitals and without surrounding blanks, because the lookup compares them
// exactly with an upper-cased, trimmed word. An entry's position does not affect the code it
// yields. A code without an entry here, such as kCmdDllFunction, cannot be reached by writing a
// keyword. The words are string literals, so views of them stay valid for the whole run.
constexpr Keyword kKeywords[] = {
    {"ASSIGN", kCmdAssign},
    {"IF", kCmdIf},
    {"ELSE", kCmdElse},
    {"ENDIF", kCmdEndif},
    {"WHILE", kCmdWhile},
    {"WEND", kCmdWend},
    {"FOR", kCmdFor},
    {"NEXT", kCmdNext},
    {"REM", kCmdRem},
    {"RETURN", kCmdReturn},
    {"DDEINITIATE", kCmdDdeinitiate},
    {"DDETERMINATE", kCmdDdeterminate},
    {"DDEPOKE", kCmdDdepoke},
    {"DDEEXEC", kCmdDdeexec},
    {"DDEREQUEST", kCmdDderequest},
    {"EVALUATE", kCmdEvaluate},
    {"CLEAR", kCmdClear},
    {"DLLOPEN", kCmdDllopen},
    {"DLLCALL", kCmdDllcall},
    {"DLLCLOSE", kCmdDllclose},
    {"CLIPBOARDSETTEXT", kCmdClipboardsettext},
    {"CLIPBOARDGETTEXT", kCmdClipboardgettext},
    {"SHELL", kCmdShell},
    {"PROG", kCmdProg},
    {"EXCLUDE", kCmdExclude},
    {"STR", kCmdStr},
    {"VAL", kCmdVal},
    {"UPCASE", kCmdUpcase},
    {"PAD", kCmdPad},
    {"UNPAD", kCmdUnpad},
    {"TIME", kCmdTime},
    {"DATE", kCmdDate},
    {"LENGTH", kCmdLength},
    {"COPY", kCmdCopy},
    {"CONCAT", kCmdConcat},
    {"DELFILE", kCmdDelfile},
    {"INITARRAY", kCmdInitarray},
    {"NUMTOLOG", kCmdNumtolog},
    {"LOGTONUM", kCmdLogtonum},
    {"PROB", kCmdProb},
    {"HELP", kCmdHelp},
    {"READVARIABLES", kCmdReadvariables},
    {"WRITEVARIABLES", kCmdWritevariables},
    {"POS", kCmdPos},
    {"FOPEN", kCmdFopen},
    {"FCLOSE", kCmdFclose},
    {"FRESET", kCmdFreset},
    {"FREAD", kCmdFread},
    {"FWRITE", kCmdFwrite},
    {"INLINE", kCmdInline},
    {"SELECTCASE", kCmdSelectcase},
    {"CASE", kCmdCase},
    {"ENDSELECT", kCmdEndselect},
    {"DOEVENTS", kCmdDoevents},
    {"DDETIMEOUT", kCmdDdetimeout},
    {"LISTOP", kCmdListop},
    {"READLN", kCmdReadln},
    {"DDEPAUSE", kCmdDdepause},
    {"GETSHARE", kCmdGetshare},
    {"RELEASESHARE", kCmdReleaseshare},
    {"ODBCCONNECT", kCmdOdbcconnect},
    {"ODBCEXECSQL", kCmdOdbcexecsql},
    {"ODBCGETRESULT", kCmdOdbcgetresult},
    {"ODBCDISCONNECT", kCmdOdbcdisconnect},
    {"MESSAGE", kCmdMessage},
    {"CHAIN", kCmdChain},
    {"FEXISTS", kCmdFexists},
    {"DO", kCmdDo},
    {"DISPCONFIG", kCmdDispconfig},
    {"ROLLUP", kCmdRollup},
    {"ADDNODE", kCmdAddnode},
    {"DELNODE", kCmdDelnode},
    {"GETNODECOUNT", kCmdGetnodecount},
    {"GETNODETYPE", kCmdGetnodetype},
    {"CONFIGLOAD", kCmdConfigload},
    {"CONFIGSAVE", kCmdConfigsave},
    {"SLOTODBCREAD", kCmdSlotodbcread},
    {"SLOTODBCSET", kCmdSlotodbcset},
    {"DOCONFIG", kCmdDoconfig},
    {"INITCONFIG", kCmdInitconfig},
    {"REPEAT", kCmdRepeat},
    {"UNTIL", kCmdUntil},
    {"WITH", kCmdWith},
    {"ENDWITH", kCmdEndwith},
    {"GETNODENAME", kCmdGetnodename},
    {"GETNODELEVEL", kCmdGetnodelevel},
    {"FSELECT", kCmdFselect},
    {"EXIT", kCmdExit},
    {"GETINSTANCENO", kCmdGetinstanceno},
    {"GETDISTOPTMODE", kCmdGetdistoptmode},
    {"RANDSEED", kCmdRandseed},
    {"OLE2OPEN", kCmdOle2open},
    {"OLE2CALL", kCmdOle2call},
    {"OLE2CLOSE", kCmdOle2close},
    {"SERVERPAUSE", kCmdServerpause},
    {"RULEWEIGHT", kCmdRuleweight},
    {"ONDLGEVENT", kCmdOndlgevent},
    {"ENDDLGEVENT", kCmdEnddlgevent},
    {"VALIDVALS", kCmdValidvals},
    {"ODBCVALIDATE", kCmdOdbcvalidate},
    {"DIM", kCmdDim},
    {"ATTRIBVALS", kCmdAttribvals},
    {"MAKEVALID", kCmdMakevalid},
    {"ROLLUPINC", kCmdRollupinc},
    {"MAKECUD", kCmdMakecud},
    {"DECODECUD", kCmdDecodecud},
    {"VALIDVALS2", kCmdValidvals2},
    {"GETACTIVEXCUD", kCmdGetactivexcud},
    {"SETACTIVEXCUD", kCmdSetactivexcud},
    {"KQAPATH", kCmdKqapath},
    {"BOMLOG", kCmdBomlog},
    {"OLE2PUT", kCmdOle2put},
    {"OLE2GET", kCmdOle2get},
    {"ACTIVEXRETURN_ADD", kCmdActivexreturnAdd},
    {"ACTIVEXRETURN_CLEAR", kCmdActivexreturnClear},
    {"ACTIVEXRETURN_ADDFILE", kCmdActivexreturnAddfile},
    {"GETREPORTTEXT", kCmdGetreporttext},
    {"PAUSE", kCmdPause},
    {"ASSERT", kCmdAssert},
    {"SETDLGEXITPROC", kCmdSetdlgexitproc},
    {"BOMDUMP", kCmdBomdump},
    {"SHELLEXEC", kCmdShellexec},
    {"USCADD", kCmdUscadd},
    {"USCADDODBC", kCmdUscaddodbc},
    {"DECODEDATE", kCmdDecodedate},
    {"ODBCCONNECTMODE", kCmdOdbcconnectmode},
    {"USCCLEAR", kCmdUscclear},
    {"USCUNLIMITED", kCmdUscunlimited},
    {"USCPROPDESCODBC", kCmdUscpropdescodbc},
    {"SETERRORHANDLER", kCmdSeterrorhandler},
    {"USCMATCH2", kCmdUscmatch2},
    {"GETVALIDVALS", kCmdGetvalidvals},
    {"MAKEXMLCUD", kCmdMakexmlcud},
    {"XMLBOMLOG", kCmdXmlbomlog},
    {"USCMATCH", kCmdUscmatch},
    {"CONSTRAIN", kCmdConstrain},
    {"USCCOMPLETE", kCmdUsccomplete},
    {"RUNMODE", kCmdRunmode},
    {"SENDMAIL", kCmdSendmail},
    {"DOCBR", kCmdDocbr},
    {"INHERITED", kCmdInherited},
    {"GETBOM", kCmdGetbom},
    {"EXPOSEDTOSTR", kCmdExposedtostr},
    {"EXPOSEDTOFILE", kCmdExposedtofile},
    {"EXPOSEDSHOW", kCmdExposedshow},
    {"HIERARCHYTOSTR", kCmdHierarchytostr},
    {"HIERARCHYTOFILE", kCmdHierarchytofile},
    {"HIERARCHYSHOW", kCmdHierarchyshow},
    {"EXPOSEDFROMSTR", kCmdExposedfromstr},
    {"EXPOSEDFROMFILE", kCmdExposedfromfile},
    {"DIALOGREFRESH", kCmdDialogrefresh},
    {"HIERARCHYFROMFILE", kCmdHierarchyfromfile},
    {"DECODEDATA", kCmdDecodedata},
    {"ENCODEDATA", kCmdEncodedata},
    {"DOCBRWHY", kCmdDocbrwhy},
    {"ELSEIF", kCmdElseif},
    {"VALIDATECONFIG", kCmdValidateconfig},
    {"HIERARCHYFROMSTR", kCmdHierarchyfromstr},
    {"HIERARCHYTOFILEEXT", kCmdHierarchytofileext},
    {"HIERARCHYTOSTREXT", kCmdHierarchytostrext},
    {"HIERARCHYFROMFILEEXT", kCmdHierarchyfromfileext},
    {"HIERARCHYFROMSTREXT", kCmdHierarchyfromstrext},
    {"KQAVERSION", kCmdKqaversion},
    {"CHECKSELECTIONSTATUS", kCmdCheckselectionstatus},
    {"WHYINVALID", kCmdWhyinvalid},
    {"SETMOUSEPOINTER", kCmdSetmousepointer},
    {"PARSE", kCmdParse},
    {"SETFOCUS", kCmdSetfocus},
    {"JAVA_START", kCmdJavaStart},
    {"DEBUG", kCmdDebug},
};

// The static initialiser runs once, even when several threads make the first call together, and
// the map is only read afterwards, so lookups need no lock. The map is not deleted, so it can
// still be used while other static objects are destroyed at exit.
const std::unordered_map<std::string_view, uint16_t>& KeywordIndex() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, uint16_t>();
    // The keys are views of the table's literals and copy no text. emplace keeps an entry that is
    // already present, so if a word stood twice in the table, its first code would win.
    for (const Keyword& k : kKeywords) m->emplace(k.word, k.code);
    return m;
  }();
  return *index;
}

}  // namespace

// The span refers to the static table, so it stays valid and the caller has nothing to release.
std::span<const tCommandKeyword> CommandKeywords() {
  return kKeywords;
}

uint16_t RecogniseCommand(tKqinstance& kq, const char* text, uint16_t length,
                          commands::tDllFunction*& function) {
  // Cleared before the checks, so that the early return too leaves no pointer from an earlier
  // call.
  function = nullptr;
  // The null and length tests must come before the read of text[0]. A lone "@" is too short, and a
  // view of 256 characters is too long.
  if (!text || length > kCommandViewMax || length < 2 || text[0] != '@') return kCmdNone;
  // The copy leaves out the "@". For example, "@ if " becomes " IF " and, once trimmed, "IF",
  // which gives code 2.
  std::string word(text + 1, length - 1);
  // Letters are converted by range and not through toupper, so the result does not depend on the
  // locale and bytes above 127 stay as they are.
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The view points into word, so word must stay alive and unchanged until both lookups are done.
  const std::string_view trimmed = kb::TrimBlanks(word);

  const auto& index = KeywordIndex();
  // Keywords come first, so a declared function that shares its name with a keyword is not reached
  // through "@".
  if (auto it = index.find(trimmed); it != index.end()) return it->second;
  if (commands::tDllFunction* f = commands::FindDllFunction(kq, trimmed)) {
    function = f;
    return kCmdDllFunction;
  }
  return kCmdNone;
}

}  // namespace kq::proclang
