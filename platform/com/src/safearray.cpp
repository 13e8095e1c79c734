// SAFEARRAY: descriptor, data, bounds, locks and element access.

#include <win/oleauto.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The element type lives in a header just before the descriptor.
struct alignas(16) Header {
    // alignas(16) makes the header 16 bytes, so the descriptor placed right after it stays 16-byte
    // aligned.
    VARTYPE vt;
};
constexpr std::size_t kHeader = sizeof(Header);

// Returns 0 for unsupported types: SafeArrayCreate refuses those types, and SafeArrayAllocData
// refuses a zero element size.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Every typed array records its VARTYPE. Types that own resources also get the flag that
// ClearCells, SafeArrayGetElement and SafeArrayPutElement use to choose how each cell is released
// or copied.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
    }
}

// Valid only for descriptors made by SafeArrayAllocDescriptorEx, which place the header directly
// in front.
Header* HeaderOf(SAFEARRAY* a) { return reinterpret_cast<Header*>(reinterpret_cast<BYTE*>(a) - kHeader); }

// The number of cells; saturates rather than wrap for absurd bounds, so
// the size check that follows refuses them.
unsigned long long CellCount(const SAFEARRAY* a) {
    // The cap is 2^40 cells. Dimensions of 2^20 and 2^21 would give 2^41, so 2^40 is returned
    // instead. Even at one byte per cell that exceeds the 0x7FFFFFFF limit in SafeArrayAllocData.
    constexpr unsigned long long kMax = 1ull << 40;
    unsigned long long n = 1;
    for (USHORT i = 0; i < a->cDims; ++i) {
        n *= a->rgsabound[i].cElements;
        if (n > kMax) return kMax;
    }
    // No dimensions means no cells; any dimension of 0 elements also gives 0.
    return a->cDims ? n : 0;
}

