// Menus: menu bars and popups with dynamic items, check marks, states and
// menu templates; popups are answered by the automation interface.

#include "automation_internal.h"
#include "window_system.h"

#include <win/resources.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ovx::user {
namespace {

// One entry of a menu. `type` holds the kind bits and `state` holds the check, gray and default
// bits. `FromFlags` fills either `sub` (popup items) or `id` (command items), never both. `data`
// carries the item data, or the text pointer for owner-draw items.
struct MenuItem {
    UINT type = MF_STRING;   // MF_STRING, MF_SEPARATOR, MF_POPUP, MFT_RADIOCHECK...
    UINT state = 0;          // MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_DEFAULT
    UINT id = 0;
    HMENU sub = nullptr;
    std::string text;
    ULONG_PTR data = 0;
};

// `items` are kept in display order; positions used by `MF_BYPOSITION` are indexes into this
// vector.
struct Menu {
    std::vector<MenuItem> items;
    bool popup = false;
};

// Menus are keyed by the numeric value of their handle. The mutex is recursive because
// `DestroyMenu` calls itself for submenus while already holding it. Handles step by 4 from `next`,
// so a destroyed menu's value is not handed out again until the counter wraps.
struct Menus {
    std::recursive_mutex mu;
    std::unordered_map<DWORD, std::shared_ptr<Menu>> all;
    DWORD next = 0x00400004;
};

// Allocated once and never deleted, so menu calls made during static destruction at exit still
// find a live table.
Menus& Table() {
    static auto* t = new Menus;
    return *t;
}

// Does not lock; every caller holds `Table().mu` first. The returned `shared_ptr` keeps the menu
// object alive for the caller even if the handle is erased meanwhile.
std::shared_ptr<Menu> Find(HMENU h) {
    auto& t = Table();
    auto it = t.all.find(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)));
    return it == t.all.end() ? nullptr : it->second;
}

// Example: the first call returns handle 0x00400004 and the second 0x00400008, since `next`
// advances by 4 after each use.
HMENU Make(bool popup) {
    auto& t = Table();
    std::lock_guard lock(t.mu);
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    DWORD h = t.next;
    t.next += 4;
    t.all[h] = m;
    return reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(h));
}

// The item by command (searched through popups, giving its menu) or by position.
MenuItem* Locate(HMENU h, UINT item, UINT flags, std::shared_ptr<Menu>* owner = nullptr, size_t* index = nullptr) {
    // By position, `item` indexes this menu only and nothing deeper is searched. By command, this
    // menu's own command items are checked first (popups and separators are skipped), then each
    // submenu depth-first. `owner` and `index` report the menu that actually holds the item, so
    // callers can insert or erase there. Example: command 5 sitting in popup P is found through
    // the recursion, with `owner` set to P. Only the `MF_BYPOSITION` bit of `flags` is read, so
    // callers may pass check or enable bits in the same word.
    auto m = Find(h);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        // An out-of-range position yields null; `InsertMenuA` relies on this to append.
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (index) *index = item;
        return &m->items[item];
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        auto& it = m->items[i];
        if (!(it.type & MF_POPUP) && it.id == item && !(it.type & MF_SEPARATOR)) {
            if (owner) *owner = m;
            if (index) *index = i;
            return &it;
        }
    }
    for (auto& it : m->items)
        if (it.sub)
            if (auto* found = Locate(it.sub, item, flags, owner, index)) return found;
    return nullptr;
}

// Splits one flags word into kind bits and state bits; other bits such as `MF_BYPOSITION` are
// dropped. Example: `MF_STRING|MF_GRAYED`, 100, "Open" gives state `MF_GRAYED`, id 100, text
// "Open". For owner-draw items the text argument is stored as `data` instead of being copied.
MenuItem FromFlags(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    MenuItem it;
    it.type = flags & (MF_SEPARATOR | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MFT_RADIOCHECK);
    it.state = flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_DEFAULT);
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(idOrPopup);
    else
        it.id = static_cast<UINT>(idOrPopup);
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW)) && text) it.text = text;
    if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(text);
    return it;
}

