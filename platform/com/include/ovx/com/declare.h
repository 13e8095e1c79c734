#pragma once
// One declaration per interface.
//
// An automation interface is written once, as a list of its members in
// vtable order, beside its name and identifier:
//
//   #define IOVXNoteItem_MEMBERS(M)  (one member per line, each line
//       M(PROPGET, 1001, NoteDate, (DATE* value))       continued with
//       M(PROPPUT, 1001, NoteDate, (DATE value))        a backslash)
//       M(METHOD, 1100, CopyFrom, (IOVXNoteItem* source))
//   OVX_DUAL_INTERFACE(IOVXNoteItem, IDispatch, "{1A751EA1-...}")
//
// OVX_DUAL_INTERFACE makes the abstract class (get_NoteDate, put_NoteDate,
// CopyFrom as pure virtual members after those of the base). In exactly one
// source file of the library that implements or describes the interface,
// OVX_DESCRIBE_INTERFACE(IOVXNoteItem) makes its description from the same
// list: names, dispids, kinds, parameter names and types read from the
// declaration's own text, and for every member a typed invoker bound to the
// vtable slot. Late binding (IDispatch), type information and the type
// library all read that description, so they cannot drift from the vtable.
//
// Parameter markers (empty in the vtable, read from the text):
//   OVX_OPTIONAL       the argument may be left out (a VARIANT then arrives
//                      as VT_ERROR / DISP_E_PARAMNOTFOUND)
//   OVX_DEFAULT(v)     optional with a default value (number or "text")
//   OVX_OUT            an output the caller passes by reference; without it
//                      the last output of a method or property get is its
//                      result ([out, retval])
// Types read from the text where C++ cannot tell them apart: VARIANT_BOOL
// (a short) and DATE (a double). Use LONG, not long, for 32-bit integers.

#include <win/oleauto.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#define OVX_OPTIONAL
#define OVX_DEFAULT(value)
#define OVX_OUT

#define OVX_COM_FN_PROPGET(name) get_##name
#define OVX_COM_FN_PROPPUT(name) put_##name
#define OVX_COM_FN_PROPPUTREF(name) putref_##name
#define OVX_COM_FN_METHOD(name) name

#define OVX_COM_VTABLE_ENTRY(kind, dispid, name, params) \
    virtual HRESULT STDMETHODCALLTYPE OVX_COM_FN_##kind(name) params = 0;

namespace ovx::com {

enum class MemberKind : WORD { METHOD = 1, PROPGET = 2, PROPPUT = 4, PROPPUTREF = 8 };

struct MemberDesc;
// Calls the member on `self` (a pointer to the interface that declares it)
// with one argument per parameter (null where the caller left it out);
// writes the result and by-reference outputs. On a conversion failure
// *failed is the parameter's index.
using InvokeFn = HRESULT (*)(void* self, const MemberDesc& member, VARIANT** slots, VARIANT* result,
                             int* failed);

struct ParamDesc {
    std::string name;
    std::string typeName;  // as written, without markers and pointer marks
    VARTYPE vt = VT_EMPTY;  // the value's type (without VT_BYREF)
    const IID* iid = nullptr;  // interface parameters: the interface asked for
    bool out = false;          // a pointer the callee writes
    bool retval = false;
    bool optional = false;
    bool hasDefault = false;
    VARIANT defaultValue{};  // owned by the description, never freed (process lifetime)
};

struct MemberDesc {
    MemberKind kind = MemberKind::METHOD;
    DISPID dispid = 0;
    std::string name;
    std::vector<ParamDesc> params;
    int retval = -1;  // index of the result parameter, or -1
    int slot = 0;     // vtable slot (IUnknown's first member is 0)
    InvokeFn invoke = nullptr;
};

struct InterfaceDesc {
    std::string name;
    IID iid{};
    const InterfaceDesc* base = nullptr;  // a described base interface, else null
    int firstSlot = 7;                    // slots of IUnknown and IDispatch
    std::vector<MemberDesc> members;

    // Member for a dispid and invocation flags, searching the bases too.
    const MemberDesc* Find(DISPID id, WORD flags) const;
    // Case-insensitive lookup of a member name (own members, then bases).
    const MemberDesc* FindName(const OLECHAR* name) const;
    // Every member including those of the bases, base first.
    std::vector<const MemberDesc*> AllMembers() const;

