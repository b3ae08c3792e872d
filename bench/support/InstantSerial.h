// A serial system whose every port is a healthy agent in the same thread: a write is answered
// at once and the answer waits for the next reads. Nothing crosses the kernel, so a load over
// it costs exactly the host loader's own work (frame building, answer reading, file reads,
// window refreshes).
#pragma once

#include "platform/SerialPort.h"

namespace bench {

class InstantSerialSystem : public platform::SerialSystem {
public:
    std::unique_ptr<platform::SerialPort> Open(const std::string& name,
                                               std::string* error) override;
};

}  // namespace bench
