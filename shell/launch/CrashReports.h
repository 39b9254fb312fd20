// CrashReports: the crash records of earlier starts, sent to the analytics endpoint.
//
// The program's crash recorder (platform/engine/CrashRecord.h) writes a record to
// "crashes/crash-<process id>.txt" in the data folder when a fatal signal ends the process; the
// shell gives it the content version and the module's hash as facts before the module runs
// (DllLoadMgr, CrashReportFacts). The next start sends each record it finds as an analytics
// record of its own event, EVENT_CLIENT_LOGGIN_PROCESS_LOGAPP_CRASH, whose EventParam is the
// record as compact JSON (docs/servers.md lists its fields), and removes the file once the
// endpoint took it; one it did not take stays for the next start. A file that is not a record is
// removed with a log line.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "platform/engine/CrashRecord.h"
#include "shell/patch/DllLoadMgr.h"

namespace CrashReports {

// The file this process's recorder writes to, below the data folder `dataDirectory`.
std::filesystem::path FileOfThisProcess(const std::filesystem::path& dataDirectory);
// The record as the compact JSON text that travels as EventParam.
std::string ToJson(const engine::CrashRecord& record);
// Sends the records that earlier starts left below `dataDirectory` (nothing without them).
void SendEarlier(const std::filesystem::path& dataDirectory);

}  // namespace CrashReports
