#pragma once
// Files the utility may have left in the installation's folder for the
// driver set-up: deleted when a run of the wizard ends.

namespace ovxdiag {

// Deletes "msinfo32.exe", "ovxkestrel_2.inf" and "usbovx2.sys" from the
// install folder; files that are not there are ignored.
void DeleteDriverFiles();

}  // namespace ovxdiag