// Reads a standard menu template (items until MF_END at each level).
const std::uint8_t* ParseItems(HMENU menu, const std::uint8_t* p, const std::uint8_t* end, int depth) {
    // Each item is a WORD of flags, a WORD id (absent for popups), then zero-terminated 16-bit
    // characters; a popup is followed by its own item list. Returns the position after this
    // level's last item, or null on truncation or on nesting deeper than 16. A null `end` means no
    // bound is checked.
    if (depth > 16) return nullptr;
    for (;;) {
        if (end && end - p < 2) return nullptr;
        WORD flags;
        std::memcpy(&flags, p, 2);
        p += 2;
        WORD id = 0;
        if (!(flags & MF_POPUP)) {
            if (end && end - p < 2) return nullptr;
            std::memcpy(&id, p, 2);
            p += 2;
        }
        std::string text;
        for (;;) {
            if (end && end - p < 2) return nullptr;
            WORD c;
            std::memcpy(&c, p, 2);
            p += 2;
            if (!c) break;
            // Characters above 255 cannot be held in the narrow text and become '?'.
            text += c < 256 ? static_cast<char>(c) : '?';
        }
        // `MF_END` only marks the end of a level in the template and is not kept on the item.
        UINT f = flags & ~static_cast<UINT>(MF_END);
        // The submenu is filled completely before it is attached to its parent item.
        if (flags & MF_POPUP) {
            HMENU sub = Make(true);
            p = ParseItems(sub, p, end, depth + 1);
            if (!p) return nullptr;
            AppendMenuA(menu, f, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else if (id == 0 && text.empty() && !(flags & ~static_cast<UINT>(MF_END))) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(menu, f, id, text.c_str());
        }
        // Leaving at `MF_END` returns control to the enclosing level, which continues after the
        // popup.
        if (flags & MF_END) return p;
    }
}

// Only the fields selected in `fMask` change. A type change keeps the item's existing popup bit,
// because popup status follows `hSubMenu`. `MIIM_SUBMENU` sets or clears `MF_POPUP` according to
// whether the handle is null. Text is taken with `MIIM_STRING`, or with `MIIM_TYPE` for
// non-separators; a null `dwTypeData` clears it.
void Fill(MenuItem& item, const MENUITEMINFOA& info) {
    MenuItem* it = &item;
    const MENUITEMINFOA* in = &info;
    if (in->fMask & (MIIM_TYPE | MIIM_FTYPE)) it->type = (it->type & MF_POPUP) | (in->fType & ~static_cast<UINT>(MF_POPUP));
    if (in->fMask & MIIM_STATE) it->state = in->fState;
    if (in->fMask & MIIM_ID) it->id = in->wID;
    if (in->fMask & MIIM_SUBMENU) {
        it->sub = in->hSubMenu;
        it->type = in->hSubMenu ? (it->type | MF_POPUP) : (it->type & ~static_cast<UINT>(MF_POPUP));
    }
    if (in->fMask & MIIM_DATA) it->data = in->dwItemData;
    if ((in->fMask & MIIM_STRING) || ((in->fMask & MIIM_TYPE) && !(in->fType & MF_SEPARATOR)))
        it->text = in->dwTypeData ? in->dwTypeData : "";
}

}  // namespace
}  // namespace ovx::user

using namespace ovx::user;

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }
// Locks because `Find` does not.
BOOL IsMenu(HMENU menu) {
    std::lock_guard lock(Table().mu);
    return Find(menu) ? TRUE : FALSE;
}

// Submenus are destroyed first through the recursive lock, then the handle is erased. Unknown
// handles give FALSE, so a submenu already destroyed is simply skipped.
BOOL DestroyMenu(HMENU menu) {
    auto& t = Table();
    std::lock_guard lock(t.mu);
    auto m = Find(menu);
    if (!m) return FALSE;
    for (auto& it : m->items)
        if (it.sub) DestroyMenu(it.sub);
    t.all.erase(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(menu)));
    return TRUE;
}

