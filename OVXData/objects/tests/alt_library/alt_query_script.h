#pragma once
// How a test tells the second data library's query what its searches find
// and how they behave. The query hands this interface out beside its own;
// it is a plain vtable, so a test reaches it across the library boundary.

#include <win/oleauto.h>

// Behaviour flags.
inline constexpr LONG kAltNoEvents = 0x1;       // offers no event source: matches only in the result list
inline constexpr LONG kAltFailSearch = 0x2;     // DoQuery reports its matches, then fails
inline constexpr LONG kAltCountTooHigh = 0x4;   // Count answers one more than the list holds

struct IAltQueryScript : IUnknown {
    static constexpr GUID iid = OVX_GUID("{6A3C51E2-0F7B-4D8E-9C1A-2B4D6E8F0A21}");
    // A record the following searches find; every search reports them all, in order.
    virtual HRESULT STDMETHODCALLTYPE AddRecord(IDispatch* record) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBehaviour(LONG flags) = 0;
    // ProcessMatch events raised so far, and how many of them were answered "stop".
    virtual LONG STDMETHODCALLTYPE EventsRaised() = 0;
    virtual LONG STDMETHODCALLTYPE StopAnswers() = 0;
    // The level of the last search as DoQuery received it (-2 before any).
    virtual LONG STDMETHODCALLTYPE LevelAsked() = 0;
    virtual LONG STDMETHODCALLTYPE Searches() = 0;
};
