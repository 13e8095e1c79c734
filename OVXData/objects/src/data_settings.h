#pragma once
// The default data library's settings object: there is nothing to set, load
// or save. One instance serves the whole process.

#include "object_safety.h"

#include <ovx/com/object.h>
#include <ovxdata/classes.h>

namespace ovxdata {

class Settings : public ovx::com::Object<Settings, ovx::com::Dual<IOVXDataSettings>, IObjectSafety> {
public:
    STDMETHODIMP ShowDialog() override;
    STDMETHODIMP LoadSettings() override { return E_NOTIMPL; }
    STDMETHODIMP SaveSettings() override { return E_NOTIMPL; }

    OVX_OBJECT_SAFETY(safety_)

private:
    SafetyOptions safety_;
};

}  // namespace ovxdata