// The header is two WORDs, version and offset; items start 4 + offset bytes in. No size is given,
// so parsing has no end bound. A failed parse destroys the partial menu and every submenu already
// attached to it.
HMENU LoadMenuIndirectA(const void* tmpl) {
    if (!tmpl) return nullptr;
    auto* p = static_cast<const std::uint8_t*>(tmpl);
    WORD version, offset;
    std::memcpy(&version, p, 2);
    std::memcpy(&offset, p + 2, 2);
    if (version != 0) return nullptr;  // only the standard template
    HMENU menu = CreateMenu();
    if (!ParseItems(menu, p + 4 + offset, nullptr, 0)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}

// Same template reading as `LoadMenuIndirectA`, but bounded by the resource size. Example: with
// size 20 and offset 0, the items occupy bytes 4 to 19.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
    HRSRC res = FindResourceA(instance, name, RT_MENU);
    if (!res) return nullptr;
    HGLOBAL data = LoadResource(instance, res);
    auto* p = data ? static_cast<const std::uint8_t*>(LockResource(data)) : nullptr;
    DWORD size = SizeofResource(instance, res);
    if (!p || size < 4) return nullptr;
    WORD version, offset;
    std::memcpy(&version, p, 2);
    std::memcpy(&offset, p + 2, 2);
    // The sum is unsigned, so even an offset of 65535 cannot wrap past the size check.
    if (version != 0 || 4u + offset > size) return nullptr;
    HMENU menu = CreateMenu();
    if (!ParseItems(menu, p + 4 + offset, p + size, 0)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}

// Position -1 appends to this menu. Otherwise the new item goes before the located item, inside
// whichever menu holds it. A position past the end appends: with 3 items, `MF_BYPOSITION` 7 gives
// `at` 3. A command that is not found fails.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m) return FALSE;
    std::shared_ptr<Menu> owner = m;
    size_t at = m->items.size();
    if (position != static_cast<UINT>(-1)) {
        size_t index;
        if (Locate(menu, position, flags, &owner, &index)) at = index;
        else if (!(flags & MF_BYPOSITION)) return FALSE;
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at), FromFlags(flags, idOrPopup, text));
    return TRUE;
}

// Appends only to this menu; no lookup or submenu descent.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m) return FALSE;
    m->items.push_back(FromFlags(flags, idOrPopup, text));
    return TRUE;
}

// Replaces the whole item, so state and text come only from the new flags. A former submenu is
// detached, not destroyed.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, position, flags);
    if (!it) return FALSE;
    *it = FromFlags(flags, idOrPopup, text);
    return TRUE;
}

// Unlike `RemoveMenu`, a popup item's submenu is destroyed too. The index from `Locate` is still
// valid because the lock is held throughout.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(Table().mu);
    std::shared_ptr<Menu> owner;
    size_t index;
    auto* it = Locate(menu, position, flags, &owner, &index);
    if (!it) return FALSE;
    if (it->sub) DestroyMenu(it->sub);
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// The detached submenu handle stays valid for the caller.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(Table().mu);
    std::shared_ptr<Menu> owner;
    size_t index;
    if (!Locate(menu, position, flags, &owner, &index)) return FALSE;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// `check` serves both as lookup flags and as the new check bit. Returns the previous `MF_CHECKED`
// bit, or all ones if the item is missing.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, check);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->state & MF_CHECKED;
    it->state = (it->state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return old;
}

// Walks `first` to `last` inclusive; missing entries are skipped. Example: first 10, last 12,
// check 11 checks item 11 and marks it radio-style, and unchecks 10 and 12 without changing their
// type. TRUE only if `check` was found in the range.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard lock(Table().mu);
    bool found = false;
    for (UINT i = first; i <= last; ++i) {
        auto* it = Locate(menu, i, flags);
        if (!it) continue;
        if (i == check) {
            it->state |= MF_CHECKED;
            it->type |= MFT_RADIOCHECK;
            found = true;
        } else {
            it->state &= ~static_cast<UINT>(MF_CHECKED);
        }
    }
    return found ? TRUE : FALSE;
}

