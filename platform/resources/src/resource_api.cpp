// FindResource, LoadResource, LockResource, SizeofResource and LoadString
// over the tables of module_resources.

#include <win/kernel.h>
#include <win/resources.h>

#include <cstring>

#include <ovx/platform/text.h>

#include "ovx/resources/module_resources.h"
#include "resource_table.h"

using ovx::resources::ResourceName;
using ovx::resources::ResourceRecord;
using ovx::resources::ResourceTable;

namespace {

// Both FindResource forms come through here. The type and the name become ResourceName keys, and
// the module's table is searched. The record pointer itself becomes the HRSRC, so LoadResource and
// SizeofResource can read it back through Record. Each failure sets its own last error and returns
// null; for example, a type of "#70000" fails to convert and reports that the type was not found.
HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, WORD language, bool anyLanguage) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ResourceName typeKey, nameKey;
    if (!ResourceName::FromApi(type, typeKey)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (!ResourceName::FromApi(name, nameKey)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const ResourceTable* table = ovx::resources::TableForModule(module);
    if (!table) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const ResourceRecord* r = table->Find(typeKey, nameKey, language, anyLanguage);
    if (!r) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(r));
}

// This undoes the cast at the end of Find, so only handles that Find returned give a meaningful
// record.
const ResourceRecord* Record(HRSRC resource) { return reinterpret_cast<const ResourceRecord*>(resource); }

}  // namespace

// Win32 passes the name before the type here, so the two are swapped into Find's order. Any
// language is accepted, which makes the first record for the pair the result.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) { return Find(module, type, name, 0, true); }

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    return Find(module, type, name, language, false);
}

// The module is not consulted because the handle already points at the record. Its data pointer
// serves as the HGLOBAL, which LockResource hands straight back.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<std::uint8_t*>(Record(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return Record(resource)->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }  // resources live as long as their module, as on Win32

// Strings are stored sixteen to a block of type RT_STRING, and the block's id is (id >> 4) + 1. Id
// 35 lives in block 3 at position 35 & 15 = 3. The result is the number of bytes copied without
// the terminator, or 0 when the string is missing.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The buffer is cleared first so that every failure after this point leaves the caller an
    // empty string.
    buffer[0] = '\0';
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    HRSRC block = FindResourceA(instance, MAKEINTRESOURCEA((id >> 4) + 1), RT_STRING);
    if (!block) return 0;
    // Sixteen counted UTF-16 strings; walk to ours, checking every count
    // against the block.
    const std::uint8_t* p = Record(block)->data;
    const std::uint8_t* end = p + Record(block)->size;
    std::uint16_t length = 0;
    // Reads the count of each string up to and including ours. For id 35 it reads four counts and
    // skips the first three strings, stopping with p at string 3's characters and length holding
    // its count.
    for (UINT i = 0; i <= (id & 15); ++i) {
        if (end - p < 2) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        length = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        p += 2;
        // A count whose characters would run past the block fails the lookup, even when that
        // string is only being skipped.
        if (static_cast<std::size_t>(end - p) < length * 2u) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return 0;
        }
        // The wanted string's characters are not skipped, so p stays at their start for the copy
        // below.
        if (i < (id & 15)) p += length * 2u;
    }
    // An empty slot in a block counts as a missing string.
    if (length == 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::u16string wide(length, u'\0');
    std::memcpy(wide.data(), p, length * 2u);
    std::string ansi = ovx::platform::WideToAnsi(wide);
    // The ANSI form is cut to size - 1 bytes so that the terminator always fits; with size 1, only
    // the empty string is written.
    std::size_t copied = std::min<std::size_t>(ansi.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, ansi.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}
