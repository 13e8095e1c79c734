// Late binding over a declared interface: names, dispids, property get and
// put, coercion, optional and default arguments, by-reference outputs,
// inherited members, errors, and agreement with the vtable.

#include <ovx/com/object.h>
#include <win/oleidl.h>

#include <gtest/gtest.h>

#include <string>

// Each entry is kind, dispid, name and parameters, with a get and a put sharing one dispid. Order
// sets the vtable slots from 7 on (get_Name 7 through Fail 19), which the type-information test
// checks, so moving an entry changes those slots. Item takes dispid 0, DISPID_VALUE, making it the
// default member. Scale's divisor takes 2 when left out.
#define ITestShape_MEMBERS(M)                                                        \
    M(PROPGET, 1, Name, (BSTR * value))                                              \
    M(PROPPUT, 1, Name, (BSTR value))                                                \
    M(PROPGET, 2, Width, (SHORT * value))                                            \
    M(PROPPUT, 2, Width, (SHORT value))                                              \
    M(PROPGET, 3, Visible, (VARIANT_BOOL * value))                                   \
    M(PROPPUT, 3, Visible, (VARIANT_BOOL value))                                     \
    M(PROPGET, 4, Created, (DATE * value))                                           \
    M(PROPPUT, 4, Created, (DATE value))                                             \
    M(METHOD, 5, Scale, (LONG factor, OVX_DEFAULT(2) SHORT divisor, LONG * result))  \
    M(METHOD, 6, Describe, (OVX_OPTIONAL VARIANT prefix, BSTR * text))               \
    M(METHOD, 7, Swap, (OVX_OUT LONG * a, OVX_OUT LONG * b))                         \
    M(PROPGET, 0, Item, (LONG index, LONG * value))                                  \
    M(METHOD, 8, Fail, ())
OVX_DUAL_INTERFACE(ITestShape, IDispatch, "{6A1D1B10-0000-4000-8000-00000000A001}");

// ITestSquare's own members continue the vtable at slots 20 and 21 after all of ITestShape's.
#define ITestSquare_MEMBERS(M)                             \
    M(PROPGET, 20, Side, (LONG * value))                   \
    M(METHOD, 21, Attach, (ITestShape * other, ITestShape * *previous))
OVX_DUAL_INTERFACE(ITestSquare, ITestShape, "{6A1D1B10-0000-4000-8000-00000000A002}");

OVX_DESCRIBE_INTERFACE(ITestShape);
OVX_DESCRIBE_INTERFACE(ITestSquare);