// Releases what the elements own, leaving the memory in place.
void ClearCells(SAFEARRAY* a, unsigned long long from, unsigned long long to) {
    // Plain values own nothing: no walk over (possibly millions of) cells.
    if (!a->pvData || !(a->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return;
    auto* base = static_cast<BYTE*>(a->pvData);
    // Clears cells from index from up to, but not including, index to.
    for (unsigned long long i = from; i < to; ++i) {
        void* cell = base + i * a->cbElements;
        // Freed strings and released pointers are set to null, so clearing a cell twice does
        // nothing more.
        if (a->fFeatures & FADF_BSTR) {
            SysFreeString(*static_cast<BSTR*>(cell));
            *static_cast<BSTR*>(cell) = nullptr;
        } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown*& p = *static_cast<IUnknown**>(cell);
            if (p) p->Release();
            p = nullptr;
        } else if (a->fFeatures & FADF_VARIANT) {
            VariantClear(static_cast<VARIANT*>(cell));
        }
    }
}

HRESULT CellOffset(SAFEARRAY* a, const LONG* indices, unsigned long long* offset) {
    unsigned long long cell = 0, stride = 1;
    for (USHORT d = 0; d < a->cDims; ++d) {
        // rgsabound holds the dimensions in reverse of the order the indices use, and the first
        // index varies fastest. For bounds {3,0},{4,0}, indices {2,1} give cell 2 + 1*3 = 5, at
        // byte offset 5 * cbElements.
        const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - 1 - d];
        const long long i = static_cast<long long>(indices[d]) - b.lLbound;
        // Each index must fall between its lower bound and lower bound + cElements - 1.
        if (i < 0 || i >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
        cell += static_cast<unsigned long long>(i) * stride;
        stride *= b.cElements;
    }
    *offset = cell * a->cbElements;
    return S_OK;
}

}  // namespace

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** array) {
    if (!array) return E_POINTER;
    *array = nullptr;
    // The dimension count must fit the descriptor's 16-bit cDims.
    if (dims == 0 || dims > 0x10000 - 1) return E_INVALIDARG;
    // The descriptor already contains one bound, so dims - 1 more are added. calloc leaves locks,
    // data pointer and bounds at zero.
    const std::size_t size = kHeader + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<BYTE*>(std::calloc(1, size));
    if (!block) return E_OUTOFMEMORY;
    auto* header = new (block) Header{vt};
    (void)header;
    auto* a = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    a->cDims = USHORT(dims);
    // VT_EMPTY gives no feature flags and an element size of 0; the caller must then set
    // cbElements before allocating data.
    a->fFeatures = vt ? FeaturesOf(vt) : 0;
    a->cbElements = ElementSize(vt);
    *array = a;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptor(UINT dims, SAFEARRAY** array) { return SafeArrayAllocDescriptorEx(VT_EMPTY, dims, array); }

// Refuses any request over 0x7FFFFFFF bytes. Zero cells still get one byte so pvData is non-null.
// The zero fill leaves every string and pointer cell null, and every VARIANT cell VT_EMPTY.
HRESULT SafeArrayAllocData(SAFEARRAY* a) {
    if (!a || a->cbElements == 0) return E_INVALIDARG;
    const unsigned long long bytes = CellCount(a) * a->cbElements;
    if (bytes > 0x7FFFFFFFull) return E_OUTOFMEMORY;
    a->pvData = std::calloc(1, bytes ? std::size_t(bytes) : 1);
    return a->pvData ? S_OK : E_OUTOFMEMORY;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    if (!bounds || ElementSize(vt) == 0) return nullptr;
    SAFEARRAY* a = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, dims, &a))) return nullptr;
    // The bounds are reversed, so rgsabound[0] ends up holding the last dimension given.
    for (UINT i = 0; i < dims; ++i) a->rgsabound[dims - 1 - i] = bounds[i];
    // On failure the descriptor is freed too, so no partial array is returned.
    if (FAILED(SafeArrayAllocData(a))) {
        SafeArrayDestroyDescriptor(a);
        return nullptr;
    }
    return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND b{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

// A locked array is left untouched. Otherwise the cells are released and the data is freed, unless
// the STATIC, AUTO or EMBEDDED flag marks memory this code did not allocate; pvData is cleared in
// both cases.
HRESULT SafeArrayDestroyData(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    ClearCells(a, 0, CellCount(a));
    if (!(a->fFeatures & (FADF_STATIC | FADF_AUTO | FADF_EMBEDDED))) std::free(a->pvData);
    a->pvData = nullptr;
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    // The block starts at the header, not at the descriptor. Data memory is not freed here.
    std::free(HeaderOf(a));
    return S_OK;
}

// A null array counts as already destroyed.
HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (!a) return S_OK;
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    const HRESULT hr = SafeArrayDestroyData(a);
    if (FAILED(hr)) return hr;
    return SafeArrayDestroyDescriptor(a);
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

// Without a recorded VARTYPE, the type is inferred from the feature flags, with DISPATCH checked
// before UNKNOWN; an array with none of these flags gives E_INVALIDARG.
HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
    if (!a || !vt) return E_INVALIDARG;
    if (a->fFeatures & FADF_HAVEVARTYPE) {
        *vt = HeaderOf(a)->vt;
        return S_OK;
    }
    if (a->fFeatures & FADF_BSTR) *vt = VT_BSTR;
    else if (a->fFeatures & FADF_DISPATCH) *vt = VT_DISPATCH;
    else if (a->fFeatures & FADF_UNKNOWN) *vt = VT_UNKNOWN;
    else if (a->fFeatures & FADF_VARIANT) *vt = VT_VARIANT;
    else return E_INVALIDARG;
    return S_OK;
}

