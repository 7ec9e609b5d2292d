/*
 * Creates the record with the header's defaults and copies it field by field.
 */
#include "element/IdenParms.h"

CIdenParms::CIdenParms() = default;
CIdenParms::CIdenParms(const CIdenParms& other) = default;
CIdenParms& CIdenParms::operator=(const CIdenParms& other) = default;
CIdenParms::~CIdenParms() = default;
