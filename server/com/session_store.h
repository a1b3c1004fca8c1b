// The session store: a consultation kept as its state log in one row of a
// database table, reached through the ODBC entry points of the engine record.
// The settings come from "KqServer.ini" in the configuration folder, else
// beside the engine library (platform/config_folder.h). Each
// operation opens its own connection and closes it whatever happens; a
// failure is logged as the error log's lines say and raised as an error that
// names the method and the step, never the connection string.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::platform {
class IniFile;
}

namespace kq::com {

inline constexpr char kSessionSettingsFile[] = "KqServer.ini";
inline constexpr char kSessionSection[] = "Database";
// A key with this value counts as missing.
inline constexpr char kSessionPlaceholder[] = "***";
// The connection string and every statement; longer ones are refused, not cut.
inline constexpr size_t kSessionStatementMax = 255;

struct SessionSettings {
  std::string file;  // the settings file's full path
  std::string connection;
  std::string table;
  std::string idField;
  std::string dataField;
  // "IdentityQuery": the statement that gives the id of the row just
  // inserted; "SELECT @@IDENTITY FROM " and the table when not set.
  std::string identityQuery;
};

// A session method's failure: what() names the method and the step.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings file in the configuration folder, else beside the library
// file `moduleFileName` (or the one a test installs, testing.h).
std::string SessionSettingsPath(const std::string& moduleFileName);

// Reads the value of `key` into `value` (the placeholder included); true when
// it is there and not the placeholder.
bool ReadSessionSetting(const platform::IniFile& ini, std::string_view key, std::string& value);

// Reads the settings file into `settings`; true, or raises SessionError for
// `method` naming the file and what is wrong with it: missing, unreadable
// ("... cannot be read (REASON)": a FIFO, a device, a folder, over 4 MiB), a
// key missing or masked ("gives no TableName in its [Database] section"), or
// a connection string holding a password while the file's permissions let
// anyone but its owner write it or anyone but its owner and its group read
// it (0640 at most, as the service's group reads files in /etc; the error
// gives the chmod that mends it).
bool LoadSessionSettings(const std::string& path, SessionSettings& settings, const char* method);

// The value of the connection string's PWD or PASSWORD attribute; empty when none.
std::string ConnectionPassword(std::string_view connection);
// The text with every occurrence of the password replaced by "***".
std::string MaskPassword(std::string text, std::string_view password);

// A session row's data as stored, untrimmed: what a transaction started
// from, and the condition of its update.
struct StoredSessionLog {
  bool null = false;  // SQL NULL
  std::string text;

  bool operator==(const StoredSessionLog&) const = default;
};

// The four operations. Each raises SessionError after logging its line.
// InsertSession runs one at a time across the process and commits the new
// row only together with its id.
int32_t InsertSession(tKqinstance& kq, const SessionSettings& settings);
void DeleteSession(tKqinstance& kq, const SessionSettings& settings, int32_t id);
// The row's data as stored; nullopt when the id has no row.
std::optional<StoredSessionLog> ReadSessionRow(tKqinstance& kq, const SessionSettings& settings,
                                               int32_t id);
// The state log the data gives: the text trimmed, empty for NULL.
std::string SessionLogText(const StoredSessionLog& stored);
// The stored state log, trimmed; empty when the id has no row or holds NULL.
std::string ReadSessionLog(tKqinstance& kq, const SessionSettings& settings, int32_t id);
// Writes `log` only while the row still holds `base`, in one statement, so
// that of two requests that started from the same state the second one to
// store is refused instead of overwriting the first. Raises SessionError
// when no row changed: the row is gone, or it holds another state.
void StoreSessionLog(tKqinstance& kq, const SessionSettings& settings, int32_t id,
                     const std::string& log, const StoredSessionLog& base);

}  // namespace kq::com
