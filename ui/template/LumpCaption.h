// The caption of a region: its default name in the template tree and the
// property panels, built from its kind, numbering and arrangement.
#pragma once

#include "afx/cstring.h"

class CLump;

// "" for a null region or a kind without a caption. letterIndex picks the
// paper letter of a one-choice paper-type tag.
CString GetLumpCaption(CLump* region, int letterIndex);
