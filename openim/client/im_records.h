#pragma once

#include "openim/client/record.h"

// Records of the IM manager (OpenIM client API).
namespace openim {

// The initialisation map of initSDK, sent as the call's arguments.
#define OPENIM_INIT_CONFIG_FIELDS(F)                                                                           \
    F(Int, platformID) F(Text, apiAddr) F(Text, wsAddr) F(Text, dataDir) F(Int, logLevel)                     \
    F(Bool, isCompression) F(Bool, isNeedEncryption) F(Bool, isLogStandardOutput) F(Text, logFilePath)        \
    F(Text, systemType) F(Text, operationID)
OPENIM_DECLARE_RECORD(InitConfig, OPENIM_INIT_CONFIG_FIELDS)

// The result of uploadFile.
#define OPENIM_UPLOAD_FILE_RESULT_FIELDS(F) F(Text, url)
OPENIM_DECLARE_RECORD(UploadFileResult, OPENIM_UPLOAD_FILE_RESULT_FIELDS)

} // namespace openim