namespace {

using ovx::com::ComPtr;

// State changed through Invoke is the same state the vtable methods read, as the tests check both
// ways.
class Square : public ovx::com::Object<Square, ovx::com::Dual<ITestSquare>> {
public:
    // Frees the name and releases the reference Attach kept.
    ~Square() override {
        SysFreeString(name_);
        if (attached_) attached_->Release();
    }
    // Copies by length so embedded nulls survive; the caller owns the returned string.
    STDMETHODIMP get_Name(BSTR* v) override {
        if (!v) return E_POINTER;
        *v = SysAllocStringLen(name_, SysStringLen(name_));
        return S_OK;
    }
    STDMETHODIMP put_Name(BSTR v) override {
        // A null value has length 0 and leaves an empty name.
        SysReAllocStringLen(&name_, v, SysStringLen(v));
        return S_OK;
    }
    // The comma expression stores the value and then returns S_OK.
    STDMETHODIMP get_Width(SHORT* v) override { return *v = width_, S_OK; }
    STDMETHODIMP put_Width(SHORT v) override { return width_ = v, S_OK; }
    STDMETHODIMP get_Visible(VARIANT_BOOL* v) override { return *v = visible_, S_OK; }
    STDMETHODIMP put_Visible(VARIANT_BOOL v) override { return visible_ = v, S_OK; }
    STDMETHODIMP get_Created(DATE* v) override { return *v = created_, S_OK; }
    STDMETHODIMP put_Created(DATE v) override { return created_ = v, S_OK; }
    STDMETHODIMP Scale(LONG factor, SHORT divisor, LONG* result) override {
        if (!result) return E_POINTER;
        if (divisor == 0) return DISP_E_DIVBYZERO;
        *result = factor / divisor;
        return S_OK;
    }
    STDMETHODIMP Describe(VARIANT prefix, BSTR* text) override {
        // An omitted optional VARIANT arrives as VT_ERROR carrying DISP_E_PARAMNOTFOUND, which is
        // how an absent prefix is told apart from one given.
        if (prefix.vt == VT_ERROR && prefix.scode == DISP_E_PARAMNOTFOUND)
            *text = SysAllocString(u"none");
        else if (prefix.vt == VT_BSTR)
            *text = SysAllocString(prefix.bstrVal);
        else
            *text = SysAllocString(u"other");
        return S_OK;
    }
    STDMETHODIMP Swap(LONG* a, LONG* b) override {
        std::swap(*a, *b);
        return S_OK;
    }
    STDMETHODIMP get_Item(LONG index, LONG* value) override {
        // Index 3 yields 30; indices below 1 fail.
        if (index < 1) return E_FAIL;
        *value = index * 10;
        return S_OK;
    }
    STDMETHODIMP Fail() override {
        // Fails and says why, as a control reports an error.
        ICreateErrorInfo* create = nullptr;
        // Builds an error object with a source and a description and makes it the thread's error
        // info; Invoke turns it into EXCEPINFO when the caller passes one.
        CreateErrorInfo(&create);
        create->SetSource(const_cast<LPOLESTR>(u"Square"));
        create->SetDescription(const_cast<LPOLESTR>(u"no corners left"));
        IErrorInfo* info = nullptr;
        create->QueryInterface(IErrorInfo::iid, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        // SetErrorInfo holds its own reference, so both local references are dropped here.
        info->Release();
        create->Release();
        return E_FAIL;
    }
    STDMETHODIMP get_Side(LONG* v) override { return *v = 77, S_OK; }
    STDMETHODIMP Attach(ITestShape* other, ITestShape** previous) override {
        *previous = attached_;  // hands over the old reference
        attached_ = other;
        if (other) other->AddRef();
        return S_OK;
    }

private:
    // Owned BSTR, freed in the destructor.
    BSTR name_ = nullptr;
    SHORT width_ = 0;
    VARIANT_BOOL visible_ = 0;
    DATE created_ = 0;
    // Holds one reference, taken in Attach.
    ITestShape* attached_ = nullptr;
};

struct Args {
    // Arguments in rgvarg order, last parameter first; the destructor clears each one, so any BSTR
    // or interface placed here is owned by Args.
    std::vector<VARIANT> reversed;
    // Dispids of named arguments, matching the first entries of reversed in order.
    std::vector<DISPID> named;
    ~Args() {
        for (VARIANT& v : reversed) VariantClear(&v);
    }
    // Empty vectors give null pointers; the result points into the vectors, so they must not
    // change while it is in use.
    DISPPARAMS Params() {
        return {reversed.empty() ? nullptr : reversed.data(), named.empty() ? nullptr : named.data(),
                UINT(reversed.size()), UINT(named.size())};
    }
};

VARIANT I4(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
// The BSTR belongs to whoever ends up holding the VARIANT.
VARIANT Str(const char16_t* s) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(s);
    return x;
}

class LateBinding : public testing::Test {
protected:
    // Each test starts with a fresh Square.
    void SetUp() override { square_ = ComPtr<Square>::Adopt(Square::Make()); }
    // Casting through ITestSquare picks the IDispatch that interface derives from.
    IDispatch* Disp() { return static_cast<IDispatch*>(static_cast<ITestSquare*>(square_.Get())); }
    HRESULT Call(DISPID id, WORD flags, Args& args, VARIANT* result, UINT* argErr = nullptr,
                 EXCEPINFO* ex = nullptr) {
        DISPPARAMS p = args.Params();
        // riid must be IID_NULL and the locale is 0.
        return Disp()->Invoke(id, IID_NULL, 0, flags, &p, result, ex, argErr);
    }
    HRESULT Put(DISPID id, VARIANT value) {
        Args a;
        a.reversed = {value};
        // A property put needs its single value named DISPID_PROPERTYPUT; the value's ownership
        // passes to a.
        a.named = {DISPID_PROPERTYPUT};
        return Call(id, DISPATCH_PROPERTYPUT, a, nullptr);
    }
    VARIANT Get(DISPID id) {
        Args none;
        VARIANT r;
        VariantInit(&r);
        // The returned variant takes the property's declared type; the caller clears any BSTR in
        // it.
        EXPECT_EQ(Call(id, DISPATCH_PROPERTYGET, none, &r), S_OK);
        return r;
    }
    DISPID Id(const char16_t* name) {
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        // 12345 is a value no member uses, so the result shows whether the id was written.
        DISPID id = 12345;
        Disp()->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        return id;
    }
    ComPtr<Square> square_;
};

TEST_F(LateBinding, NamesResolveWithoutRegardToCaseIncludingInheritedMembers) {
    // Name lookup ignores case, and Name, declared on the base interface, resolves through the
    // derived one.
    EXPECT_EQ(Id(u"wIdTh"), 2);
    EXPECT_EQ(Id(u"SIDE"), 20);
    EXPECT_EQ(Id(u"name"), 1);
    EXPECT_EQ(Id(u"item"), 0);
    EXPECT_EQ(Id(u"Length"), DISPID_UNKNOWN);
    // After the member name, further names are looked up as that member's parameters: DIVISOR is
    // Scale's parameter 1.
    LPOLESTR names[3] = {const_cast<LPOLESTR>(u"scale"), const_cast<LPOLESTR>(u"DIVISOR"),
                         const_cast<LPOLESTR>(u"nothing")};
    DISPID ids[3];
    // One unknown name fails the call, yet the names that are known still get their ids.
    EXPECT_EQ(Disp()->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST_F(LateBinding, PropertiesCoerceTheirValues) {
    // "12" is coerced to the SHORT the property takes, and read back as VT_I2.
    ASSERT_EQ(Put(2, Str(u"12")), S_OK);
    VARIANT w = Get(2);
    EXPECT_EQ(w.vt, VT_I2);
    EXPECT_EQ(w.iVal, 12);
    // 5 is nonzero and becomes VARIANT_TRUE.
    ASSERT_EQ(Put(3, I4(5)), S_OK);
    VARIANT v = Get(3);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    // "1/1/2000" becomes day 36526.
    ASSERT_EQ(Put(4, Str(u"1/1/2000")), S_OK);
    VARIANT d = Get(4);
    EXPECT_EQ(d.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(d.date, 36526.0);
    ASSERT_EQ(Put(1, I4(-3)), S_OK);
    VARIANT n = Get(1);
    ASSERT_EQ(n.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(n.bstrVal), u"-3");
    VariantClear(&n);
    // The vtable sees the same state.
    SHORT width = 0;
    square_->get_Width(&width);
    EXPECT_EQ(width, 12);
}

TEST_F(LateBinding, DefaultAndOptionalArgumentsAndNamedArguments) {
    VARIANT r;
    Args one;
    // Only factor 10 is given, so divisor takes its default 2: 10 / 2 = 5.
    one.reversed = {I4(10)};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, one, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 5);  // divisor defaults to 2
    Args two;
    // rgvarg runs last to first: factor is 10 and divisor 5, giving 2.
    two.reversed = {I4(5), I4(10)};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, two, &r), S_OK);
    EXPECT_EQ(r.lVal, 2);
    Args named;  // Scale(divisor:=3, factor:=9)
    named.reversed = {I4(3), I4(9)};
    // rgvarg[0] = 3 goes to parameter 1 (divisor) and rgvarg[1] = 9 to parameter 0 (factor): 9 / 3
    // = 3.
    named.named = {1, 0};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, named, &r), S_OK);
    EXPECT_EQ(r.lVal, 3);
    Args missing;  // divisor passed as "missing"
    VARIANT gap;
    VariantInit(&gap);
    gap.vt = VT_ERROR;
    gap.scode = DISP_E_PARAMNOTFOUND;
    // The missing marker makes divisor take its default 2: 8 / 2 = 4.
    missing.reversed = {gap, I4(8)};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, missing, &r), S_OK);
    EXPECT_EQ(r.lVal, 4);

    Args none;
    // With no argument, Describe sees its prefix as omitted.
    ASSERT_EQ(Call(6, DISPATCH_METHOD, none, &r), S_OK);
    EXPECT_EQ(std::u16string(r.bstrVal), u"none");
    VariantClear(&r);
    Args prefix;
    prefix.reversed = {Str(u"pre")};
    ASSERT_EQ(Call(6, DISPATCH_METHOD, prefix, &r), S_OK);
    EXPECT_EQ(std::u16string(r.bstrVal), u"pre");
    VariantClear(&r);
}

