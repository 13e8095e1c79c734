// Connection points: advise, unadvise, enumeration and firing of events.

#include <ovx/com/connection.h>

namespace ovx::com {

// Drops the reference each connection has held since Advise.
ConnectionPoint::~ConnectionPoint() {
    for (Connection& c : connections_) c.sink->Release();
}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    // The caller receives its own reference to the container.
    container_->AddRef();
    *container = container_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IUnknown* held = nullptr;
    // The pointer stored is whatever QueryInterface returned, for the event interface or else
    // IDispatch, together with the reference it added; Fire calls sinks only through IDispatch.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) &&
        FAILED(sink->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&held))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    connections_.push_back({*cookie, held});
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->cookie == cookie) {
            IUnknown* sink = it->sink;
            // The entry goes before Release, so the list no longer holds the pointer when the
            // sink's release code runs.
            connections_.erase(it);
            sink->Release();
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (const Connection& c : connections_) {
        // Each CONNECTDATA carries its own reference, taken here for the enumerator's list.
        c.sink->AddRef();
        items.push_back({c.sink, c.cookie});
    }
    *connections = SnapshotEnum<IEnumConnections, CONNECTDATA>::Make(std::move(items), container_);
    return *connections ? S_OK : E_OUTOFMEMORY;
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
    std::vector<ComPtr<IUnknown>> sinks;
    for (const Connection& c : connections_) sinks.emplace_back(c.sink);
    return sinks;
}

HRESULT ConnectionPoint::Fire(DISPID id, const std::vector<VARIANT>& args) const {
    // A sink may unadvise while it is called: walk a copy.
    const std::vector<ComPtr<IUnknown>> sinks = Sinks();
    // rgvarg holds arguments last-first, so args in call order {a, b} become {b, a}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    HRESULT last = S_OK;
    for (const ComPtr<IUnknown>& sink : sinks) {
        ComPtr<IDispatch> dispatch;
        // A sink that does not answer IDispatch is skipped.
        if (FAILED(sink.As(&dispatch))) continue;
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                            nullptr, nullptr);
        VariantClear(&result);
        // A failure does not stop later sinks; the result is the last failing sink's HRESULT, or
        // S_OK.
        if (FAILED(hr)) last = hr;
    }
    return last;
}

}  // namespace ovx::com
