#pragma once
// The dialog manager's state of one dialog, and the parsed form of a dialog
// template (DLGTEMPLATE or DLGTEMPLATEEX with their items).

#include "window_system.h"

#include <string>
#include <vector>

namespace ovx::user {

struct DialogItem {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::string className;
    std::string title;
    WORD titleOrdinal = 0;  // non-zero: the title is a resource ordinal (icons of statics)
    std::vector<std::uint8_t> creationData;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    WORD menuOrdinal = 0;
    std::string className;
    std::string title;
    WORD pointSize = 0;
    WORD weight = FW_NORMAL;
    BYTE italic = 0;
    std::string face;
    std::vector<DialogItem> items;
};

// Reads a template; size 0 means unknown (an in-memory template the caller
// vouches for). False on a malformed template.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& out);
// The dialog template resource `name` of the module, parsed.
bool LoadTemplateResource(HINSTANCE instance, LPCSTR name, DialogTemplate& out);
// The id of a resource name (an ordinal or "#n"); 0 for a named resource.
int ResourceIdOf(LPCSTR name);

struct DialogState : WindowData {
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr;
    int defId = IDOK;
    HWND lastFocus = nullptr;
    int templateId = 0;         // the resource id, when made from one
    std::string templateName;   // the resource name, when made from one
    bool messageBox = false;
    // Made while the automation's handlers could not be given to it (their
    // message's number could not be registered): its modal loop gives them.
    bool handlersPending = false;
    ~DialogState() override;
};

DialogState* DialogOf(HWND hwnd);

// Creates a dialog from a parsed template (hidden unless the template says
// WS_VISIBLE or `show` is set).
HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                              bool modal, int templateId, const std::string& templateName);
// Runs the modal loop of a dialog created modal, then destroys it.
INT_PTR RunModal(HWND dialog, HWND owner);

// The automation interface's part (automation.cpp).
void DialogCreated(HWND dialog);
// For the modal loop of a dialog whose handlers are pending: registers their
// message (waiting its turn at the names, up to their bound) and posts it to
// the dialog; false while it still cannot be registered.
bool PostPendingHandlers(HWND dialog);
int AnswerMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
void MessageBoxShown(HWND box);
void MessageBoxAnswered(int answer);
// The message that runs the dialog handlers; 0 (no message) until registered.
UINT AutomationMessage();

}  // namespace ovx::user
