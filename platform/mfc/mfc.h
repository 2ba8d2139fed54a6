// Our MFC subset, all of it: include this one header.
#pragma once

#include "afx_core.h"
#include "afx_object.h"
#include "afx_gdi.h"
#include "afx_wnd.h"
#include "afx_dialog.h"
#include "afx_controls.h"
