// Everything of our class-library stand-in that is not tied to windows.
#pragma once

#include "afx/codepage.h"
#include "afx/cstring.h"
#include "afx/geometry.h"
#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
