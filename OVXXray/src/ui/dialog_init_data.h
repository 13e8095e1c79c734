#pragma once
// The initial data of a dialog template: lists of entries that the
// resource script gives for the template's combo and list boxes (a
// resource of type 240 with the template's id). Each record is the
// control's id and the message that adds an entry (16 bits each), the
// length of the entry's text with its NUL (32 bits), and the text; a
// control id of 0 ends the list.

#include <win/user.h>

namespace ovxxray {

// Adds the entries of `templateId`'s initial data in `module` to the
// dialog's controls; false when the module has no such data. A record that
// runs past the resource's end stops the list.
bool ApplyDialogInitData(HWND dialog, HINSTANCE module, int templateId);

}  // namespace ovxxray
