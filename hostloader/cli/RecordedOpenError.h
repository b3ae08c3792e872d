// Opens ports through another SerialSystem and keeps why the latest open failed, so that
// romlift-cli can name the device and the reason where the engine only knows that the port
// would not open.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace romlift {

class RecordedOpenError : public platform::SerialSystem {
public:
    explicit RecordedOpenError(platform::SerialSystem& serials) : serials_(serials) {}
    std::unique_ptr<platform::SerialPort> Open(const std::string& name, std::string* error) override
    {
        std::string why;
        auto port = serials_.Open(name, &why);
        lastError_ = port ? std::string() : why;
        if (error) *error = why;
        return port;
    }
    // "<device>: <reason>" of the latest open that failed; empty after one that worked.
    const std::string& LastError() const { return lastError_; }

private:
    platform::SerialSystem& serials_;
    std::string lastError_;
};

}  // namespace romlift
