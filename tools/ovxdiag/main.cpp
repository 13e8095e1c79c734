// ovxdiag: the diagnostic utility for service staff.
#include "diag_app.h"

int main() {
    ovxdiag::DiagApp app;
    const int exitCode = app.InitInstance(SW_SHOWNORMAL) ? app.Run() : 1;
    return app.ExitInstance(exitCode);
}
