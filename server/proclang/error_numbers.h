// The command language's error numbers and the catalogue numbers of its
// messages, one name each. An error number can go with more than one message
// (200 is "Uninitialized parameter" and also "Index out of bounds" and
// "Invalid comparitor"), so the two are separate lists; the error's name is
// that of its most common meaning.
//
// The names live in a namespace of their own that the procedure language and
// the command library take in with a using-directive: a name declared in one
// of those namespaces hides the one here rather than clashing with it.
#pragma once

#include <cstdint>

namespace kq::error_numbers {

enum : int32_t {
  // A failure whose report has already been made (an inherited run, or a
  // function called in an expression, that an error report ended): the
  // runner ends its own run with 11 without reporting it again, so that a
  // failure deep in a chain of calls reaches the client once.
  kErrAlreadyReported = -1,
  kErrLoadingObject = 126,
  kErrCannotOpenFile = 172,
  kErrOutOfRange = 197,
  kErrSyntax = 198,
  kErrUnknownVariable = 199,
  kErrUninitialised = 200,
  kErrInvalidType = 201,
  kErrNotNumeric = 202,
  kErrNotMultiSelect = 203,
  kErrExpressionExpected = 205,
  kErrNoEndIf = 206,
  kErrNoWend = 207,
  kErrNoEndSelect = 208,
  kErrWhileFull = 209,
  kErrNotInWhile = 210,
  kErrForFull = 211,
  kErrNotInFor = 213,
  kErrUnknownControl = 214,
  kErrEqualsExpected = 216,
  kErrDdeExec = 218,
  kErrDdePoke = 219,
  kErrDdeRequest = 220,
  kErrDdeReturnedData = 221,
  kErrNotKnowledgeObject = 223,
  kErrDuplicateFunction = 224,
  kErrInvalidFunctionName = 225,
  kErrCannotOpenDll = 226,
  kErrInvalidParamCount = 227,
  kErrUnknownDllFunction = 228,
  kErrUserBreak = 232,
  kErrUnknownExcludedValue = 234,
  kErrNotAllowedHere = 235,
  kErrDeletingFile = 236,
  kErrInvalidValueNumber = 237,
  kErrNotInIf = 238,
  kErrDdeInitiate = 239,
  kErrUnknownType = 240,
  kErrNotStringVariable = 241,
  kErrNotNumericType = 242,
  kErrNotAnArray = 243,
  kErrNotListObject = 244,
  kErrInvalidEntryInFile = 245,
  kErrCannotCreateFile = 246,
  kErrBadFileNumber = 247,
  kErrWrongFileMode = 248,
  kErrReadingFile = 249,
  kErrInputFileData = 250,
  kErrFileWrite = 251,
  kErrUnknownValue = 252,
  kErrUnknownCommand = 254,
  kErrInvalidFieldNumber = 272,
  kErrCantCallHelp = 288,
  kErrShareCreate = 293,
  kErrShareRelease = 294,
  kErrInvalidDatabaseHandle = 299,
  kErrNoDateData = 300,
  kErrUnknownObject = 327,
  kErrCannotRunObject = 328,
  kErrRepeatFull = 331,
  kErrNotInRepeat = 332,
  kErrOleFailed = 335,
  kErrInvalidName = 337,
  kErrDuplicateName = 338,
  kErrInvalidParameter = 339,
  kErrInvalidReturn = 340,
  kErrInvalidCud = 341,
  kErrDivisionByZero = 342,
  kErrChaining = 344,
  kErrShellExec = 345,
  kErrWinExec = 354,
  kErrOleUnknownMember = 355,
  kErrOleNotInterface = 356,
  kErrDotExpected = 357,
  kErrNoInterface = 358,
  kErrInvalidNumeric = 359,
  kErrDuplicateInstance = 360,
  kErrUnknownListValue = 361,
  kErrNoNext = 363,
};

// Catalogue numbers (the texts are in server/kb/store/messages.cpp).
enum : int {
  kMsgOr = 65136,                     // "or"
  kMsgNone = 65143,                   // "<None>"
  kMsgShareFileName = 65159,          // "SHARE$1.~~~"
  kMsgAnd = 65166,                    // "And"
  kMsgErrorLine = 65200,              // "Error : $1"
  kMsgFullNode = 65201,               // "Full node referencing required"
  kMsgChainNotExported = 65202,       // "Chain error : sub KQA ($1) not exported"
  kMsgChaining = 65203,               // "Error chaining to : $1"
  kMsgShellExec = 65204,              // "ShellExec Error"
  kMsgSendMail = 65205,               // "Error sending MAPI message ($1)"
  kMsgInvalidComparitor = 65206,      // "Invalid comparitor"
  kMsgDotExpected = 65207,            // ". expected"
  kMsgNoInterface = 65208,            // "Uninitialised interface"
  kMsgIndexOutOfBounds = 65209,       // "Index out of bounds"
  kMsgInstanceName = 65210,           // "Invalid instance value name"
  kMsgDuplicateInstance = 65211,      // "Duplicate instance value name"
  kMsgUnknownListValue = 65212,       // "Unknown list value ($1)"
  kMsgInvalidNumeric = 65213,         // "Invalid numeric/date value ($1)"
  kMsgNoNext = 65214,                 // "Cannot find matching NEXT command"
  kMsgLoadingObject = 65215,          // "Error loading knowledge object"
  kMsgUninitialised = 65216,          // "Uninitialized parameter"
  kMsgDivisionByZero = 65217,         // "Division by zero"
  kMsgExpressionExpected = 65218,     // "Expression expected"
  kMsgNoEndIf = 65219,                // "Cannot find EndIf"
  kMsgNoWend = 65220,                 // "Cannot find Wend"
  kMsgNoEndSelect = 65221,            // "Cannot find EndSelect"
  kMsgWhileFull = 65222,              // "Maximum number of while loops reached"
  kMsgNotInWhile = 65223,             // "Not within a while loop"
  kMsgForFull = 65224,                // "Maximum number of for loops reached"
  kMsgNotInFor = 65225,               // "Not within a for loop"
  kMsgUnknownControl = 65226,         // "Unknown control variable"
  kMsgRepeatFull = 65227,             // "Maximum number of repeat loops reached"
  kMsgNotInRepeat = 65228,            // "Not within a repeat loop"
  kMsgSuspendFailed = 65229,          // "Error suspending secondary thread"
  kMsgWinExec = 65230,                // "WinExec Error"
  kMsgCommandError = 65231,           // "Command error in procedure : $1"
  kMsgBadFileNumber = 65232,          // "Bad file number"
  kMsgWrongFileMode = 65233,          // "Wrong file mode"
  kMsgReadingFile = 65234,            // "Error reading file"
  kMsgInvalidFieldNumber = 65235,     // "Invalid field number"
  kMsgInputFileData = 65236,          // "Error in input file data"
  kMsgFileWrite = 65237,              // "File write error"
  kMsgNotMultiSelect = 65238,         // "Not a multi select list knowledge object"
  kMsgUnknownExcludedValue = 65239,   // "Unknown value"
  kMsgUserBreak = 65240,              // "User break"
  kMsgShareCreate = 65241,            // "Error creating share file"
  kMsgShareRelease = 65242,           // "Error releasing share file"
  kMsgInvalidDatabaseHandle = 65243,  // "Invalid database handle"
  kMsgNoDateData = 65244,             // "Does not contain date data"
  kMsgUnknownCommand = 65245,         // "Unknown command"
  kMsgUnknownVariable = 65246,        // "Unknown variable"
  kMsgInvalidReturn = 65247,          // "Invalid return value"
  kMsgDdeRequest = 65248,             // "Error during DDErequest"
  kMsgDdeReturnedData = 65249,        // "Error in returned data"
  kMsgUnknownType = 65250,            // "Unknown type"
  kMsgDuplicateFunction = 65251,      // "Duplicate function name"
  kMsgInvalidFunctionName = 65252,    // "Invalid function name"
  kMsgCannotOpenDll = 65253,          // "Cannot open DLL"
  kMsgInvalidParamCount = 65254,      // "Invalid number of params"
  kMsgUnknownDllFunction = 65255,     // "Unknown DLL function"
  kMsgNotNumeric = 65256,             // "Does not contain numeric data"
  kMsgDeletingFile = 65257,           // "Error deleting file"
  kMsgNotAnArray = 65258,             // "Not an array"
  kMsgNotListObject = 65259,          // "Not a list knowledge object"
  kMsgInvalidValueNumber = 65260,     // "Invalid value number"
  kMsgCantCallHelp = 65261,           // "Can't call WinHelp"
  kMsgInvalidEntryInFile = 65262,     // "Invalid entry in file (field $1)"
  kMsgCannotCreateFile = 65263,       // "Cannot create file"
  kMsgUnknownValue = 65264,           // "Unknown value"
  kMsgNotAllowedHere = 65265,         // "Command not allowed here"
  kMsgOutOfRange = 65266,             // "Out of range"
  kMsgNotNumericType = 65267,         // "Not a numeric type"
  kMsgInvalidName = 65268,            // "Invalid name"
  kMsgDuplicateName = 65269,          // "Duplicate name"
  kMsgCannotRunObject = 65270,        // "Cannot run object"
  kMsgInvalidParameter = 65271,       // "Invalid Parameter"
  kMsgNotStringVariable = 65272,      // "Not a string variable"
  kMsgInvalidCud = 65273,             // "Invalid CUD"
  kMsgCannotOpenFile = 65274,         // "Cannot open file : $1"
  kMsgUnknownObject = 65275,          // "Unknown object"
  kMsgNotInIf = 65276,                // "Not within an if"
  kMsgDdeInitiate = 65277,            // "Cannot initiate DDE conversation"
  kMsgDdeExec = 65278,                // "Error during DDEexec"
  kMsgDdePoke = 65279,                // "Error during DDEpoke"
  kMsgEqualsExpected = 65290,         // "= expected"
  kMsgInvalidType = 65291,            // "Invalid type"
  kMsgSyntax = 65292,                 // "Syntax error"
  kMsgNotKnowledgeObject = 65293,     // "Not an knowledge object"
  kMsgUnsupported = 65294,            // "Unsupported command"
};

}  // namespace kq::error_numbers

namespace kq::proclang {
using namespace kq::error_numbers;
}  // namespace kq::proclang

namespace kq::commands {
using namespace kq::error_numbers;
}  // namespace kq::commands
