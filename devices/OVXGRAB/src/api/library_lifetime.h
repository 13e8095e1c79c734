#pragma once
// The library's life in a process: the init lock object is made (not
// owned) when it is first taken; at detach acquisition is shut down (OVX_uninit_acquire) and
// the init lock released and closed. The deliverable's entry calls these;
// tests that link the library's code directly call them themselves.

namespace ovxgrab {

void AttachProcess();
void DetachProcess();

// Takes the init lock without waiting, once per process: true when this
// process holds it (now or from an earlier call). A wait that finds the lock
// abandoned by a process that died holding it counts as taken.
bool TakeInitLock();

}  // namespace ovxgrab
