// The automation interface: what a person would do, done by a script.

#include <ovx/platform/ui_automation.h>

#include <ovx/platform/clock.h>

#include "automation_internal.h"
#include "dialog.h"
#include "gdi_internal.h"

#include <win/commctrl.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace ovx::user {

// Key and MouseMessage hold a key down with this around each message they send and release it
// afterwards.
void SetKeyDown(int vk, bool down);
// Gives the answer that a box of this type takes under the DefaultButton policy, when no handler
// or queued answer supplied one.
int DefaultButtonOf(UINT type);

namespace {

// Everything a script has queued, and everything the window system has reported, guarded by mu.
// The queues are taken from the front, so answers are used in the order they were queued.
struct AutomationState {
    std::mutex mu;
    ui::MessageBoxPolicy policy = ui::MessageBoxPolicy::DefaultButton;
    std::deque<int> answers;
    // Asked first for each message box. A result of 0 leaves the choice to the queue and then to
    // the policy.
    std::function<int(const ui::MessageBoxRecord&)> handler;
    std::vector<ui::MessageBoxRecord> boxes;
    std::vector<std::pair<HWND, size_t>> open;  // boxes shown, innermost last, with their record
    std::vector<std::function<void(HWND)>> dialogHandlers;
    std::deque<std::optional<std::string>> openFileAnswers, folderAnswers;
    std::deque<bool> printAnswers;
    std::vector<ui::CommonDialogRecord> commonDialogs;
    std::deque<UINT> popupChoices;
    std::vector<ui::PopupRecord> popups;
    std::vector<ui::TrayIconRecord> trayIcons;
};

AutomationState& State() {
    // Allocated once and never deleted, so the hooks still find it while static destructors run at
    // exit.
    static auto* s = new AutomationState;
    return *s;
}

// Drops the & that marks a mnemonic and turns && into a literal &. For example, "&Save && Exit"
// gives "Save & Exit", and a lone trailing & is dropped.
std::string StripMnemonics(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Compares case-insensitively, so a class registered as "EDIT" matches "Edit".
bool IsClass(HWND h, const char* name) { return strcasecmp(ui::ClassOf(h).c_str(), name) == 0; }

}  // namespace

// ---- Hooks the rest of the window system calls ---------------------------------------

namespace {
// The number of the message that runs the dialog handlers, 0 until it is
// registered: by the first dialog created while there are handlers, and
// again after a failure (the names' file held elsewhere) by the next one,
// or by the modal loop of a dialog made meanwhile.
std::atomic<UINT> g_automationMessage{0};

// The number, registered now when it is not yet: 0 while it cannot be.
UINT RegisteredAutomationMessage() {
    UINT msg = g_automationMessage.load();
    if (!msg) {
        msg = RegisterWindowMessageA("OVX_AUTOMATION_DIALOG_READY");
        // A failed registration stores 0 again, so the next call tries afresh.
        g_automationMessage.store(msg);
    }
    return msg;
}
}  // namespace

// Only reads the number and never registers it: 0 means no dialog or modal loop has registered it
// yet.
UINT AutomationMessage() { return g_automationMessage.load(); }

void DialogCreated(HWND dialog) {
    bool any;
    {
        auto& s = State();
        std::lock_guard lock(s.mu);
        // Only the check is made under mu. Registering may wait its turn at the names file, and
        // that wait must not hold the automation lock.
        any = !s.dialogHandlers.empty();
    }
    if (!any) return;
    // Without a number the handlers wait: 0 is WM_NULL, which a dialog gets
    // for other reasons too. A modal dialog's loop gives them later
    // (PostPendingHandlers).
    if (const UINT msg = RegisteredAutomationMessage()) {
        // Posted rather than run now, so the handlers see the dialog once its creation has
        // returned to the message loop.
        PostMessageA(dialog, msg, 0, 0);
    } else if (auto* state = DialogOf(dialog)) {
        // A window without dialog state gets neither a post nor a pending flag.
        state->handlersPending = true;
    }
}

// Returns false while the number still cannot be registered, leaving handlersPending as it was so
// a later call can try again.
bool PostPendingHandlers(HWND dialog) {
    const UINT msg = RegisteredAutomationMessage();
    if (!msg) return false;
    if (auto* state = DialogOf(dialog)) state->handlersPending = false;
    PostMessageA(dialog, msg, 0, 0);
    return true;
}

// The handlers are copied out of the lock so a handler may call OnDialog or ClearDialogHandlers
// without blocking on mu. Each handler runs only while the dialog still exists, since an earlier
// one may have closed it.
void RunModalIdleHooks(HWND dialog) {
    std::vector<std::function<void(HWND)>> handlers;
    {
        auto& s = State();
        std::lock_guard lock(s.mu);
        handlers = s.dialogHandlers;
    }
    for (auto& h : handlers)
        if (IsWindow(dialog)) h(dialog);
}

// The answer is chosen in order: the handler, then the front queued answer, then the type's
// default button under DefaultButton. Any other policy leaves 0. For example, with no handler, a
// queue of [IDNO] and MB_YESNO, the answer is IDNO and the queue empties. Every box is recorded
// with its answer.
int AnswerMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    auto& s = State();
    ui::MessageBoxRecord rec{owner, text, caption, type, 0};
    std::function<int(const ui::MessageBoxRecord&)> handler;
    {
        std::lock_guard lock(s.mu);
        handler = s.handler;
    }
    // The handler runs outside the lock, so it may queue answers or read records itself.
    int answer = handler ? handler(rec) : 0;
    std::lock_guard lock(s.mu);
    if (!answer && !s.answers.empty()) {
        answer = s.answers.front();
        s.answers.pop_front();
    }
    if (!answer && s.policy == ui::MessageBoxPolicy::DefaultButton) answer = DefaultButtonOf(type);
    rec.answer = answer;
    s.boxes.push_back(rec);
    return answer;
}

