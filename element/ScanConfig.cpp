/*
 * Builds and copies the scanner settings; only the save folder needs a computed default.
 */
#include "element/ScanConfig.h"

#include "element/TextRules.h"

CScanConfig::CScanConfig() : m_saveFolder(DefaultDriveRoot()) {}
CScanConfig::CScanConfig(const CScanConfig& other) = default;
CScanConfig& CScanConfig::operator=(const CScanConfig& other) = default;
CScanConfig::~CScanConfig() = default;
