#pragma once
// The ODBC API headers. On Windows they build on the types of <windows.h>,
// which must come first; this header keeps that inside the ODBC backend.

#ifdef _WIN32
#  include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