void MessageBoxShown(HWND box) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // Pairs the shown box with the newest record, which AnswerMessageBox has just added. With no
    // records, index 0 is stored.
    s.open.push_back({box, s.boxes.empty() ? 0 : s.boxes.size() - 1});
}

// Closes the innermost open box and overwrites its record's answer with the button actually
// pressed. The index check skips a pairing that points past the records.
void MessageBoxAnswered(int answer) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (s.open.empty()) return;
    size_t idx = s.open.back().second;
    if (idx < s.boxes.size()) s.boxes[idx].answer = answer;
    s.open.pop_back();
}

std::optional<std::optional<std::string>> TakeOpenFileAnswer() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (s.openFileAnswers.empty()) return std::nullopt;
    auto a = s.openFileAnswers.front();
    s.openFileAnswers.pop_front();
    return a;
}

std::optional<std::optional<std::string>> TakeFolderAnswer() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (s.folderAnswers.empty()) return std::nullopt;
    auto a = s.folderAnswers.front();
    s.folderAnswers.pop_front();
    return a;
}

// Unlike the path queues, an answer here is only OK (true) or cancel (false).
std::optional<bool> TakePrintAnswer() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (s.printAnswers.empty()) return std::nullopt;
    bool a = s.printAnswers.front();
    s.printAnswers.pop_front();
    return a;
}

void RecordCommonDialog(const ui::CommonDialogRecord& rec) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.commonDialogs.push_back(rec);
}

// Every popup is recorded, with 0 as its choice when nothing is queued.
UINT TakePopupChoice(HMENU menu, HWND owner, POINT at) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    UINT choice = 0;
    if (!s.popupChoices.empty()) {
        choice = s.popupChoices.front();
        s.popupChoices.pop_front();
    }
    s.popups.push_back({menu, owner, at, choice});
    return choice;
}

