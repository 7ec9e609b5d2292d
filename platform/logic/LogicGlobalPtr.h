// Hands out the process's one recognition parameter record.
#pragma once

class CIdenParms;

class CLogicGlobalPtr {
public:
    // The one record, valid for the whole run; the program fills it from
    // config.ini and every later call of the library reads it.
    CIdenParms* GetGlobalPtr();
};
