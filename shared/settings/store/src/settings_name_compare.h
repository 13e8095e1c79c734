#pragma once
// The comparison behind the settings queries' `ms:string-compare(a, b,
// locale, options)`: -1, 0 or 1; with the option "i" letters compare
// without regard to case (ASCII and the letters of the ANSI code page,
// Windows-1252, that have a case partner). Only equality decides a query,
// so the locale adds no ordering rules of its own.

#include <string_view>

#include <libxml/xpath.h>

int CompareSettingNames(std::string_view a, std::string_view b, bool ignoreCase);

// Registers the prefix "ms" for "urn:schemas-microsoft-com:xslt" and the
// function `string-compare` in that namespace on a query context.
bool RegisterSettingNameCompare(xmlXPathContextPtr context);