// Icons are keyed by window and id. Add fails on a duplicate, and remove or modify fails on an
// unknown icon. Add is checked first, then remove, then modify. With none of the three set, the
// call returns true if the icon exists. Modify copies only the fields its flags select: flags 0x5
// update the callback message and the tip, but not the icon.
bool TrayIconSet(const ui::TrayIconRecord& rec, bool add, bool modify, bool remove, UINT flags) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    auto it = std::find_if(s.trayIcons.begin(), s.trayIcons.end(),
                           [&](const ui::TrayIconRecord& r) { return r.hwnd == rec.hwnd && r.id == rec.id; });
    if (add) {
        if (it != s.trayIcons.end()) return false;
        s.trayIcons.push_back(rec);
        return true;
    }
    if (it == s.trayIcons.end()) return false;
    if (remove) {
        s.trayIcons.erase(it);
        return true;
    }
    if (modify) {
        if (flags & 0x1) it->callbackMessage = rec.callbackMessage;
        if (flags & 0x2) it->icon = rec.icon;
        if (flags & 0x4) it->tip = rec.tip;
    }
    return true;
}

}  // namespace ovx::user

namespace ovx::ui {

using namespace ovx::user;

// ---- Finding --------------------------------------------------------------------------

std::vector<HWND> TopWindows() { return ChildrenOf(nullptr); }

// The caption must match exactly, case included. The first match in TopWindows order wins.
HWND FindTopWindow(const std::string& caption) {
    for (HWND h : TopWindows())
        if (Text(h) == caption) return h;
    return nullptr;
}

int TemplateIdOf(HWND dialog) {
    auto* d = DialogOf(dialog);
    // Gives 0 for a window that has no dialog state.
    return d ? d->templateId : 0;
}

namespace {
// Searches depth first, but descends only through children that are themselves dialogs.
HWND FindDialogIn(HWND parent, int templateId) {
    for (HWND h : ChildrenOf(parent)) {
        if (TemplateIdOf(h) == templateId) return h;
        if (DialogOf(h))
            if (HWND f = FindDialogIn(h, templateId)) return f;
    }
    return nullptr;
}
}  // namespace

// Each top window is checked, then its dialog descendants, before the next top window.
HWND FindDialogByTemplate(int templateId) {
    for (HWND h : TopWindows()) {
        if (TemplateIdOf(h) == templateId) return h;
        if (HWND f = FindDialogIn(h, templateId)) return f;
    }
    return nullptr;
}

// All direct children are checked before any is searched, so a direct child wins over a nested
// control with the same id.
HWND FindControl(HWND parent, int id) {
    for (HWND c : ChildrenOf(parent))
        if (GetDlgCtrlID(c) == id) return c;
    for (HWND c : ChildrenOf(parent))
        if (HWND f = FindControl(c, id)) return f;
    return nullptr;
}

HWND FindControlByText(HWND parent, const std::string& text) {
    // Mnemonics are stripped on both sides, so "&OK" finds a button whose text is "O&K".
    std::string want = StripMnemonics(text);
    for (HWND c : ChildrenOf(parent))
        if (StripMnemonics(Text(c)) == want) return c;
    for (HWND c : ChildrenOf(parent))
        if (HWND f = FindControlByText(c, text)) return f;
    return nullptr;
}

std::string ClassOf(HWND hwnd) {
    char buf[64] = {};
    // Longer names come back cut to 63 characters. The zeroed buffer keeps the result terminated
    // even when the call fails.
    GetClassNameA(hwnd, buf, sizeof buf);
    return buf;
}

// ---- States -------------------------------------------------------------------------------

std::string Text(HWND hwnd) {
    // The length is read first, and the buffer is one byte larger for the terminator. The result
    // is then cut to what was actually copied, never below zero.
    int n = GetWindowTextLengthA(hwnd);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowTextA(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, got)));
    return s;
}

void Type(HWND hwnd, const std::string& text) {
    if (GetFocus() != hwnd) SetFocus(hwnd);
    // One WM_CHAR per byte with a repeat count of 1, and '\n' is sent as '\r', as Enter gives it.
    // Bytes are made unsigned first so characters above 127 are not sign-extended into the WPARAM.
    for (char c : text) SendMessageA(hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c == '\n' ? '\r' : c)), 1);
}

