// The "@" command keywords and their codes. Every line of a command procedure
// begins with "@" and a keyword; the runner, the router and the block scanners
// all work with the keyword's code. A declared external function is called by
// writing "@" and its name where a keyword stands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::commands {
struct tDllFunction;
}

namespace kq::proclang {

// 0: neither a keyword nor a declared function.
enum : uint16_t {
  kCmdNone = 0,
  kCmdAssign = 1,
  kCmdIf = 2,
  kCmdElse = 3,
  kCmdEndif = 4,
  kCmdWhile = 5,
  kCmdWend = 6,
  kCmdFor = 7,
  kCmdNext = 8,
  kCmdRem = 9,
  kCmdReturn = 10,
  kCmdDdeinitiate = 11,
  kCmdDdeterminate = 12,
  kCmdDdepoke = 13,
  kCmdDdeexec = 14,
  kCmdDderequest = 15,
  kCmdEvaluate = 16,
  kCmdClear = 17,
  kCmdDllopen = 18,
  kCmdDllcall = 19,
  kCmdDllclose = 20,
  kCmdClipboardsettext = 21,
  kCmdClipboardgettext = 22,
  kCmdShell = 23,
  kCmdProg = 24,
  kCmdExclude = 25,
  kCmdStr = 26,
  kCmdVal = 27,
  kCmdUpcase = 28,
  kCmdPad = 29,
  kCmdUnpad = 30,
  kCmdTime = 31,
  kCmdDate = 32,
  kCmdLength = 33,
  kCmdCopy = 34,
  kCmdConcat = 35,
  kCmdDelfile = 36,
  kCmdInitarray = 37,
  kCmdNumtolog = 38,
  kCmdLogtonum = 39,
  kCmdProb = 40,
  kCmdHelp = 41,
  kCmdReadvariables = 42,
  kCmdWritevariables = 43,
  kCmdPos = 44,
  kCmdFopen = 45,
  kCmdFclose = 46,
  kCmdFreset = 47,
  kCmdFread = 48,
  kCmdFwrite = 49,
  kCmdInline = 50,
  kCmdSelectcase = 51,
  kCmdCase = 52,
  kCmdEndselect = 53,
  kCmdDoevents = 54,
  kCmdDdetimeout = 55,
  kCmdListop = 56,
  kCmdReadln = 57,
  kCmdDdepause = 58,
  kCmdGetshare = 59,
  kCmdReleaseshare = 60,
  kCmdOdbcconnect = 61,
  kCmdOdbcexecsql = 62,
  kCmdOdbcgetresult = 63,
  kCmdOdbcdisconnect = 64,
  kCmdMessage = 65,
  kCmdChain = 66,
  kCmdFexists = 67,
  kCmdDo = 68,
  kCmdDispconfig = 69,
  kCmdRollup = 70,
  kCmdAddnode = 71,
  kCmdDelnode = 72,
  kCmdGetnodecount = 73,
  kCmdGetnodetype = 74,
  kCmdConfigload = 75,
  kCmdConfigsave = 76,
  kCmdSlotodbcread = 77,
  kCmdSlotodbcset = 78,
  kCmdDoconfig = 79,
  kCmdInitconfig = 80,
  kCmdRepeat = 81,
  kCmdUntil = 82,
  kCmdWith = 83,
  kCmdEndwith = 84,
  kCmdGetnodename = 85,
  kCmdGetnodelevel = 86,
  kCmdFselect = 87,
  kCmdExit = 88,
  kCmdGetinstanceno = 89,
  kCmdGetdistoptmode = 90,
  kCmdRandseed = 91,
  kCmdOle2open = 92,
  kCmdOle2call = 93,
  kCmdOle2close = 94,
  kCmdServerpause = 95,
  kCmdRuleweight = 96,
  kCmdOndlgevent = 97,
  kCmdEnddlgevent = 98,
  kCmdValidvals = 99,
  kCmdOdbcvalidate = 100,
  kCmdDim = 101,
  kCmdAttribvals = 102,
  kCmdMakevalid = 103,
  kCmdRollupinc = 104,
  kCmdMakecud = 105,
  kCmdDecodecud = 106,
  kCmdValidvals2 = 107,
  kCmdGetactivexcud = 108,
  kCmdSetactivexcud = 109,
  kCmdKqapath = 110,
  kCmdBomlog = 111,
  kCmdOle2put = 112,
  kCmdOle2get = 113,
  kCmdActivexreturnAdd = 114,
  kCmdActivexreturnClear = 115,
  kCmdActivexreturnAddfile = 116,
  kCmdGetreporttext = 117,
  kCmdPause = 118,
  kCmdAssert = 119,
  kCmdSetdlgexitproc = 120,
  kCmdBomdump = 121,
  kCmdShellexec = 122,
  kCmdUscadd = 123,
  kCmdUscaddodbc = 124,
  kCmdDecodedate = 125,
  kCmdOdbcconnectmode = 126,
  kCmdUscclear = 127,
  kCmdUscunlimited = 128,
  kCmdUscpropdescodbc = 129,
  kCmdSeterrorhandler = 130,
  kCmdUscmatch2 = 131,
  kCmdGetvalidvals = 132,
  kCmdMakexmlcud = 133,
  kCmdXmlbomlog = 134,
  kCmdUscmatch = 135,
  kCmdConstrain = 136,
  kCmdUsccomplete = 137,
  kCmdRunmode = 138,
  kCmdSendmail = 139,
  kCmdDocbr = 140,
  kCmdInherited = 141,
  kCmdGetbom = 142,
  kCmdExposedtostr = 143,
  kCmdExposedtofile = 144,
  kCmdExposedshow = 145,
  kCmdHierarchytostr = 146,
  kCmdHierarchytofile = 147,
  kCmdHierarchyshow = 148,
  kCmdExposedfromstr = 149,
  kCmdExposedfromfile = 150,
  kCmdDialogrefresh = 151,
  kCmdHierarchyfromfile = 152,
  kCmdDecodedata = 153,
  kCmdEncodedata = 154,
  kCmdDocbrwhy = 155,
  kCmdElseif = 156,
  kCmdValidateconfig = 157,
  kCmdHierarchyfromstr = 158,
  kCmdHierarchytofileext = 159,
  kCmdHierarchytostrext = 160,
  kCmdHierarchyfromfileext = 161,
  kCmdHierarchyfromstrext = 162,
  kCmdKqaversion = 163,
  kCmdCheckselectionstatus = 164,
  kCmdWhyinvalid = 165,
  kCmdSetmousepointer = 993,
  kCmdParse = 994,
  kCmdSetfocus = 995,
  kCmdJavaStart = 996,
  kCmdDebug = 998,
  kCmdDllFunction = 999,  // the word names a declared external function
};

struct tCommandKeyword {
  std::string_view word;
  uint16_t code;
};

// Every keyword the recogniser knows, with its code.
std::span<const tCommandKeyword> CommandKeywords();

// The longest view examined, "@" included.
inline constexpr uint16_t kCommandViewMax = 255;

// `text` points at the "@" of a command; `length` counts the view with the
// "@". The word after the "@" is upper-cased (ASCII letters only) and trimmed
// of blanks, then matched exactly against the keywords and, failing those,
// against the declared external functions (code 999, `function` set). In
// every other case `function` is set to nullptr. The text is only read.
uint16_t RecogniseCommand(tKqinstance& kq, const char* text, uint16_t length,
                          commands::tDllFunction*& function);

}  // namespace kq::proclang
