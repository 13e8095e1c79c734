// The registry: three hives in one SQLite database in the machine root.
//
// Tables: keys (id, parent, name as written, folded name, last write) and
// vals (id, key, name, folded name, type, data). Names are unique per
// parent by their folded form (the upper case of Windows-1252), which is how
// Windows compares them; the name as written is what enumeration returns.
// Ids come from AUTOINCREMENT and are never reused, so the creation order is
// the order of ids (enumeration is stable), and a handle to a deleted key
// stays recognisably deleted (ERROR_KEY_DELETED) even after a new key of the
// same name is created.
//
// Concurrency: the database runs in WAL mode with a long busy time-out;
// every change is one BEGIN IMMEDIATE transaction, so several processes (and
// threads: each process has one connection behind a lock) read and write at
// once without losing a change. Open-key handles live in a per-process
// table.

#include <ovx/platform/machine_root.h>
#include <ovx/platform/text.h>
#include <win/kernel.h>
#include <win/registry.h>

#include "internal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovx::platform {
namespace {

using KeyId = sqlite3_int64;
// Fixed ids of the three hives: Open inserts these rows with exactly these ids, so every later
// lookup can treat an id of 3 or less as a hive that always exists.
constexpr KeyId kClassesRoot = 1, kCurrentUser = 2, kLocalMachine = 3;
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// Upper-cases byte by byte with AnsiToUpper, so the length never changes; the result goes into the
// fold columns, where the UNIQUE constraints and every lookup compare names, so "Software" and
// "SOFTWARE" name the same key.
std::string Fold(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = AnsiToUpper(c);
    return out;
}

// Converts the real-time clock to FILETIME units: the seconds are moved from the Unix epoch to the
// FILETIME epoch by adding 11644473600, then scaled to 100-ns ticks, with the nanoseconds added in
// 100-ns steps.
std::int64_t FileTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<std::int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

// Borrows a prepared statement owned by Registry's cache and does not finalise it; when it goes
// out of scope it resets the statement and clears its bindings, so the next Prepare of the same
// SQL starts clean.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return stmt_ != nullptr; }
    // Each Bind returns the statement, so calls chain and end in Step; binding errors are not
    // checked here and surface as a failed Step.
    Statement& Bind(int i, sqlite3_int64 v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of Fold may
    // be passed.
    Statement& Bind(int i, std::string_view text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // A zero size still passes a non-null pointer, so an empty value binds as a zero-length blob
    // and not as NULL, which the NOT NULL data column would reject.
    Statement& BindBlob(int i, const void* data, std::size_t size) {
        sqlite3_bind_blob(stmt_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(stmt_); }
    sqlite3_int64 Int(int col) { return sqlite3_column_int64(stmt_, col); }
    // Reads the column through sqlite3_column_blob, so the bytes come back as stored, including
    // any embedded NUL; a NULL column gives an empty string.
    std::string Text(int col) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    // Counts the rows changed by the most recent completed statement on the connection, so it must
    // be read straight after the Step it refers to.
    int Changes() { return sqlite3_changes(db_); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// Holds the process's single connection, its prepared statements and the open-key handle table;
// every caller takes `lock` before touching any of it.
class Registry {
public:
    // Recursive, so a thread that already holds it may lock it again.
    std::recursive_mutex lock;

    // Opens once per process; later calls return true at once. The connection is opened with
    // NOMUTEX because `lock` already serialises every use.
    bool Open() {
        if (db_) return true;
        const std::string path = detail::RootPathNoLayout() + "/registry.sqlite";
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        // Waits up to 60 seconds for another process's write transaction before a statement fails
        // with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 60000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA foreign_keys=OFF");
        // The schema and the hive rows are made inside one immediate transaction, so two processes
        // opening a new database at once do not both create them.
        if (!Exec("BEGIN IMMEDIATE")) return Close();
        const bool ok =
            Exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                 " name TEXT NOT NULL, fold TEXT NOT NULL, written INTEGER NOT NULL DEFAULT 0,"
                 " UNIQUE(parent, fold))") &&
            Exec("CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
                 " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                 " UNIQUE(key, fold))") &&
            Exec("INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
                 " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
                 " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
                 " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE')");
        // Close resets db_ and returns false, so a later call to Open tries again from the start.
        if (!ok) {
            Exec("ROLLBACK");
            return Close();
        }
        Exec("COMMIT");
        return true;
    }

    bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Keeps one persistent statement per SQL text. Every Statement for the same SQL shares that
    // one sqlite3_stmt, so two Statements of the same SQL must never be live at once; a statement
    // that fails to prepare is not cached and gives a Statement whose Ok is false.
    Statement Prepare(const char* sql) {
        auto it = cache_.find(sql);
        if (it == cache_.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
                return Statement(db_, nullptr);
            it = cache_.emplace(sql, stmt).first;
        }
        return Statement(db_, it->second);
    }

    // ---- Handles -------------------------------------------------------
    HKEY NewHandle(KeyId id) {
        // Handle values start at 0x1000 and grow by 4 and are never reused in a process, so a
        // closed handle stays unknown and yields ERROR_INVALID_HANDLE.
        const auto value = nextHandle_;
        nextHandle_ += 4;
        handles_[value] = id;
        return reinterpret_cast<HKEY>(value);
    }
    // True only when the handle was in the table.
    bool CloseHandle(HKEY key) { return handles_.erase(reinterpret_cast<ULONG_PTR>(key)) != 0; }

    // The key id of a handle; 0 when the handle is unknown.
    KeyId IdOf(HKEY key) {
        // The predefined hive handles are mapped to their ids before the table is searched, so
        // they need no NewHandle and no close.
        const auto v = reinterpret_cast<ULONG_PTR>(key);
        if (key == HKEY_CLASSES_ROOT) return kClassesRoot;
        if (key == HKEY_CURRENT_USER) return kCurrentUser;
        if (key == HKEY_LOCAL_MACHINE) return kLocalMachine;
        auto it = handles_.find(v);
        return it == handles_.end() ? 0 : it->second;
    }

    // Used to tell a deleted key from a live one: a handle keeps its id after the key's row is
    // gone.
    bool KeyExists(KeyId id) {
        Statement s = Prepare("SELECT 1 FROM keys WHERE id = ?");
        return s.Ok() && s.Bind(1, id).Step() == SQLITE_ROW;
    }

    // Matches by folded name, so any spelling of the case finds the child.
    std::optional<KeyId> Child(KeyId parent, std::string_view name) {
        Statement s = Prepare("SELECT id FROM keys WHERE parent = ? AND fold = ?");
        if (!s.Ok()) return std::nullopt;
        s.Bind(1, parent).Bind(2, Fold(name));
        if (s.Step() != SQLITE_ROW) return std::nullopt;
        return s.Int(0);
    }

    // The name is stored as written and in folded form, with the creation time as last write; a
    // duplicate folded name breaks UNIQUE(parent, fold), Step fails and the result is nullopt.
    std::optional<KeyId> AddChild(KeyId parent, std::string_view name) {
        Statement s = Prepare("INSERT INTO keys(parent, name, fold, written) VALUES (?, ?, ?, ?)");
        if (!s.Ok()) return std::nullopt;
        s.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, FileTimeNow());
        if (s.Step() != SQLITE_DONE) return std::nullopt;
        return sqlite3_last_insert_rowid(db_);
    }

    // Records the last write time of a key; WriteValue and RegDeleteValueA call it inside their
    // transaction.
    void Touch(KeyId id) {
        Statement s = Prepare("UPDATE keys SET written = ? WHERE id = ?");
        if (s.Ok()) s.Bind(1, FileTimeNow()).Bind(2, id).Step();
    }

    ~Registry() = delete;

private:
    // Returns false so that Open can report failure with `return Close()`.
    bool Close() {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> cache_;
    std::map<ULONG_PTR, KeyId> handles_;
    ULONG_PTR nextHandle_ = 0x1000;
};

// Made on first use; the object is never destroyed, so its connection and handle table live for
// the whole process.
Registry& TheRegistry() {
    static Registry* r = new Registry;  // kept to the end: handles outlive statics
    return *r;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so the reads that follow inside the
    // transaction see the same state the write changes; if BEGIN fails, Ok is false and nothing is
    // rolled back.
    explicit Transaction(Registry& r) : r_(r), open_(r.Exec("BEGIN IMMEDIATE")) {}
    ~Transaction() {
        if (open_) r_.Exec("ROLLBACK");
    }
    bool Ok() const { return open_; }
    // open_ is cleared before COMMIT, so the destructor never issues a ROLLBACK after a Commit,
    // even one that failed.
    bool Commit() {
        if (!open_) return false;
        open_ = false;
        return r_.Exec("COMMIT");
    }

private:
    Registry& r_;
    bool open_;
};

// Splits "A\B\C"; a leading backslash or an empty component is a bad path,
// one trailing backslash is allowed.
LONG SplitKeyPath(LPCSTR subKey, std::vector<std::string>& parts) {
    // A null or empty path gives no parts and success, which callers read as the key of the handle
    // itself.
    parts.clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    std::string_view path(subKey);
    if (path[0] == '\\') return ERROR_BAD_PATHNAME;
    // Only one trailing backslash is dropped: "A\B\" gives A and B, while "A\\" becomes "A\",
    // whose second, empty part gives ERROR_BAD_PATHNAME, as does "A\\B".
    if (path.back() == '\\') path.remove_suffix(1);
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = path.find('\\', i);
        const std::string_view part = path.substr(i, (j == std::string_view::npos ? path.size() : j) - i);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        // A component longer than 255 bytes is ERROR_INVALID_PARAMETER, tested after emptiness.
        if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

// Resolves the handle (and checks that its key still exists).
LONG Resolve(Registry& r, HKEY key, KeyId& id) {
    // Hives always exist, so only ids above kLocalMachine cost a query; a known handle whose row
    // is gone gives ERROR_KEY_DELETED.
    id = r.IdOf(key);
    if (id == 0) return ERROR_INVALID_HANDLE;
    if (id > kLocalMachine && !r.KeyExists(id)) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// Follows the parts down from `from`; with no parts the result is `from` itself. The first missing
// component stops the walk with ERROR_FILE_NOT_FOUND.
LONG Walk(Registry& r, KeyId from, const std::vector<std::string>& parts, KeyId& id) {
    id = from;
    for (const auto& part : parts) {
        auto child = r.Child(id, part);
        if (!child) return ERROR_FILE_NOT_FOUND;
        id = *child;
    }
    return ERROR_SUCCESS;
}

// Validation runs in a fixed order: a bad path is reported before a bad handle, and an unknown
// handle before a missing subkey.
LONG OpenKey(HKEY key, LPCSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    detail::EnsureLayoutOnce();
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (!r.Open()) return ERROR_CANTOPEN;
    std::vector<std::string> parts;
    if (LONG e = SplitKeyPath(subKey, parts)) return e;
    KeyId base = 0;
    if (LONG e = Resolve(r, key, base)) return e;
    if (parts.empty() && base <= kLocalMachine) {
        *result = key;  // a predefined key opens as itself
        return ERROR_SUCCESS;
    }
    // An empty path on a non-hive handle gives a second, separate handle to the same key, which
    // must be closed on its own.
    KeyId id = 0;
    if (LONG e = Walk(r, base, parts, id)) return e;
    *result = r.NewHandle(id);
    return ERROR_SUCCESS;
}

// Creates every missing component of the path under the key and returns a handle to the last one;
// the disposition tells whether any component was new.
LONG CreateKey(HKEY key, LPCSTR subKey, PHKEY result, LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    detail::EnsureLayoutOnce();
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (!r.Open()) return ERROR_CANTOPEN;
    std::vector<std::string> parts;
    if (LONG e = SplitKeyPath(subKey, parts)) return e;
    KeyId id = 0;
    if (LONG e = Resolve(r, key, id)) return e;
    bool created = false;
    {
        // All components are made in one transaction, so if one insert fails the components added
        // before it are rolled back too.
        Transaction t(r);
        if (!t.Ok()) return ERROR_CANTWRITE;
        for (const auto& part : parts) {
            auto child = r.Child(id, part);
            if (!child) {
                child = r.AddChild(id, part);
                if (!child) return ERROR_CANTWRITE;
                created = true;
            }
            id = *child;
        }
        // When nothing was created the transaction is left uncommitted and its destructor rolls
        // back an empty transaction.
        if (created && !t.Commit()) return ERROR_CANTWRITE;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = (parts.empty() && id <= kLocalMachine) ? key : r.NewHandle(id);
    return ERROR_SUCCESS;
}

struct StoredValue {
    DWORD type;
    std::string data;
};

// Does not check that the key exists; a missing key and a missing value both give nullopt.
std::optional<StoredValue> ReadValue(Registry& r, KeyId id, std::string_view name) {
    Statement s = r.Prepare("SELECT type, data FROM vals WHERE key = ? AND fold = ?");
    if (!s.Ok()) return std::nullopt;
    s.Bind(1, id).Bind(2, Fold(name));
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return StoredValue{static_cast<DWORD>(s.Int(0)), s.Text(1)};
}

// One statement for the common read: whether the key still exists and the
// value, if any (a read is then one snapshot of the database).
LONG ReadValueOfKey(Registry& r, KeyId id, std::string_view name, std::optional<StoredValue>& value) {
    // The LEFT JOIN gives exactly one row when the key exists, with the third column false when no
    // value of that folded name matched; no row at all means the key was deleted.
    Statement s = r.Prepare(
        "SELECT v.type, v.data, v.id IS NOT NULL FROM keys k LEFT JOIN vals v ON v.key = k.id AND v.fold = ?"
        " WHERE k.id = ?");
    if (!s.Ok()) return ERROR_CANTREAD;
    s.Bind(1, Fold(name)).Bind(2, id);
    if (s.Step() != SQLITE_ROW) return ERROR_KEY_DELETED;
    if (s.Int(2)) value = StoredValue{static_cast<DWORD>(s.Int(0)), s.Text(1)};
    return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

LONG WriteValue(Registry& r, KeyId id, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
    // A null data pointer stores no bytes whatever size says.
    std::string bytes(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")),
                      data ? size : 0);
    // A string is kept with its terminating NUL even when the caller counted
    // only the characters, so every reader gets a terminated string and the
    // size that Windows reports (characters plus NUL).
    if (IsStringType(type) && (bytes.empty() || bytes.back() != '\0')) bytes += '\0';
    Transaction t(r);
    if (!t.Ok()) return ERROR_CANTWRITE;
    // Checked inside the write transaction, so no other process can delete the key between this
    // check and the insert.
    if (!r.KeyExists(id)) return ERROR_KEY_DELETED;
    // On a name that differs only in case the row is updated in place: type and data change but
    // the stored name keeps its first spelling, so writing "Foo" and then "FOO" still enumerates
    // as "Foo".
    Statement s = r.Prepare(
        "INSERT INTO vals(key, name, fold, type, data) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!s.Ok()) return ERROR_CANTWRITE;
    s.Bind(1, id).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, bytes.data(), bytes.size());
    if (s.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    r.Touch(id);
    return t.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Copies a value with the size rules of RegQueryValueExA.
LONG CopyValueOut(const StoredValue& v, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (type) *type = v.type;
    const auto needed = static_cast<DWORD>(v.data.size());
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (!size) return ERROR_INVALID_PARAMETER;
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, v.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Shared preamble of the handle-based calls: layout set up, lock held, database open and handle
// resolved, then the body runs with the key's id while the lock is still held.
template <typename F>
LONG WithKey(HKEY key, F&& body) {
    detail::EnsureLayoutOnce();
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (!r.Open()) return ERROR_CANTOPEN;
    KeyId id = 0;
    if (LONG e = Resolve(r, key, id)) return e;
    return body(r, id);
}

// The recursive query gathers the key and all its descendants; the values of every gathered key,
// the key's own included, are removed first, then the keys. With includingSelf the second bind is
// 0, which is no key's id, so the key itself goes too; otherwise the key stays. Runs in the
// caller's transaction and ignores step results.
void DeleteSubtree(Registry& r, KeyId id, bool includingSelf) {
    static const char* kDeleteValues =
        "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
        " DELETE FROM vals WHERE key IN (SELECT id FROM t)";
    static const char* kDeleteKeys =
        "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
        " DELETE FROM keys WHERE id IN (SELECT id FROM t) AND id <> ?";
    r.Prepare(kDeleteValues).Bind(1, id).Step();
    r.Prepare(kDeleteKeys).Bind(1, id).Bind(2, includingSelf ? 0 : id).Step();
}

// A key below `root` by its path, made where missing; 0 when it cannot be.
KeyId EnsureKeyPath(Registry& r, KeyId root, std::string_view path) {
    KeyId id = root;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        auto child = r.Child(id, part);
        if (!child) child = r.AddChild(id, part);
        if (!child) return 0;
        id = *child;
        start = end + 1;
    }
    return id;
}

// An empty text marks a USB controller entry, which gets its own subkey and two fixed values in
// place of `name` and `text`.
struct MachineValue {
    KeyId root;
    const char* key;
    const char* name;
    std::string text;
};

}  // namespace

namespace detail {

// The entries a Windows installation carries that the system looks for: the
// XML parser's class (DOMDocument40), so that the settings store finds its
// parser; the computer's name and its processor; and a PCI USB host
// controller under the enumeration keys of both system lines. Written once
// per root (the file "machine.installed" marks it), so that a test may
// remove any of them to try the "not there" paths, in every process.
void RegistryInstallMachineKeys() {
    // The marker is written only after all entries were handled; any failed step returns early
    // without it, so a later call tries again.
    const std::string marker = RootPathNoLayout() + "/machine.installed";
    if (HostExists(marker)) return;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (!r.Open()) return;
    constexpr const char* kUsbController = "VEN_8086&DEV_24C2&SUBSYS_01271028&REV_01\\3&172E68DD&0&EA";
    const std::string controllerDescription = "Intel(R) 82801DB/DBM USB Universal Host Controller - 24C2";
    // Falls back to a fixed name when GetComputerNameA fails.
    char host[16] = {};
    DWORD size = sizeof host;
    const std::string computerName = GetComputerNameA(host, &size) ? host : "OVXSTATION";
    const MachineValue values[] = {
        {kClassesRoot, "CLSID\\{88D969C0-F192-11D4-A65F-0040963251E5}", "", "XML DOM Document 4.0"},
        {kLocalMachine, "Enum\\Root\\*PNP0C01\\0000", "ComputerName", computerName},
        {kLocalMachine, "Hardware\\Description\\System\\CentralProcessor\\0", "Identifier",
         "x86 Family 6 Model 15 Stepping 6"},
        {kLocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\PCI", "Class", ""},
        {kLocalMachine, "Enum\\PCI", "Class", ""},
    };
    // Each entry's keys are made and committed before its values are written, because WriteValue
    // opens its own BEGIN IMMEDIATE transaction, which could not start inside an open one.
    for (const MachineValue& v : values) {
        std::string key = v.key;
        const bool controller = v.text.empty();
        if (controller) key = key + "\\" + kUsbController;
        KeyId id = 0;
        {
            Transaction t(r);
            if (!t.Ok()) return;
            id = EnsureKeyPath(r, v.root, key);
            if (id == 0) return;
            t.Commit();
        }
        // Writes only a value that is missing, so a value already present keeps its data; the size
        // counts the terminating NUL.
        const auto write = [&](const char* name, const std::string& text) {
            if (!ReadValue(r, id, name))
                WriteValue(r, id, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
        };
        if (controller) {
            write("Class", "USB");
            write("DeviceDesc", controllerDescription);
        } else {
            write(v.name, v.text);
        }
    }
    if (FILE* f = std::fopen(marker.c_str(), "w")) std::fclose(f);
}

}  // namespace detail
}  // namespace ovx::platform

using namespace ovx::platform;

// The reserved and access-mask arguments are ignored; every open handle may read and write.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) { return OpenKey(key, subKey, result); }

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) { return OpenKey(key, subKey, result); }

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
    return CreateKey(key, subKey, result, disposition);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) { return CreateKey(key, subKey, result, nullptr); }

// Hive handles are not in the handle table, so closing them succeeds without touching it; any
// other unknown or already closed handle is ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    return r.CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Resolves the handle without a separate existence check: ReadValueOfKey checks the key and reads
// the value in one statement, so both come from one snapshot. A null name reads the default value.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    detail::EnsureLayoutOnce();
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    if (!r.Open()) return ERROR_CANTOPEN;
    const KeyId id = r.IdOf(key);
    if (id == 0) return ERROR_INVALID_HANDLE;
    std::optional<StoredValue> v;
    if (LONG e = ReadValueOfKey(r, id, valueName ? valueName : "", v)) return e;
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyValueOut(*v, type, data, size);
}

// *size is a signed count here: a negative size is treated as zero, and the result size is written
// back through a DWORD copy.
LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        std::vector<std::string> parts;
        if (LONG e = SplitKeyPath(subKey, parts)) return e;
        if (LONG e = Walk(r, id, parts, id)) return e;
        // A key without a default value reads as the empty string.
        StoredValue v{REG_SZ, std::string(1, '\0')};
        if (auto stored = ReadValue(r, id, "")) v = *stored;
        DWORD n = size ? static_cast<DWORD>(*size < 0 ? 0 : *size) : 0;
        const LONG e = CopyValueOut(v, nullptr, reinterpret_cast<LPBYTE>(data), size ? &n : nullptr);
        if (size) *size = static_cast<LONG>(n);
        return e;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // A non-zero size with no data is refused before the handle is looked at; null data with size
    // 0 stores an empty value.
    if (!data && size) return ERROR_NOACCESS;
    const std::string name = valueName ? valueName : "";
    if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    return WithKey(key, [&](Registry& r, KeyId id) { return WriteValue(r, id, name, type, data, size); });
}

// The subkey is made if missing, then its default value is set to the string with its NUL; the
// last argument is ignored and the length comes from strlen.
LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    HKEY target = nullptr;
    LONG e = CreateKey(key, subKey, &target, nullptr);
    if (e != ERROR_SUCCESS) return e;
    e = RegSetValueExA(target, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                       static_cast<DWORD>(std::strlen(data) + 1));
    // CreateKey hands back `key` itself only for a hive with an empty path, and that handle must
    // not be closed here.
    if (target != key) RegCloseKey(target);
    return e;
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    // Runs in one transaction so the delete and the Touch of the key's write time commit together.
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        Transaction t(r);
        if (!t.Ok()) return ERROR_CANTWRITE;
        Statement s = r.Prepare("DELETE FROM vals WHERE key = ? AND fold = ?");
        if (!s.Ok()) return ERROR_CANTWRITE;
        s.Bind(1, id).Bind(2, Fold(valueName ? valueName : ""));
        if (s.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
        // No matching row means the value did not exist; the transaction then rolls back without
        // touching the key.
        if (s.Changes() == 0) return ERROR_FILE_NOT_FOUND;
        r.Touch(id);
        return t.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    // The walk runs inside the write transaction, so the key found is the key deleted.
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        std::vector<std::string> parts;
        if (LONG e = SplitKeyPath(subKey, parts)) return e;
        Transaction t(r);
        if (!t.Ok()) return ERROR_CANTWRITE;
        if (LONG e = Walk(r, id, parts, id)) return e;
        // Hives can never be deleted; an empty path on an ordinary handle deletes the handle's own
        // key, after which its handles report ERROR_KEY_DELETED.
        if (id <= kLocalMachine) return ERROR_ACCESS_DENIED;
        // As on Windows NT: a key with subkeys is not deleted.
        Statement children = r.Prepare("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        if (!children.Ok()) return ERROR_CANTWRITE;
        if (children.Bind(1, id).Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        // The key has no subkeys here, so this removes just the key and its values.
        DeleteSubtree(r, id, true);
        return t.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    // Removes all subkeys and values below the named key, and the key too when a subkey was named;
    // every key removed leaves its handles reporting ERROR_KEY_DELETED.
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        std::vector<std::string> parts;
        if (LONG e = SplitKeyPath(subKey, parts)) return e;
        Transaction t(r);
        if (!t.Ok()) return ERROR_CANTWRITE;
        if (LONG e = Walk(r, id, parts, id)) return e;
        // Without a subkey (or on a hive) the key stays and loses its content.
        const bool self = subKey && *subKey && id > kLocalMachine;
        DeleteSubtree(r, id, self);
        if (!self) {
            Statement s = r.Prepare("DELETE FROM vals WHERE key = ?");
            if (s.Ok()) s.Bind(1, id).Step();
        }
        return t.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
    });
}

namespace {
// Splits the 64-bit tick count into the two 32-bit halves of a FILETIME; a null target is skipped.
void FileTimeFrom(std::int64_t value, FILETIME* out) {
    if (!out) return;
    out->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFF);
    out->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
}
}  // namespace

// Subkeys are listed in id order, which is creation order, so an index stays valid while nothing
// is added or removed; an index past the end gives ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR className, LPDWORD classSize,
                   FILETIME* lastWrite) {
    if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        Statement s = r.Prepare("SELECT name, written FROM keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
        if (!s.Ok()) return ERROR_CANTREAD;
        s.Bind(1, id).Bind(2, index);
        if (s.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        const std::string text = s.Text(0);
        // The buffer must hold the name and its NUL, and on success the size excludes the NUL:
        // "Run" needs a size of 4 and reports 3; a size of 3 gives ERROR_MORE_DATA.
        if (text.size() + 1 > *nameSize) return ERROR_MORE_DATA;
        std::memcpy(name, text.c_str(), text.size() + 1);
        *nameSize = static_cast<DWORD>(text.size());
        // Keys carry no class, so the class is always reported as an empty string of length 0.
        if (className && classSize && *classSize) className[0] = 0;
        if (classSize) *classSize = 0;
        FileTimeFrom(s.Int(1), lastWrite);
        return ERROR_SUCCESS;
    });
}

// Works on a copy of the size, because this form takes it by value and reports no length back.
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
    DWORD size = nameSize;
    return RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
}

// Values are listed by id, in first-write order; rewriting a value updates its row in place and so
// keeps its position.
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        Statement s = r.Prepare("SELECT name, type, data FROM vals WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
        if (!s.Ok()) return ERROR_CANTREAD;
        s.Bind(1, id).Bind(2, index);
        if (s.Step() != SQLITE_ROW) return ERROR_NO_MORE_ITEMS;
        const std::string text = s.Text(0);
        // Same name size rule as RegEnumKeyExA; the data then follows the rules of CopyValueOut.
        if (text.size() + 1 > *valueNameSize) return ERROR_MORE_DATA;
        std::memcpy(valueName, text.c_str(), text.size() + 1);
        *valueNameSize = static_cast<DWORD>(text.size());
        return CopyValueOut(StoredValue{static_cast<DWORD>(s.Int(1)), s.Text(2)}, type, data, dataSize);
    });
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME* lastWrite) {
    return WithKey(key, [&](Registry& r, KeyId id) -> LONG {
        // Lengths are counted in bytes through CAST AS BLOB rather than in characters, and exclude
        // the NUL; no children give count 0 and length 0 through coalesce.
        Statement k = r.Prepare("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?");
        Statement v = r.Prepare(
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
            " FROM vals WHERE key = ?");
        Statement w = r.Prepare("SELECT written FROM keys WHERE id = ?");
        // The three statements have different SQL text, so they are separate cached statements and
        // may be live together.
        if (!k.Ok() || !v.Ok() || !w.Ok()) return ERROR_CANTREAD;
        if (k.Bind(1, id).Step() != SQLITE_ROW || v.Bind(1, id).Step() != SQLITE_ROW) return ERROR_CANTREAD;
        if (className && classSize && *classSize) className[0] = 0;
        if (classSize) *classSize = 0;
        if (subKeys) *subKeys = static_cast<DWORD>(k.Int(0));
        if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(k.Int(1));
        if (maxClassLength) *maxClassLength = 0;
        if (values) *values = static_cast<DWORD>(v.Int(0));
        if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(v.Int(1));
        if (maxValueLength) *maxValueLength = static_cast<DWORD>(v.Int(2));
        if (securityDescriptor) *securityDescriptor = 0;
        // A key row that cannot be found reports a last write time of zero.
        FileTimeFrom(w.Bind(1, id).Step() == SQLITE_ROW ? w.Int(0) : 0, lastWrite);
        return ERROR_SUCCESS;
    });
}

// Still resolves the handle, so an unknown or deleted key reports its error.
LONG RegFlushKey(HKEY key) {
    // Every change is committed when its call returns.
    return WithKey(key, [](Registry&, KeyId) -> LONG { return ERROR_SUCCESS; });
}