TEST_F(LateBinding, ByReferenceOutputsAreWrittenBackWithCoercion) {
    LONG a = 1;
    SHORT b = 2;  // not the declared type: converted in and out
    Args args;
    VARIANT ra, rb;
    VariantInit(&ra);
    VariantInit(&rb);
    ra.vt = VT_BYREF | VT_I4;
    ra.plVal = &a;
    rb.vt = VT_BYREF | VT_I2;
    rb.piVal = &b;
    // ra comes last, so it is the first parameter; b is converted to LONG on the way in and back
    // to SHORT on the way out.
    args.reversed = {rb, ra};
    ASSERT_EQ(Call(7, DISPATCH_METHOD, args, nullptr), S_OK);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    args.reversed.clear();
    // A result may also be passed as a by-reference argument.
    LONG out = 0;
    VARIANT ro;
    VariantInit(&ro);
    ro.vt = VT_BYREF | VT_I4;
    ro.plVal = &out;
    Args scale;
    // factor 12 and divisor 3, with result written through ro because no result variant is passed:
    // 12 / 3 = 4.
    scale.reversed = {ro, I4(3), I4(12)};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, scale, nullptr), S_OK);
    EXPECT_EQ(out, 4);
    // Emptied so the destructor does not touch the variants pointing at locals.
    scale.reversed.clear();
}

