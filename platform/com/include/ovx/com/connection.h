#pragma once
// Connection points for events. A container object owns one
// ConnectionPoint per event interface; the points share the container's
// reference count, so a sink's hold on a point keeps the container alive
// and there is no cycle.

#include <ovx/com/enumerator.h>

#include <memory>
#include <vector>

namespace ovx::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, const IID& iid) : container_(container), iid_(iid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint();

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink must answer the event interface (or IDispatch for a
    // dispatch-only event interface); CONNECT_E_CANNOTCONNECT otherwise.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    const IID& Iid() const { return iid_; }
    // The connected sinks, each with a reference for the caller.
    std::vector<ComPtr<IUnknown>> Sinks() const;
    // Calls the event on every sink through IDispatch::Invoke; `args` are in
    // the order of the event's parameters. Returns the last failure, or S_OK.
    HRESULT Fire(DISPID id, const std::vector<VARIANT>& args) const;

private:
    struct Connection {
        DWORD cookie;
        IUnknown* sink;  // holds a reference
    };
    IConnectionPointContainer* container_;
    IID iid_;
    std::vector<Connection> connections_;
    DWORD nextCookie_ = 1;
};

// The connection points of one container.
class ConnectionPoints {
public:
    void Add(IConnectionPointContainer* container, const IID& iid) {
        points_.push_back(std::make_unique<ConnectionPoint>(container, iid));
    }
    ConnectionPoint* Get(const IID& iid) const {
        for (const auto& p : points_)
            if (p->Iid() == iid) return p.get();
        return nullptr;
    }
    HRESULT Find(REFIID riid, IConnectionPoint** point) const {
        if (!point) return E_POINTER;
        *point = Get(riid);
        if (!*point) return CONNECT_E_NOCONNECTION;
        (*point)->AddRef();
        return S_OK;
    }
    HRESULT Enumerate(IUnknown* owner, IEnumConnectionPoints** points) const {
        if (!points) return E_POINTER;
        std::vector<IConnectionPoint*> items;
        for (const auto& p : points_) {
            p->AddRef();
            items.push_back(p.get());
        }
        *points = SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>::Make(std::move(items), owner);
        return *points ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

}  // namespace ovx::com
