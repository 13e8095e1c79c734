#pragma once
// Building blocks of COM objects: a counted interface pointer, the module
// lock count of a server, objects with their IUnknown, dual interfaces that
// answer IDispatch from their description, and class objects.
//
// The lock count is an inline variable: every server library is built with
// hidden visibility and so keeps a count of its own, which its
// DllCanUnloadNow reads.

#include <ovx/com/dispatch.h>
#include <win/ocidl.h>

#include <atomic>
#include <new>
#include <utility>

namespace ovx::com {

// ---- Counted interface pointer ------------------------------------------------
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void Reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and gives the slot.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach() { return std::exchange(p_, nullptr); }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }
    template <class Q>
    HRESULT As(ComPtr<Q>* out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(Q::iid, out->PutVoid());
    }

private:
    T* p_ = nullptr;
};

// ---- Module lock count ----------------------------------------------------------
inline std::atomic<long> g_moduleLocks{0};
inline void ModuleLock() { ++g_moduleLocks; }
inline void ModuleUnlock() { --g_moduleLocks; }
inline long ModuleLockCount() { return g_moduleLocks.load(); }

// ---- Interface ancestry (for QueryInterface) ----------------------------------------
// The parent of a plain interface; described interfaces know theirs, and
// so do interfaces that name it as `Parent`.
template <class I>
struct ParentOf {
    using type = IUnknown;
};
template <>
struct ParentOf<IStream> {
    using type = ISequentialStream;
};
template <>
struct ParentOf<IPersistStream> {
    using type = IPersist;
};
template <>
struct ParentOf<IPersistStreamInit> {
    using type = IPersist;
};
template <>
struct ParentOf<IPersistStorage> {
    using type = IPersist;
};
template <>
struct ParentOf<IProvideClassInfo2> {
    using type = IProvideClassInfo;
};

template <class I>
bool Answers(REFIID riid) {
    if (riid == I::iid) return true;
    if constexpr (std::is_same_v<I, IUnknown>) return false;
    else if constexpr (std::is_same_v<I, IDispatch>) return false;
    else if constexpr (Described<I>::value) return Answers<typename Described<I>::BaseInterface>(riid);
    else if constexpr (requires { typename I::Parent; }) return Answers<typename I::Parent>(riid);
    else return Answers<typename ParentOf<I>::type>(riid);
}

// ---- Dual interfaces: IDispatch from the description ---------------------------------------
// The type-information and name-lookup half of IDispatch, answered from the
// description of interface I; the derived class supplies Invoke.
template <class I, class Base>
class DescribedDispatch : public Base {
public:
    using Interface = I;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return CreateInterfaceTypeInfo(Describe<I>(), info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return IdsOfNamesDescribed(Describe<I>(), names, count, ids);
    }
};

template <class I>
class Dual : public DescribedDispatch<I, I> {
public:
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        return InvokeDescribed(Describe<I>(), static_cast<I*>(this), id, riid, flags, params, result, exception,
                               argError);
    }
};

// The receiving side of a dispatch-only event interface (declared with
// OVX_DISPINTERFACE and described with OVX_DESCRIBE_DISPINTERFACE): the
// sink implements the events as the virtual members of the declaration,
// and Invoke calls them from the description.
template <class Events>
class DispatchSink : public DescribedDispatch<Events, Events>, public Described<Events>::Members {
public:
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override {
        using Members = typename Described<Events>::Members;
        return InvokeDescribed(Describe<Events>(), static_cast<Members*>(this), id, riid, flags, params, result,
                               exception, argError);
    }
};

template <class B>
struct BaseTraits {
    using Interface = B;
    static constexpr bool kDispatch = std::is_base_of_v<IDispatch, B>;
};
template <class I>
struct BaseTraits<Dual<I>> {
    using Interface = I;
    static constexpr bool kDispatch = true;
};
template <class E>
struct BaseTraits<DispatchSink<E>> {
    using Interface = E;
    static constexpr bool kDispatch = true;
};