TEST_F(LateBinding, AnOutputTheCallersVariableCannotHoldFailsTheCallAndNamesTheArgument) {
    // Swap hands 100000 to a caller's 16-bit variable: it does not fit.
    LONG a = 100000;
    SHORT b = 7;
    VARIANT ra, rb;
    VariantInit(&ra);
    VariantInit(&rb);
    ra.vt = VT_BYREF | VT_I4;
    ra.plVal = &a;
    rb.vt = VT_BYREF | VT_I2;
    rb.piVal = &b;
    Args args;
    args.reversed = {rb, ra};
    UINT argErr = 99;
    EXPECT_EQ(Call(7, DISPATCH_METHOD, args, nullptr, &argErr), DISP_E_OVERFLOW);
    // argErr is an index into rgvarg, and rb sits at index 0.
    EXPECT_EQ(argErr, 0u) << "the second argument, last in rgvarg order";
    EXPECT_EQ(b, 7) << "the variable that could not take the value is left as it was";
    EXPECT_EQ(a, 7) << "the output that fits is still written";
    args.reversed.clear();
}

TEST_F(LateBinding, DefaultMemberAndInterfaceArguments) {
    Args idx;
    idx.reversed = {Str(u"3")};
    VARIANT r;
    // DISPID_VALUE reaches Item; "3" is coerced to LONG 3, giving 30.
    ASSERT_EQ(Call(DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, idx, &r), S_OK);
    EXPECT_EQ(r.lVal, 30);

    ComPtr<Square> other = ComPtr<Square>::Adopt(Square::Make());
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = static_cast<IDispatch*>(static_cast<ITestSquare*>(other.Get()));
    // The Args destructor clears this variant and releases it, so it needs its own reference.
    arg.pdispVal->AddRef();
    Args attach;
    attach.reversed = {arg};
    // Attach's output parameter comes back as the result, typed VT_DISPATCH.
    ASSERT_EQ(Call(21, DISPATCH_METHOD, attach, &r), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    EXPECT_EQ(r.pdispVal, nullptr);  // nothing was attached before
    Args again;
    VARIANT empty;
    VariantInit(&empty);
    // VT_EMPTY arrives as a null interface, detaching; the square attached before comes back as
    // the result.
    again.reversed = {empty};
    ASSERT_EQ(Call(21, DISPATCH_METHOD, again, &r), S_OK);
    ASSERT_EQ(r.vt, VT_DISPATCH);
    // SameIdentity compares the objects behind the pointers rather than the pointer values.
    EXPECT_TRUE(ovx::com::SameIdentity(r.pdispVal, other.Get()->Identity()));
    // Releases the reference Attach handed over.
    VariantClear(&r);
}

TEST_F(LateBinding, ErrorsNameTheirCause) {
    VARIANT r;
    UINT argErr = 99;
    Args bad;
    bad.reversed = {Str(u"wide")};
    bad.named = {DISPID_PROPERTYPUT};
    // "wide" is not a number, so it cannot become the SHORT the property takes; argErr names
    // rgvarg index 0.
    EXPECT_EQ(Call(2, DISPATCH_PROPERTYPUT, bad, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    Args tooMany;
    tooMany.reversed = {I4(1), I4(2), I4(3), I4(4)};
    // Scale has three parameters, so four arguments are too many.
    EXPECT_EQ(Call(5, DISPATCH_METHOD, tooMany, &r), DISP_E_BADPARAMCOUNT);
    Args none;
    // factor has no default, so calling with no arguments fails.
    EXPECT_EQ(Call(5, DISPATCH_METHOD, none, &r), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(999, DISPATCH_METHOD, none, &r), DISP_E_MEMBERNOTFOUND);
    // Side has only a get, so a put finds no member.
    EXPECT_EQ(Call(20, DISPATCH_PROPERTYPUT, none, &r), DISP_E_MEMBERNOTFOUND);  // read-only
    // Without an EXCEPINFO the method's HRESULT comes back as it is.
    EXPECT_EQ(Call(8, DISPATCH_METHOD, none, &r), E_FAIL);
    EXCEPINFO ex{};
    // With an EXCEPINFO the call reports DISP_E_EXCEPTION and fills the structure from the error
    // object Fail set.
    EXPECT_EQ(Call(8, DISPATCH_METHOD, none, &r, nullptr, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, E_FAIL);
    EXPECT_EQ(std::u16string(ex.bstrSource), u"Square");
    EXPECT_EQ(std::u16string(ex.bstrDescription), u"no corners left");
    // The caller owns the strings in EXCEPINFO.
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    IErrorInfo* left = nullptr;
    // No error object is left on the thread after Invoke consumed it.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken by the call above
    Args zero;
    zero.reversed = {I4(0), I4(10)};
    // rgvarg[0] = 0 is the divisor.
    EXPECT_EQ(Call(5, DISPATCH_METHOD, zero, &r), DISP_E_DIVBYZERO);
    // A by-reference argument that points nowhere.
    Args nowhere;
    // VariantInit leaves the pointer null, so this by-reference variant points nowhere.
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_BYREF | VT_I4;
    VARIANT other;
    VariantInit(&other);
    other.vt = VT_BYREF | VT_I4;
    LONG value = 1;
    other.plVal = &value;
    nowhere.reversed = {null, other};
    argErr = 99;
    EXPECT_EQ(Call(7, DISPATCH_METHOD, nowhere, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    nowhere.reversed.clear();
    DISPPARAMS p{};
    // Any riid other than IID_NULL is refused.
    EXPECT_EQ(Disp()->Invoke(1, IUnknown::iid, 0, DISPATCH_PROPERTYGET, &p, &r, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

// The slot numbers of the description are the vtable's: IUnknown 0-2,
// IDispatch 3-6, then the members in declaration order, base first.
TEST_F(LateBinding, TypeInformationMatchesTheVtable) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(Disp()->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // 13 members of ITestShape plus 2 of ITestSquare.
    EXPECT_EQ(attr->cFuncs, 15);
    EXPECT_TRUE(attr->guid == ITestSquare::iid);
    info->ReleaseTypeAttr(attr);
    const struct {
        UINT index;
        DISPID id;
        int slot;
    } expected[] = {{2, 2, 9}, {13, 20, 20}, {14, 21, 21}, {8, 5, 15}};
    for (const auto& e : expected) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(e.index, &f), S_OK);
        EXPECT_EQ(f->memid, e.id);
        // oVft is a byte offset, the slot times the pointer size.
        EXPECT_EQ(f->oVft, e.slot * int(sizeof(void*)));
        info->ReleaseFuncDesc(f);
    }
    // Call slot 20 (get_Side) and slot 9 (get_Width) straight from the vtable.
    ITestSquare* iface = square_.Get();
    // The first word of an interface pointer is its vtable.
    void** vtable = *reinterpret_cast<void***>(iface);
    LONG side = 0;
    reinterpret_cast<HRESULT (*)(ITestSquare*, LONG*)>(vtable[20])(iface, &side);
    EXPECT_EQ(side, 77);
    square_->put_Width(5);
    SHORT width = 0;
    reinterpret_cast<HRESULT (*)(ITestSquare*, SHORT*)>(vtable[9])(iface, &width);
    EXPECT_EQ(width, 5);
    BSTR names[4] = {};
    UINT count = 0;
    // Count 3 is Scale, factor and divisor; the result parameter, which late-bound callers get as
    // the return value, is not listed.
    ASSERT_EQ(info->GetNames(5, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::u16string(names[0]), u"Scale");
    EXPECT_EQ(std::u16string(names[2]), u"divisor");
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
}

TEST_F(LateBinding, HelpersReadArgumentsAndCallThroughTypeInformation) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // rgvarg is last to first, so args[0] is the second parameter.
    args[0].vt = VT_BSTR;  // the second parameter
    args[0].bstrVal = SysAllocString(u"7");
    args[1].vt = VT_I2;  // the first
    args[1].iVal = 40;
    DISPPARAMS p{args, nullptr, 2, 0};
    VARIANT v;
    UINT argErr = 9;
    // Position 1 means the second parameter, args[0]: "7" is coerced to 7.
    ASSERT_EQ(DispGetParam(&p, 1, VT_I4, &v, &argErr), S_OK);
    EXPECT_EQ(v.lVal, 7);
    // Position 0 is args[1], and 40 is converted to text.
    ASSERT_EQ(DispGetParam(&p, 0, VT_BSTR, &v, &argErr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"40");
    VariantClear(&v);
    // Position 2 is past the two arguments given.
    EXPECT_EQ(DispGetParam(&p, 2, VT_I4, &v, &argErr), DISP_E_PARAMNOTFOUND);
    // "x" is no longer a number, so the conversion fails and argErr names rgvarg index 0.
    args[0].bstrVal[0] = u'x';
    EXPECT_EQ(DispGetParam(&p, 1, VT_I4, &v, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    VariantClear(&args[0]);

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(Disp()->GetTypeInfo(0, 0, info.Put()), S_OK);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(u"Side")};
    DISPID id = 0;
    // Looks the name up through the type information instead of asking the object.
    ASSERT_EQ(DispGetIDsOfNames(info.Get(), names, 1, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DispInvoke calls get_Side through the vtable described by info.
    ASSERT_EQ(DispInvoke(static_cast<ITestSquare*>(square_.Get()), info.Get(), id, DISPATCH_PROPERTYGET, &none, &v,
                         nullptr, nullptr),
              S_OK);
    EXPECT_EQ(v.lVal, 77);
}

TEST(Identity, QueryInterfaceAnswersTheChainAndOneIdentity) {
    ComPtr<Square> s = ComPtr<Square>::Adopt(Square::Make());
    ComPtr<ITestShape> shape;
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> unknown;
    ComPtr<IStream> stream;
    // QueryInterface walks the chain from ITestSquare to ITestShape, IDispatch and IUnknown;
    // IStream is not implemented.
    EXPECT_EQ(ComPtr<ITestSquare>(s.Get()).As(&shape), S_OK);
    EXPECT_EQ(shape.As(&dispatch), S_OK);
    EXPECT_EQ(dispatch.As(&unknown), S_OK);
    EXPECT_EQ(unknown.As(&stream), E_NOINTERFACE);
    // Both pointers lead to one identity; a null pointer matches only another null pointer.
    EXPECT_TRUE(ovx::com::SameIdentity(shape.Get(), dispatch.Get()));
    EXPECT_FALSE(ovx::com::SameIdentity(shape.Get(), nullptr));
    EXPECT_TRUE(ovx::com::SameIdentity(nullptr, nullptr));
}

}  // namespace