// dim counts from 1 in the order the bounds were given at creation, so dim 1 of a two-dimensional
// array reads rgsabound[1].
HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
    *bound = a->rgsabound[a->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
    if (!a || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
    // Computed in 64 bits; a dimension with 0 elements reports its lower bound minus 1.
    const SAFEARRAYBOUND& b = a->rgsabound[a->cDims - dim];
    *bound = LONG(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    // At most 65535 locks can be held at once.
    if (a->cLocks >= 0xFFFF) return E_UNEXPECTED;
    ++a->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    // Unlocking an array that holds no lock is an error.
    if (a->cLocks == 0) return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

// Locks the array and must be paired with SafeArrayUnaccessData; if the lock fails, *data is set
// to null.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(a);
    *data = SUCCEEDED(hr) ? a->pvData : nullptr;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

// Returns the address of the cell; the array is not locked.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, LONG* indices, void** element) {
    if (!a || !indices || !element) return E_INVALIDARG;
    unsigned long long offset;
    const HRESULT hr = CellOffset(a, indices, &offset);
    if (FAILED(hr)) return hr;
    *element = static_cast<BYTE*>(a->pvData) + offset;
    return S_OK;
}

// The caller receives a copy it owns. Strings are duplicated by byte length, so embedded nulls
// survive, and a null string stays null. Interfaces are AddRef'd. VARIANTs are copied into a
// freshly initialized target. Anything else is copied byte for byte.
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
    if (!a || !indices || !value) return E_INVALIDARG;
    void* cell;
    HRESULT hr = SafeArrayPtrOfIndex(a, indices, &cell);
    if (FAILED(hr)) return hr;
    if (a->fFeatures & FADF_BSTR) {
        const BSTR s = *static_cast<BSTR*>(cell);
        BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
        if (s && !copy) return E_OUTOFMEMORY;
        *static_cast<BSTR*>(value) = copy;
    } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown**>(cell);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(value) = p;
    } else if (a->fFeatures & FADF_VARIANT) {
        VariantInit(static_cast<VARIANT*>(value));
        hr = VariantCopy(static_cast<VARIANT*>(value), static_cast<VARIANT*>(cell));
    } else {
        std::memcpy(value, cell, a->cbElements);
    }
    return hr;
}

// For string and interface arrays, value is the BSTR or interface pointer itself rather than its
// address, and null clears the cell. The copy is made before the old string is freed, so an
// allocation failure leaves the cell unchanged.
HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
    if (!a || !indices) return E_INVALIDARG;
    void* cell;
    HRESULT hr = SafeArrayPtrOfIndex(a, indices, &cell);
    if (FAILED(hr)) return hr;
    if (a->fFeatures & FADF_BSTR) {
        // value is the BSTR itself; the array keeps a copy.
        const auto s = static_cast<BSTR>(value);
        BSTR copy = s ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)) : nullptr;
        if (s && !copy) return E_OUTOFMEMORY;
        SysFreeString(*static_cast<BSTR*>(cell));
        *static_cast<BSTR*>(cell) = copy;
    } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown*>(value);
        // The new pointer is AddRef'd before the old one is released, so storing the pointer a
        // cell already holds keeps it alive.
        if (p) p->AddRef();
        IUnknown*& slot = *static_cast<IUnknown**>(cell);
        if (slot) slot->Release();
        slot = p;
    } else if (a->fFeatures & FADF_VARIANT) {
        if (!value) return E_INVALIDARG;
        hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(value));
    } else {
        if (!value) return E_INVALIDARG;
        std::memcpy(cell, value, a->cbElements);
    }
    return hr;
}

