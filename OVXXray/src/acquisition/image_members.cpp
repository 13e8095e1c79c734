/*
 * Builds 32-bit VARIANT arguments and locks an image's pixel buffer through late-bound calls. The
 * lock keeps the 64-bit address that the lock method writes back, and releases the pixels when it
 * is destroyed.
 */
#include "acquisition/image_members.h"

namespace ovxxray {

VARIANT LongArgument(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

PixelLock::PixelLock(const LateBound& image) : image_(image) {
    LONGLONG address = 0;
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_BYREF | VT_I8;
    out.pllVal = &address;
    image_.CallWith(image_dispid::kLockPixels, out);
    address_ = reinterpret_cast<void*>(static_cast<LONG_PTR>(address));
}

PixelLock::~PixelLock() { image_.Call(image_dispid::kReleasePixels); }

}  // namespace ovxxray
