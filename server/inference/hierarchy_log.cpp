#include "server/inference/hierarchy_log.h"

#include <cstdio>

#include "platform/locale_settings.h"
#include "platform/variant.h"
#include "server/inference/back_stack.h"
#include "server/inference/inference_state.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"

namespace kq::inference {

tHierarchyLog& GetHierarchyLog(tKqinstance& kq) {
  return Inference(kq).hierarchyLog;
}

void InitHierarchyLog(tHierarchyLog& log) {
  log.depth = 0;
  log.serialCounter = 0;
  log.entries.clear();
}

void FreeHierarchyLog(tHierarchyLog& log) {
  InitHierarchyLog(log);
}

int32_t AddHierarchyLogEntry(tKqinstance& kq) {
  tHierarchyLog& log = GetHierarchyLog(kq);
  tHierarchyLogEntry entry;
  entry.serial = ++log.serialCounter;
  entry.depth = log.depth;
  log.entries.push_back(std::move(entry));
  return log.count();
}

int32_t AddLoggedProperty(tHierarchyLogEntry& entry, int32_t valueNumber, const std::string& name) {
  tLoggedProperty p;
  p.name = name.substr(0, 40);
  p.valueNumber = valueNumber;
  entry.props.push_back(std::move(p));
  return static_cast<int32_t>(entry.props.size());
}

void FormatLoggedValue(const tLoggedProperty& property, bool canonical, std::string& text) {
  char buffer[400];
  switch (property.type) {
    case kLoggedInt:
      text = std::to_string(property.intValue);
      break;
    case kLoggedFloat: {
      std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(property.decimals),
                    property.number);
      text = buffer;
      const char separator = platform::CurrentLocale().decimalSeparator;
      if (!canonical && separator != '.')
        for (char& c : text)
          if (c == '.') c = separator;
      break;
    }
    case kLoggedBool:
      text = kb::BoolToText(property.boolValue);
      break;
    case kLoggedDate: {
      if (!canonical) {
        text = kb::FormatShortDate(property.number);
        break;
      }
      int y, m, d, h, mi, s;
      if (platform::DecodeOleDate(property.number, y, m, d, h, mi, s)) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        text = buffer;
      } else {
        text.clear();
      }
      break;
    }
    case kLoggedText:
      text = property.text;
      break;
    case kLoggedList:
      text.clear();
      for (size_t i = 0; i < property.list.size(); ++i) {
        if (i) text += ',';
        text += property.list[i];
      }
      if (property.list.size() >= 2) text = "[" + text + "]";
      break;
    default:
      text.clear();
  }
}

namespace {

const tHierarchyLogEntry* LogEntry(tKqinstance& kq, int32_t entry) {
  const tHierarchyLog& log = GetHierarchyLog(kq);
  if (entry < 1 || entry > log.count()) return nullptr;
  return &log.entries[entry - 1];
}

const tLoggedProperty* LogRecord(tKqinstance& kq, int32_t entry, int32_t record) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  if (!e || record < 1 || record > static_cast<int32_t>(e->props.size())) return nullptr;
  return &e->props[record - 1];
}

}  // namespace

int32_t HierarchyLogCount(tKqinstance& kq) {
  return GetHierarchyLog(kq).count();
}

std::string HierarchyLogNodeName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->nodeName : std::string();
}

std::string HierarchyLogHierarchyName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->hierarchyName : std::string();
}

int32_t HierarchyLogDepth(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->depth : 0;
}

kb::TItemId HierarchyLogNodeItem(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->nodeItem : kb::TItemId{};
}

std::string HierarchyLogBaseClassName(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? e->baseClassName : std::string();
}

int32_t HierarchyLogRecordCount(tKqinstance& kq, int32_t entry) {
  const tHierarchyLogEntry* e = LogEntry(kq, entry);
  return e ? static_cast<int32_t>(e->props.size()) : 0;
}

std::string HierarchyLogRecordName(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  return p ? p->name : std::string();
}

int32_t HierarchyLogRecordValueNumber(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  return p ? p->valueNumber : 0;
}

std::string HierarchyLogRecordText(tKqinstance& kq, int32_t entry, int32_t record) {
  const tLoggedProperty* p = LogRecord(kq, entry, record);
  std::string text;
  if (p) FormatLoggedValue(*p, true, text);
  return text;
}

// ---- the display commands' back ends ------------------------------------------

namespace {

// True when a recorded answer stands for the display; the flag is cleared
// once the recorded answers run out.
bool AnsweredByReplay(tKqinstance& kq, bool* replayFlag) {
  if (!replayFlag || !*replayFlag) return false;
  if (ReplayBackStack(kq)) return true;
  *replayFlag = false;
  return false;
}

}  // namespace

int16_t ShowHierarchyDisplay(tKqinstance& kq, const kb::TItemId& hierarchy, bool* replayFlag) {
  if (AnsweredByReplay(kq, replayFlag)) return 0;
  return static_cast<int16_t>(dialogs::SendDispConfigStop(kq, hierarchy));
}

void ShowExposedDisplay(tKqinstance& kq, bool* replayFlag) {
  if (AnsweredByReplay(kq, replayFlag)) return;
  dialogs::SendDispExposedStop(kq);
}

}  // namespace kq::inference