// Edit controls are cleared by selecting all and pressing Delete, then typed into, so their own
// key handling and change notices run. Combo boxes get the text plus the two notifications typing
// would send. Other windows only get SetWindowTextA.
void SetText(HWND hwnd, const std::string& text) {
    if (IsClass(hwnd, "Edit")) {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        SendMessageA(hwnd, EM_SETSEL, 0, -1);
        SendMessageA(hwnd, WM_KEYDOWN, VK_DELETE, 0);
        Type(hwnd, text);
        return;
    }
    if (IsClass(hwnd, "ComboBox")) {
        SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        NotifyParentCommand(hwnd, CBN_EDITUPDATE);
        NotifyParentCommand(hwnd, CBN_EDITCHANGE);
        return;
    }
    SetWindowTextA(hwnd, text.c_str());
}

namespace {
void RouteKey(HWND hwnd, UINT message, int vk) {
    // Built as a queued key message would be: a repeat count of 1 and the current clock as its
    // time.
    MSG msg{hwnd, message, static_cast<WPARAM>(vk), 1, static_cast<DWORD>(ovx::platform::NowMs()), {}};
    HWND top = GetAncestor(hwnd, GA_ROOT);
    // The innermost dialog that holds the window takes the key first.
    HWND dialog = nullptr;
    for (HWND p = hwnd; p && p != GetDesktopWindow(); p = GetAncestor(p, GA_PARENT)) {
        if (DialogOf(p) && !(GetWindowLongA(p, GWL_STYLE) & WS_CHILD)) {
            dialog = p;
            break;
        }
    }
    if (!dialog && top && DialogOf(top)) dialog = top;
    // The dialog manager takes navigation keys such as Tab, Enter or Escape. Only a key it refuses
    // is translated and dispatched to the window.
    if (dialog && IsDialogMessageA(dialog, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}
}  // namespace

// Shift and Control are held around the key and released after it. The key-up is routed only if
// the key-down left the window alive, since Escape may have closed a dialog.
void Key(HWND hwnd, int virtualKey, bool shift, bool control) {
    if (shift) SetKeyDown(VK_SHIFT, true);
    if (control) SetKeyDown(VK_CONTROL, true);
    SetKeyDown(virtualKey, true);
    RouteKey(hwnd, WM_KEYDOWN, virtualKey);
    SetKeyDown(virtualKey, false);
    if (IsWindow(hwnd)) RouteKey(hwnd, WM_KEYUP, virtualKey);
    if (shift) SetKeyDown(VK_SHIFT, false);
    if (control) SetKeyDown(VK_CONTROL, false);
}

// Buttons take BM_CLICK and run their own press and command. Any other window is clicked in the
// middle of its client area: a 100x40 client is clicked at (50, 20).
void Click(HWND hwnd) {
    if (IsClass(hwnd, "Button")) {
        SendMessageA(hwnd, BM_CLICK, 0, 0);
        return;
    }
    RECT r{};
    GetClientRect(hwnd, &r);
    ClickAt(hwnd, r.right / 2, r.bottom / 2);
}

bool IsChecked(HWND hwnd) { return SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Check(HWND hwnd, bool checked) {
    // A click is made only when the state differs, so checking an already checked box sends
    // nothing.
    if (IsChecked(hwnd) != checked) Click(hwnd);
    // A three-state box passes through its indeterminate state.
    if (IsChecked(hwnd) != checked && SendMessageA(hwnd, BM_GETCHECK, 0, 0) == BST_INDETERMINATE) Click(hwnd);
}

bool IsEnabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
bool IsVisible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }

// Selects as a user would and sends the notifications the parent expects. An index outside 0 to
// count-1 returns false and changes nothing.
bool ChooseIndex(HWND hwnd, int index) {
    if (IsClass(hwnd, "ListBox")) {
        if (index < 0 || index >= SendMessageA(hwnd, LB_GETCOUNT, 0, 0)) return false;
        LONG style = GetWindowLongA(hwnd, GWL_STYLE);
        if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            // Multi-select lists first have every item (index -1) cleared, so afterwards only the
            // chosen one is selected.
            SendMessageA(hwnd, LB_SETSEL, FALSE, -1);
            SendMessageA(hwnd, LB_SETSEL, TRUE, index);
        } else {
            SendMessageA(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        }
        // A list box without LBS_NOTIFY gets no LBN_SELCHANGE. Combo boxes below always get
        // CBN_SELCHANGE followed by CBN_SELENDOK.
        if (style & LBS_NOTIFY) NotifyParentCommand(hwnd, LBN_SELCHANGE);
        return true;
    }
    if (IsClass(hwnd, "ComboBox")) {
        if (index < 0 || index >= SendMessageA(hwnd, CB_GETCOUNT, 0, 0)) return false;
        SendMessageA(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        NotifyParentCommand(hwnd, CBN_SELCHANGE);
        NotifyParentCommand(hwnd, CBN_SELENDOK);
        return true;
    }
    if (IsClass(hwnd, WC_LISTVIEWA)) return ListViewChooseByUser(hwnd, index);
    return false;
}

bool Choose(HWND hwnd, const std::string& itemText) {
    auto items = Items(hwnd);
    for (size_t i = 0; i < items.size(); ++i) {
        // Matches either the whole item or its text before the first tab, so a row "a.txt\t12" is
        // chosen by "a.txt". The first match wins.
        std::string first = items[i].substr(0, items[i].find('\t'));
        if (items[i] == itemText || first == itemText) return ChooseIndex(hwnd, static_cast<int>(i));
    }
    return false;
}

// The first selected item, or -1 when none is selected (LB_ERR and CB_ERR are -1) or when the
// class is not one of the three.
int Selection(HWND hwnd) {
    if (IsClass(hwnd, "ListBox")) return static_cast<int>(SendMessageA(hwnd, LB_GETCURSEL, 0, 0));
    if (IsClass(hwnd, "ComboBox")) return static_cast<int>(SendMessageA(hwnd, CB_GETCURSEL, 0, 0));
    if (IsClass(hwnd, WC_LISTVIEWA)) return static_cast<int>(SendMessageA(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return -1;
}

std::vector<std::string> Items(HWND hwnd) {
    std::vector<std::string> out;
    bool list = IsClass(hwnd, "ListBox"), combo = IsClass(hwnd, "ComboBox");
    if (list || combo) {
        auto n = SendMessageA(hwnd, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            auto len = SendMessageA(hwnd, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            // Each buffer is sized from that item's own length. A negative (error) length gives an
            // empty item instead of an oversized buffer.
            std::string s(static_cast<size_t>(std::max<LRESULT>(0, len)) + 1, '\0');
            SendMessageA(hwnd, list ? LB_GETTEXT : CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
            s.resize(static_cast<size_t>(std::max<LRESULT>(0, len)));
            out.push_back(s);
        }
        return out;
    }
    if (IsClass(hwnd, WC_LISTVIEWA)) return ListViewRows(hwnd);
    return out;
}

// ---- Mouse -------------------------------------------------------------------------------

void MouseMessage(HWND hwnd, UINT message, int x, int y, WPARAM keys) {
    POINT screen{x, y};
    ClientToScreen(hwnd, &screen);
    // The real cursor is moved first, so code that reads the cursor position sees the point being
    // clicked.
    SetCursorPos(screen.x, screen.y);
    // A button press carries its own button's flag, as a real one does.
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) keys |= MK_LBUTTON;
    if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) keys |= MK_RBUTTON;
    if (keys & MK_SHIFT) SetKeyDown(VK_SHIFT, true);
    if (keys & MK_CONTROL) SetKeyDown(VK_CONTROL, true);
    SendMessageA(hwnd, message, keys, MAKELPARAM(x, y));
    SetKeyDown(VK_SHIFT, false);
    SetKeyDown(VK_CONTROL, false);
    // A right-button release is followed by WM_CONTEXTMENU at screen coordinates, unless the
    // release destroyed the window.
    if (message == WM_RBUTTONUP && IsWindow(hwnd))
        SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
}

void ClickAt(HWND hwnd, int x, int y, WPARAM keys) {
    MouseMessage(hwnd, WM_MOUSEMOVE, x, y, keys);
    MouseMessage(hwnd, WM_LBUTTONDOWN, x, y, keys);
    // The release is skipped when the press destroyed the window.
    if (IsWindow(hwnd)) MouseMessage(hwnd, WM_LBUTTONUP, x, y, keys);
}

void DoubleClickAt(HWND hwnd, int x, int y, WPARAM keys) {
    ClickAt(hwnd, x, y, keys);
    if (!IsWindow(hwnd)) return;
    auto w = FindWindowObject(hwnd);
    // The second press becomes WM_LBUTTONDBLCLK only for classes with CS_DBLCLKS. Other classes
    // see two plain clicks.
    bool dbl = w && (w->cls->style & CS_DBLCLKS);
    MouseMessage(hwnd, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, x, y, keys);
    if (IsWindow(hwnd)) MouseMessage(hwnd, WM_LBUTTONUP, x, y, keys);
}

HWND ClickScreen(POINT screen, WPARAM keys) {
    // With no window at the point, nothing is clicked and nullptr is returned. Otherwise the hit
    // window is clicked at the point in its client coordinates.
    HWND h = WindowFromPoint(screen);
    if (!h) return nullptr;
    POINT p = screen;
    ScreenToClient(h, &p);
    ClickAt(h, p.x, p.y, keys);
    return h;
}

void ClickCloseBox(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The middle of the last square of the caption band, where a close box sits.
    const int band = origin.y > frame.top ? origin.y - frame.top : 0;
    // With the frame's top at 100 and the client origin at y=130, the band is 30, so the point is
    // 17 left of the right edge and 15 below the top. When the client starts at the frame's top,
    // the band is 0 and the point is the top-right corner less 2.
    const POINT at{frame.right - band / 2 - 2, frame.top + band / 2};
    SetCursorPos(at.x, at.y);
    // Only the non-client press on HTCLOSE is sent. The window's handling of that press decides
    // whether it closes.
    SendMessageA(window, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(at.x, at.y));
}

void Help(HWND control, POINT mouse) {
    // Filled as for F1 over a control: a window context, the control's id and handle, and the
    // mouse point, which is also where the cursor is put.
    HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(control), control, 0, mouse};
    SetCursorPos(mouse.x, mouse.y);
    SendMessageA(control, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
}

// ---- Message boxes ----------------------------------------------------------------------------

void SetMessageBoxPolicy(MessageBoxPolicy policy) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.policy = policy;
}

// One answer is used per box that the handler leaves at 0.
void QueueMessageBoxAnswer(int answer) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.answers.push_back(answer);
}

void SetMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // An empty function removes the handler, since AnswerMessageBox tests it before calling.
    s.handler = std::move(handler);
}

std::vector<MessageBoxRecord> MessageBoxes() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    return s.boxes;
}

void ClearMessageBoxes() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // Clearing open too means OpenMessageBox gives nullptr, and MessageBoxAnswered changes nothing
    // until another box is shown.
    s.boxes.clear();
    s.open.clear();
}

