// CScanConfig: the scanner settings of one subject, a plain value record that
// the scanning screens read and write directly.
#pragma once

#include "afx/cstring.h"

class CScanConfig {
public:
    CScanConfig();
    CScanConfig(const CScanConfig& other);
    CScanConfig& operator=(const CScanConfig& other);
    ~CScanConfig();

    CString m_scannerName;  // scanner (source) name; not stored
    int m_resolution = 1;   // 0 "150dpi", 1 "200dpi", 2 "300dpi"
    int m_duplex = 1;       // 0 single-sided, 1 duplex
    int m_setting3 = 0;
    int m_setting4 = 0;
    int m_setting5 = 4;
    int m_setting6 = 128;
    int m_setting7 = 4;
    int m_setting8 = 1;
    int m_setting9 = 1;  // m_setting9 .. m_setting12 live in memory only
    int m_setting10 = 2;
    int m_setting11 = 1;
    int m_setting12 = 1;
    CString m_saveFolder;  // folder for scanned images; the home folder by default
};
