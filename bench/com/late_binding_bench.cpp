// The cost of late binding: one property get through IDispatch::Invoke
// (by dispid, and by name with GetIDsOfNames first), next to the same get
// through the vtable.

#include "value_objects.h"

#include <benchmark/benchmark.h>

namespace {

using ovx::com::ComPtr;

// Casting through IOVXViewSetItem first picks the IDispatch base that IOVXViewSetItem derives
// from, and that is the pointer the benchmarks call Invoke on.
IDispatch* AsDispatch(ovxdata::OVXViewSetItem* item) {
    return static_cast<IDispatch*>(static_cast<IOVXViewSetItem*>(item));
}

// Times Invoke by a fixed dispid with no arguments after one value is set. The same result VARIANT
// is reused on every pass, and only its iVal is read.
void LateBoundGetByDispid(benchmark::State& state) {
    auto item = ComPtr<ovxdata::OVXViewSetItem>::Adopt(ovxdata::OVXViewSetItem::Make());
    item->put_Orientation(1);
    IDispatch* d = AsDispatch(item.Get());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    for (auto _ : state) {
        d->Invoke(1006, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.iVal);
    }
}
BENCHMARK(LateBoundGetByDispid);

// VariantClear on each pass releases whatever the get left in result, so the timed work includes
// that release as well as the Invoke.
void LateBoundTextGetByDispid(benchmark::State& state) {
    auto item = ComPtr<ovxdata::OVXViewSetItem>::Adopt(ovxdata::OVXViewSetItem::Make());
    BSTR uid = SysAllocString(u"1.2.826.0.1.3680043.2.1125.1.12345678901234567890");
    item->put_ImageUID(uid);
    SysFreeString(uid);
    IDispatch* d = AsDispatch(item.Get());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    for (auto _ : state) {
        d->Invoke(1001, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        VariantClear(&result);
    }
}
BENCHMARK(LateBoundTextGetByDispid);

// GetIDsOfNames sits inside the loop, so each pass pays the name lookup and then the Invoke. No
// value is set first, so it reads the item's starting value.
void LateBoundGetByName(benchmark::State& state) {
    auto item = ComPtr<ovxdata::OVXViewSetItem>::Adopt(ovxdata::OVXViewSetItem::Make());
    IDispatch* d = AsDispatch(item.Get());
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(u"DefaultHeight")};
    for (auto _ : state) {
        DISPID id;
        d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.iVal);
    }
}
BENCHMARK(LateBoundGetByName);

// One argument, named DISPID_PROPERTYPUT as a put through Invoke expects. The returned HRESULT
// goes to DoNotOptimize so the call is kept.
void LateBoundPutWithCoercion(benchmark::State& state) {
    auto item = ComPtr<ovxdata::OVXViewSetItem>::Adopt(ovxdata::OVXViewSetItem::Make());
    IDispatch* d = AsDispatch(item.Get());
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;  // a long put into a short property
    value.lVal = 42;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS p{&value, &putId, 1, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(d->Invoke(1002, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr));
    }
}
BENCHMARK(LateBoundPutWithCoercion);

// DoNotOptimize on the pointer hides where it came from, so the get stays a real virtual call.
void VtableGet(benchmark::State& state) {
    auto item = ComPtr<ovxdata::OVXViewSetItem>::Adopt(ovxdata::OVXViewSetItem::Make());
    IOVXViewSetItem* i = item.Get();
    benchmark::DoNotOptimize(i);
    SHORT v = 0;
    for (auto _ : state) {
        i->get_Orientation(&v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(VtableGet);

}  // namespace