HWND OpenMessageBox() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    return s.open.empty() ? nullptr : s.open.back().first;
}

void AnswerMessageBox(HWND box, int answer) {
    // When the box has a control with the answer's id, the click is sent with that control.
    // Otherwise the command is posted with no control, for example IDCANCEL to a box without a
    // Cancel button.
    HWND button = GetDlgItem(box, answer);
    if (button)
        SendMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    else
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
}

// ---- Dialogs and the rest ------------------------------------------------------------------------

void OnDialog(std::function<void(HWND)> handler) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // Handlers run in the order added, for each dialog created after this, once RunModalIdleHooks
    // is called for it.
    s.dialogHandlers.push_back(std::move(handler));
}

void ClearDialogHandlers() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // A dialog whose message is already posted then finds no handlers to run.
    s.dialogHandlers.clear();
}

void QueueOpenFileAnswer(std::optional<std::string> path) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // nullopt queues a cancel. Each dialog that asks takes one answer from the front.
    s.openFileAnswers.push_back(std::move(path));
}

void QueueFolderAnswer(std::optional<std::string> path) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.folderAnswers.push_back(std::move(path));
}

void QueuePrintDialogAnswer(bool ok) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.printAnswers.push_back(ok);
}

std::vector<CommonDialogRecord> CommonDialogs() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    return s.commonDialogs;
}

