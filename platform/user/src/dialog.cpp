#include "window_system.h"
namespace ovx::user {
void EnsureSystemClasses() {}
}
BOOL IsDialogMessageA(HWND, LPMSG) { return FALSE; }
