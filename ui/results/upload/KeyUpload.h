// The answer-key workbook "key.xls" to the file server, into the subject's
// folder of the remote layout chosen by the upload path type.
#pragma once

#include <memory>

#include "ui/results/upload/ResultUploadRun.h"

// <subject folder>/object/key.xls of the layout; empty when a name is not
// one safe folder name.
CString RemoteKeyPath(int pathType, const CUploadTarget& target);

// The worker of the key upload: connects with the run's file-server
// settings, creates every level of the key's remote folder, puts
// `localKey` there, and ends with RunEnded: "完成" only when the put
// succeeded; otherwise the connection's error text (ShowMessage) and 235,
// or the failed put's reason. The progress goes 0..3. 0 after a put, 1 not.
int KeyUploadThreadProc(std::shared_ptr<CUploadThreadParam> param, CString localKey);