// `MF_ENABLED` is zero, so passing it clears both the gray and disabled bits. Returns the previous
// bits, or -1 if the item is missing.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, enable);
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
    it->state = (it->state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

// For popup items the submenu's item count fills bits 8 and up. Example: a popup with 3 items and
// no state gives `(3 << 8) | MF_POPUP`.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, flags);
    if (!it) return static_cast<UINT>(-1);
    if (it->sub) {
        auto sub = Find(it->sub);
        return (static_cast<UINT>(sub ? sub->items.size() : 0) << 8) | it->state | it->type;
    }
    return it->state | it->type;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Popup items and out-of-range positions both report -1.
UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    auto& it = m->items[static_cast<size_t>(position)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

// A null buffer or a size of 0 or less returns the full length without copying. Otherwise at most
// size-1 characters are copied, terminated, and that count is returned. Example: "Open" with size
// 3 gives "Op" and 2.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, flags);
    if (!it) return 0;
    if (!buffer || size <= 0) return static_cast<int>(it->text.size());
    int n = std::min<int>(size - 1, static_cast<int>(it->text.size()));
    std::memcpy(buffer, it->text.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

// By position, the index is clamped to the end. By command, the item goes before the found item in
// its owning menu, and an unknown command appends to this menu instead of failing. The new item
// starts as a default `MenuItem` before `Fill` applies `fMask`.
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
    if (!info) return FALSE;
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m) return FALSE;
    std::shared_ptr<Menu> owner = m;
    size_t index = m->items.size();
    if (byPosition)
        index = std::min<size_t>(item, m->items.size());
    else if (!Locate(menu, item, MF_BYCOMMAND, &owner, &index))
        owner = m, index = m->items.size();
    MenuItem fresh;
    Fill(fresh, *info);
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), fresh);
    return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
    if (!info) return FALSE;
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it) return FALSE;
    // The popup bit is hidden here because it is reported through `hSubMenu`.
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it->type & ~static_cast<UINT>(MF_POPUP);
    if (info->fMask & MIIM_STATE) info->fState = it->state;
    if (info->fMask & MIIM_ID) info->wID = it->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
    if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
    // At most cch-1 characters are copied. `cch` is then set to the full text length, so a caller
    // with a null buffer learns the size it needs.
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch) {
            UINT n = std::min<UINT>(info->cch - 1, static_cast<UINT>(it->text.size()));
            std::memcpy(info->dwTypeData, it->text.data(), n);
            info->dwTypeData[n] = 0;
        }
        info->cch = static_cast<UINT>(it->text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
    if (!info) return FALSE;
    std::lock_guard lock(Table().mu);
    auto* it = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it) return FALSE;
    Fill(*it, *info);
    return TRUE;
}

// `MF_DEFAULT` is cleared only on this menu's direct items. Item -1 just clears. A command found
// inside a submenu still receives the default bit.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard lock(Table().mu);
    auto m = Find(menu);
    if (!m) return FALSE;
    for (auto& it : m->items) it.state &= ~static_cast<UINT>(MF_DEFAULT);
    if (item == static_cast<UINT>(-1)) return TRUE;
    auto* it = Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!it) return FALSE;
    it->state |= MF_DEFAULT;
    return TRUE;
}

// Child windows never report a menu.
HMENU GetMenu(HWND hwnd) {
    auto w = FindWindowObject(hwnd);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

// The previous menu is neither destroyed nor returned.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    auto& ws = WindowSystem::Get();
    {
        std::lock_guard lock(ws.mu);
        auto w = ws.FindLocked(hwnd);
        if (!w || (w->style & WS_CHILD)) return FALSE;
        w->menu = menu;
    }
    return TRUE;
}

// Nothing is drawn; the result only tells whether the handle is a window.
BOOL DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }

// One popup is cached per window and rebuilt if it has been destroyed. The revert argument is
// ignored.
HMENU GetSystemMenu(HWND hwnd, BOOL) {
    static std::mutex mu;
    static std::unordered_map<HWND, HMENU> menus;
    std::lock_guard lock(mu);
    auto& m = menus[hwnd];
    if (!m || !IsMenu(m)) {
        m = CreatePopupMenu();
        AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close");
    }
    return m;
}

// No popup is shown. The owner gets the enter and init messages synchronously, then the choice
// comes from `TakePopupChoice`. A choice is dropped when `GetMenuState` cannot find it as a
// command (popup items included) or finds it grayed or disabled. With `TPM_RETURNCMD` the id is
// returned (0 for none). Otherwise `WM_COMMAND` is posted, and TRUE is returned even when nothing
// was chosen.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*) {
    if (!IsMenu(menu)) return FALSE;
    if (owner) {
        SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    UINT choice = TakePopupChoice(menu, owner, POINT{x, y});
    // Only an enabled command of this menu (or its popups) can be chosen.
    if (choice) {
        UINT state = GetMenuState(menu, choice, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) choice = 0;
    }
    if (owner) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(choice);
    if (choice && owner && !(flags & TPM_NONOTIFY)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(choice, 0), 0);
    return TRUE;
}

// The reserved value and the rectangle are ignored.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
