// The station key made on the station's first start when the settings name none, so that every
// report is signed out of the box: 32 random bytes (base64, one line) in DEFAULT_RECORDS_KEY_FILE
// beside the settings file, readable by the station's user alone (mode 0600).
#pragma once

#include <string>

#include "station/records/RecordsSettings.h"

// The key file the station signs with: settings.keyFile when the settings name one or the
// default file is there (ReadRecordsSettings), else the default file beside settingsPath, made
// now (it is never overwritten).
// Gives it in settings->keyFile. False with *problem when a key had to be made and could not
// be (settings->keyFile is then empty: reports are not signed).
bool UseStationKey(const std::string& settingsPath, RecordsSettings* settings,
                   std::string* problem);

// Where the default key lies for settingsPath.
std::string DefaultStationKeyPath(const std::string& settingsPath);