// Both arrays must have the same number of dimensions, the same element count in each, and the
// same element size. The target's cells are released first, then each cell is copied according to
// the source's flags.
HRESULT SafeArrayCopyData(SAFEARRAY* source, SAFEARRAY* target) {
    if (!source || !target || source->cDims != target->cDims || source->cbElements != target->cbElements)
        return E_INVALIDARG;
    for (USHORT i = 0; i < source->cDims; ++i)
        if (source->rgsabound[i].cElements != target->rgsabound[i].cElements) return E_INVALIDARG;
    const unsigned long long n = CellCount(source);
    ClearCells(target, 0, n);
    auto* from = static_cast<BYTE*>(source->pvData);
    auto* to = static_cast<BYTE*>(target->pvData);
    // Missing data is accepted only when there are no cells.
    if (!from || !to) return n ? E_INVALIDARG : S_OK;
    for (unsigned long long i = 0; i < n; ++i) {
        void* s = from + i * source->cbElements;
        void* t = to + i * source->cbElements;
        if (source->fFeatures & FADF_BSTR) {
            const BSTR b = *static_cast<BSTR*>(s);
            *static_cast<BSTR*>(t) = b ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(b), SysStringByteLen(b)) : nullptr;
        } else if (source->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown* p = *static_cast<IUnknown**>(s);
            if (p) p->AddRef();
            *static_cast<IUnknown**>(t) = p;
        } else if (source->fFeatures & FADF_VARIANT) {
            VariantInit(static_cast<VARIANT*>(t));
            const HRESULT hr = VariantCopy(static_cast<VARIANT*>(t), static_cast<VARIANT*>(s));
            if (FAILED(hr)) return hr;
        } else {
            std::memcpy(t, s, source->cbElements);
        }
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** target) {
    if (!target) return E_INVALIDARG;
    *target = nullptr;
    // A null source gives a null copy and success.
    if (!source) return S_OK;
    VARTYPE vt = VT_EMPTY;
    if (source->fFeatures & FADF_HAVEVARTYPE) vt = HeaderOf(source)->vt;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayAllocDescriptorEx(vt, source->cDims, &copy);
    if (FAILED(hr)) return hr;
    // The copy's data is allocated here, so the flags saying the memory belongs elsewhere, and the
    // fixed-size flag, are dropped.
    copy->fFeatures = USHORT(source->fFeatures & ~(FADF_STATIC | FADF_AUTO | FADF_EMBEDDED | FADF_FIXEDSIZE));
    copy->cbElements = source->cbElements;
    std::memcpy(copy->rgsabound, source->rgsabound, source->cDims * sizeof(SAFEARRAYBOUND));
    // A source without data yields a descriptor-only copy.
    if (source->pvData) {
        hr = SafeArrayAllocData(copy);
        if (SUCCEEDED(hr)) hr = SafeArrayCopyData(source, copy);
        if (FAILED(hr)) {
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *target = copy;
    return S_OK;
}

// Changes only rgsabound[0], the last dimension given at creation. That dimension has the largest
// stride, so surviving cells keep their offsets. Its lower bound is replaced as well.
HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* lastDimension) {
    if (!a || !lastDimension) return E_INVALIDARG;
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    // A fixed-size array gets the same error as a locked one.
    if (a->fFeatures & FADF_FIXEDSIZE) return DISP_E_ARRAYISLOCKED;
    const unsigned long long oldCells = CellCount(a);
    const unsigned long long perSlice = a->rgsabound[0].cElements ? oldCells / a->rgsabound[0].cElements : 0;
    unsigned long long rest = 1;
    // rest is the product of all the dimensions that stay the same.
    for (USHORT i = 1; i < a->cDims; ++i) rest *= a->rgsabound[i].cElements;
    const unsigned long long newCells = rest * lastDimension->cElements;
    if (newCells * a->cbElements > 0x7FFFFFFFull) return E_OUTOFMEMORY;
    // Cells beyond the new end are released before realloc drops them: shrinking 10 cells to 4
    // clears cells 4 to 9.
    if (newCells < oldCells) ClearCells(a, newCells, oldCells);
    void* data = std::realloc(a->pvData, newCells ? std::size_t(newCells * a->cbElements) : 1);
    if (!data) return E_OUTOFMEMORY;
    // Growing zeroes the new tail: going from 10 to 12 cells clears cells 10 and 11, so they start
    // empty.
    if (newCells > oldCells)
        std::memset(static_cast<BYTE*>(data) + oldCells * a->cbElements, 0, std::size_t((newCells - oldCells) * a->cbElements));
    (void)perSlice;
    a->pvData = data;
    a->rgsabound[0] = *lastDimension;
    return S_OK;
}
