// ovxflash: the firmware programmer of the USB remote.
#include "flash_app.h"

#include <win/kernel.h>

int main() {
    const char* line = GetCommandLineA();
    ovxflash::FlashApp app;
    return app.Run(line ? line : "");
}