std::vector<std::string> PrintedDocuments() { return gdi::PrintedDocuments(); }

void QueuePopupMenuChoice(UINT command) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    s.popupChoices.push_back(command);
}

std::vector<PopupRecord> PopupMenus() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    return s.popups;
}

std::vector<TrayIconRecord> TrayIcons() {
    auto& s = State();
    std::lock_guard lock(s.mu);
    return s.trayIcons;
}

bool SendTrayMouse(HWND hwnd, UINT id, UINT mouseMessage) {
    UINT callback = 0;
    {
        auto& s = State();
        std::lock_guard lock(s.mu);
        auto it = std::find_if(s.trayIcons.begin(), s.trayIcons.end(),
                               [&](const TrayIconRecord& r) { return r.hwnd == hwnd && r.id == id; });
        // An unknown icon, or one registered with no callback message, gives false and nothing is
        // sent.
        if (it == s.trayIcons.end()) return false;
        callback = it->callbackMessage;
    }
    if (!callback) return false;
    // Sent after the lock is released, so the window's handler may change the tray icons itself.
    // wParam is the icon id and lParam the mouse message.
    SendMessageA(hwnd, callback, id, static_cast<LPARAM>(mouseMessage));
    return true;
}

// ---- Loop and clock ----------------------------------------------------------------------------------

