// The whole element model: the exam tree nodes and the value records.
#pragma once

#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Element.h"
#include "element/Examination.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Question.h"
#include "element/Records.h"
#include "element/ScanConfig.h"
#include "element/Student.h"
#include "element/Template.h"
