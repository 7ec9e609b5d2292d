// Puts dialog 417 behind the exception review's batch command.
#pragma once

void InstallBatchProcessing();