void PumpPending() {
    MSG msg;
    // Empties the queue without waiting for new messages.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // WM_QUIT is posted back and ends the pump, so the application's own loop still sees
            // it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        // Messages for a dialog's windows go to the dialog manager first, as RouteKey does for
        // keys.
        if (top && DialogOf(top) && IsDialogMessageA(top, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Each round pumps, tests the condition and waits at most 10 ms, so a condition already true
// returns true even with clockMs 0. Under a manual clock, time moves only by its own advances:
// with clockMs 25 the rounds advance 10, 10 and 5, and the next round returns false.
bool RunUntil(const std::function<bool()>& condition, std::uint64_t clockMs) {
    std::uint64_t start = ovx::platform::NowMs();
    for (;;) {
        PumpPending();
        if (condition()) return true;
        std::uint64_t now = ovx::platform::NowMs();
        if (now - start >= clockMs) return false;
        std::uint64_t left = clockMs - (now - start);
        if (ovx::platform::ManualClockActive()) {
            ovx::platform::AdvanceManualClock(std::min<std::uint64_t>(10, left));
            continue;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<std::uint64_t>(left, 10)), QS_ALLINPUT);
    }
}

// The condition never holds, so this pumps for the whole span.
void RunFor(std::uint64_t clockMs) { RunUntil([] { return false; }, clockMs); }

// ---- Screen and GDI ------------------------------------------------------------------------------------

void SetScreenSize(int width, int height) {
    auto& ws = WindowSystem::Get();
    // Both sizes change under the window system's lock, together.
    std::lock_guard lock(ws.mu);
    ws.screenWidth = width;
    ws.screenHeight = height;
}

void SetPaletteDevice(bool palette) { gdi::Table::Get().palettized = palette; }

void SetScreenColorDepth(int bitsPerPixel) { gdi::Table::Get().screenBitsPerPixel = bitsPerPixel; }

// The number of objects the GDI table still holds.
long LiveGdiObjects() { return gdi::Table::Get().LiveCount(); }

}  // namespace ovx::ui