    // Lookup tables over the members and those of the bases (own members
    // first), made when the description is linked to its base.
    std::vector<std::pair<DISPID, const MemberDesc*>> byDispid;
    std::vector<std::pair<std::string, const MemberDesc*>> byName;  // lower-case names
};

// Specialised for every interface by OVX_DUAL_INTERFACE.
template <class I>
struct Described : std::false_type {};

// Defined for an interface by OVX_DESCRIBE_INTERFACE in one source file.
template <class I>
const InterfaceDesc& Describe();

namespace detail {

// Static facts about a parameter's C++ type.
struct TypeFacts {
    VARTYPE vt;
    bool out;
    const IID* iid;
};

template <class T>
constexpr bool kIsInterface = std::is_class_v<T> && std::is_base_of_v<IUnknown, T>;

template <class T>
constexpr VARTYPE ValueVt() {
    if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
    else if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) return VT_ARRAY | VT_VARIANT;
    else if constexpr (std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>)
        return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
    else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) == 4, "automation enumerations are 32-bit");
        return VT_I4;
    } else if constexpr (std::is_same_v<T, float>) return VT_R4;
    else if constexpr (std::is_same_v<T, double>) return VT_R8;
    else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>) return VT_I1;
    else if constexpr (std::is_same_v<T, BYTE>) return VT_UI1;
    else if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
    else if constexpr (std::is_same_v<T, USHORT>) return VT_UI2;
    else if constexpr (std::is_same_v<T, LONG>) return VT_I4;
    else if constexpr (std::is_same_v<T, ULONG>) return VT_UI4;
    else if constexpr (std::is_same_v<T, LONGLONG>) return VT_I8;
    else if constexpr (std::is_same_v<T, ULONGLONG>) return VT_UI8;
    else {
        static_assert(sizeof(T) == 0, "not an automation type");
        return VT_EMPTY;
    }
}

template <class A>
constexpr TypeFacts FactsOf() {
    if constexpr (std::is_same_v<A, BSTR>) return {VT_BSTR, false, nullptr};
    else if constexpr (std::is_pointer_v<A> && kIsInterface<std::remove_pointer_t<A>>)
        return {ValueVt<A>(), false, &std::remove_pointer_t<A>::iid};
    else if constexpr (std::is_pointer_v<A>) {
        using T = std::remove_pointer_t<A>;
        if constexpr (std::is_pointer_v<T> && kIsInterface<std::remove_pointer_t<T>>)
            return {ValueVt<T>(), true, &std::remove_pointer_t<T>::iid};
        else
            return {ValueVt<T>(), true, nullptr};
    } else
        return {ValueVt<A>(), false, nullptr};
}

// Builds a member from its declaration text and the C++ types of its slot.
MemberDesc MakeMember(MemberKind kind, DISPID dispid, const char* name, const char* paramsText,
                      const TypeFacts* facts, std::size_t count, InvokeFn invoke);

}  // namespace detail
}  // namespace ovx::com

#define OVX_DUAL_INTERFACE(Name, Base, iidText)                              \
    struct Name : Base {                                                     \
        static constexpr GUID iid = OVX_GUID(iidText);                       \
        Name##_MEMBERS(OVX_COM_VTABLE_ENTRY)                                 \
    };                                                                       \
    template <>                                                              \
    struct ovx::com::Described<Name> : std::true_type {                      \
        using BaseInterface = Base;                                          \
    };                                                                       \
    template <>                                                              \
    const ::ovx::com::InterfaceDesc& ovx::com::Describe<Name>()

// A dispatch-only interface (events): members are reached only through
// IDispatch::Invoke on the sink, so there is no vtable beyond IDispatch; the
// list still gives names, dispids and parameters to the type library and to
// the code that fires the events.
#define OVX_DISPINTERFACE(Name, iidText)                                     \
    struct Name : IDispatch {                                                \
        static constexpr GUID iid = OVX_GUID(iidText);                       \
    };                                                                       \
    struct Name##_Members {                                                  \
        Name##_MEMBERS(OVX_COM_VTABLE_ENTRY)                                 \
    };                                                                       \
    template <>                                                              \
    struct ovx::com::Described<Name> : std::true_type {                      \
        using BaseInterface = IDispatch;                                     \
        using Members = Name##_Members;                                      \
    };                                                                       \
    template <>                                                              \
    const ::ovx::com::InterfaceDesc& ovx::com::Describe<Name>()

#include <ovx/com/invoke.h>

#define OVX_COM_DESCRIBE_ENTRY(kind, dispid, name, params) \
    ::ovx::com::detail::Entry<&Self::OVX_COM_FN_##kind(name)>(::ovx::com::MemberKind::kind, dispid, #name, #params),

#define OVX_DESCRIBE_INTERFACE(Name) OVX_COM_DESCRIBE_AS(Name, Name, false)
#define OVX_DESCRIBE_DISPINTERFACE(Name) OVX_COM_DESCRIBE_AS(Name, Name##_Members, true)

#define OVX_COM_DESCRIBE_AS(Name, SelfType, dispatchOnly)                                         \
    template <>                                                                                  \
    const ::ovx::com::InterfaceDesc& ::ovx::com::Describe<Name>() {                              \
        static const ::ovx::com::InterfaceDesc desc = [] {                                        \
            using Self = SelfType;                                                                \
            ::ovx::com::InterfaceDesc d;                                                          \
            d.name = #Name;                                                                       \
            d.iid = Name::iid;                                                                    \
            d.members = {Name##_MEMBERS(OVX_COM_DESCRIBE_ENTRY)};                                 \
            ::ovx::com::detail::LinkBase<typename ::ovx::com::Described<Name>::BaseInterface>(d, \
                                                                                  dispatchOnly);  \
            return d;                                                                             \
        }();                                                                                      \
        return desc;                                                                              \
    }                                                                                             \
    static_assert(true)