// ---- Objects --------------------------------------------------------------------------
// Object<Derived, Bases...>: Bases are Dual<I> or plain interfaces; the
// first base gives IUnknown, the first dispatch-capable base IDispatch.
// Derived may define `HRESULT QueryOther(REFIID, void**)` to hand out
// interfaces of other objects (it must return a counted pointer).
template <class D, class... Bases>
class Object : public Bases... {
    using First = std::tuple_element_t<0, std::tuple<Bases...>>;

public:
    Object() { ModuleLock(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() {
        if (locksModule_) ModuleUnlock();
    }

    // A new object with one reference for the caller.
    template <class... Args>
    static D* Make(Args&&... args) {
        D* object = new (std::nothrow) D(std::forward<Args>(args)...);
        if (object) object->AddRef();
        return object;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IUnknown::iid) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (riid == IDispatch::iid) {
            *object = FirstDispatch<Bases...>();
        } else {
            (void)((*object = Find<Bases>(riid)) || ...);
        }
        if (!*object) return static_cast<D*>(this)->QueryOther(riid, object);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        const ULONG refs = ++refs_;
        if (refs == 2 && shared_) ModuleLock();
        return refs;
    }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete static_cast<D*>(this);
        else if (left == 1 && shared_) ModuleUnlock();
        return left;
    }

    HRESULT QueryOther(REFIID, void**) { return E_NOINTERFACE; }
    IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
    // Objects that live as long as the server is loaded (one shared instance)
    // do not keep it loaded.
    void ReleaseModuleLock() {
        if (locksModule_) ModuleUnlock();
        locksModule_ = false;
    }
    // The one instance that a class object keeps for the life of the
    // process (holding the reference the object has now): that reference
    // does not keep the server loaded, the references handed out do.
    void KeepAsSharedInstance() {
        ReleaseModuleLock();
        shared_ = true;
    }

private:
    template <class B>
    void* Find(REFIID riid) {
        using I = typename BaseTraits<B>::Interface;
        if (Answers<I>(riid)) return static_cast<I*>(static_cast<B*>(this));
        return nullptr;
    }
    template <class B, class... Rest>
    void* FirstDispatch() {
        if constexpr (BaseTraits<B>::kDispatch)
            return static_cast<IDispatch*>(static_cast<typename BaseTraits<B>::Interface*>(static_cast<B*>(this)));
        else if constexpr (sizeof...(Rest) > 0)
            return FirstDispatch<Rest...>();
        else
            return nullptr;
    }

    std::atomic<ULONG> refs_{0};
    bool locksModule_ = true;
    bool shared_ = false;
};

// ---- Class objects ------------------------------------------------------------------------
// Holding a class object does not keep its server loaded; LockServer does.
template <class T>
class ClassFactory : public Object<ClassFactory<T>, IClassFactory> {
public:
    ClassFactory() { this->ReleaseModuleLock(); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        T* instance = T::Make();
        if (!instance) return E_OUTOFMEMORY;
        const HRESULT hr = instance->QueryInterface(riid, object);
        instance->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
};

// A class object that hands out one shared instance for the life of the
// server (made at the first request). The instance keeps the server loaded
// only while someone outside holds it.
template <class T>
class SingletonFactory : public Object<SingletonFactory<T>, IClassFactory> {
public:
    SingletonFactory() { this->ReleaseModuleLock(); }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // Released when the server is unloaded (or the process ends).
        struct Kept {
            T* instance;
            ~Kept() {
                if (instance) instance->Release();
            }
        };
        static const Kept kept{[] {
            T* made = T::Make();
            if (made) made->KeepAsSharedInstance();
            return made;
        }()};
        if (!kept.instance) return E_OUTOFMEMORY;
        return kept.instance->QueryInterface(riid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
};

template <class Factory>
HRESULT MakeClassObject(REFIID riid, void** object) {
    Factory* factory = Factory::Make();
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// COM identity: both null, or the same IUnknown.
bool SameIdentity(IUnknown* a, IUnknown* b);

}  // namespace ovx::com
